/*
 * Lays out, draws and runs the equipment screen. Drawing and the pointer rules derive the same
 * Layout from the stored screen size and the bag's dimensions, so a press lands on what was drawn;
 * draw refreshes that size each frame. Input enters through on_input, which opens or closes the
 * screen or hands the pointer to move, left_press and right_press. The hand is a second reference
 * to an entry that still lies in the inventory, released when a move succeeds, when the screen
 * closes, or just before a use or drop hook runs. One of the setups must supply an inventory
 * before anything is shown.
 */
#include "game/ui/inventory_screen.h"

#include <algorithm>
#include <cmath>

#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/io/translation.h"
#include "engine/render/environment.h"
#include "engine/render/render_nodes.h"
#include "engine/render/viewport.h"
#include "engine/ui/ui.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/ui/gear_icons.h"
#include "game/ui/ui_look.h"

namespace game {

namespace {

ImVec2 iv(eng::Vec2 v) { return ImVec2(v.x, v.y); }

// The cast to unsigned char matters because toupper is undefined for negative char values. It
// works byte by byte, which is enough for the slot names that become translation keys.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Layout.

InventoryScreen::Layout InventoryScreen::layout(eng::Vec2 screen, int cols, int rows) {
    Layout l;
    l.cols = cols;
    l.rows = rows;
    // A bag without cells leaves cell at 0, so valid() is false and the hit tests find nothing.
    if (cols < 1 || rows < 1) return l;
    // The largest whole cell that keeps the panel within 92% of the width and 80% of the height.
    // At 1280x720 with a 10 by 8 bag the width allows 1177.6 / 25.12 = 46.9 and the height 576 /
    // 10.31 = 55.9, so a cell is 46 pixels. The literal 52 is CELL0 and has to change with it.
    double c = std::floor(std::min(0.92 * screen.x / (cols + 8 + 370.0 / 52.0), 0.8 * screen.y / (rows + 120.0 / 52.0)));
    // A minimised or tiny window gives no cell at all: nothing is drawn or taken then.
    if (!(c >= 1.0)) return l;
    l.cell = int(c);
    const float C = float(l.cell), k = C / CELL0;
    l.k = k;
    // The 8 extra cells are the 5-wide weapon column and the 3-wide vest column. The 370 units are
    // 30 + 20 + 230 (doll) + 20 + 40 + 30 across, and the 120 are 50 above the grid and 70 below.
    // The cell size formula above uses the same sums, so change them together.
    float ph = float(rows) * C + 120.0f * k, pw = float(8 + cols) * C + 370.0f * k;
    eng::Vec2 corner(std::floor((screen.x - pw) * 0.5f), std::floor((screen.y - ph) * 0.5f));
    l.panel = {corner, corner + eng::Vec2(pw, ph)};
    float top = corner.y + 50.0f * k, left = corner.x + 30.0f * k;
    float doll_x = left + 5.0f * C + 20.0f * k;
    // The area starts 50 units below the panel's top and is 70 shorter than the panel, so it ends
    // 20 units above the bottom edge.
    l.doll = {eng::Vec2(doll_x, top), eng::Vec2(doll_x + 230.0f * k, top + ph - 70.0f * k)};
    float right = l.doll.max.x + 20.0f * k;
    // These corners, SLOT_SIZE and Inventory::SLOTS are joined by index alone, so a slot moved in
    // one must move in the others.
    const std::array<eng::Vec2, 7> at{
        eng::Vec2(left, top),                                                  // primary1
        eng::Vec2(left, top + 2.0f * C + 14.0f * k),                           // primary2
        eng::Vec2(left, top + 4.0f * C + 28.0f * k),                           // secondary
        eng::Vec2(left + 2.0f * C + 14.0f * k, top + 4.0f * C + 28.0f * k),    // melee
        eng::Vec2(right + 2.0f * C + 14.0f * k, top + 3.0f * C + 14.0f * k),   // grenade
        eng::Vec2(right, top + 3.0f * C + 14.0f * k),                          // binoculars
        eng::Vec2(right, top),                                                 // vest
    };
    for (size_t i = 0; i < at.size(); ++i)
        l.slots[i] = {at[i], at[i] + eng::Vec2(float(SLOT_SIZE[i].x), float(SLOT_SIZE[i].y)) * C};
    l.grid = eng::Vec2(right + 3.0f * C + 40.0f * k, top);
    return l;
}

// The negative test has to come first: a point just left of the grid floors to -1, which the upper
// bound check would let through. The far edges are outside: with 46-pixel cells and 10 columns, an
// offset of 460 gives column 10 and no cell.
std::optional<Cells> InventoryScreen::Layout::cell_at(eng::Vec2 p) const {
    if (!valid()) return std::nullopt;
    eng::Vec2 d = (p - grid) / float(cell);
    if (d.x < 0.0f || d.y < 0.0f) return std::nullopt;
    Cells c(int(std::floor(d.x)), int(std::floor(d.y)));
    if (c.x >= cols || c.y >= rows) return std::nullopt;
    return c;
}

// The result also indexes the inventory's slots() and Inventory::SLOTS, which is how the callers
// use it.
int InventoryScreen::Layout::slot_at(eng::Vec2 p) const {
    if (!valid()) return -1;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].contains(p)) return int(i);
    return -1;
}

// There is no bounds check here; placement passes its cell through target first, which clamps it
// into the grid.
InventoryScreen::Rect InventoryScreen::Layout::cell_rect(Cells c, Cells f) const {
    eng::Vec2 a = grid + eng::Vec2(float(c.x), float(c.y)) * float(cell);
    return {a, a + eng::Vec2(float(f.x), float(f.y)) * float(cell)};
}

// Life.

InventoryScreen::InventoryScreen() : eng::Node("InventoryScreen") {}
InventoryScreen::~InventoryScreen() = default;

// Hooks that are already set are kept, so a caller may bind its own before this runs. A null
// player leaves the screen without an inventory, and then on_input refuses to open it.
void InventoryScreen::setup(Player* player) {
    _player = player;
    _inv = player ? player->inventory : nullptr;
    if (!_inv) eng::Log::warn("INVENTORY: the player has no inventory");
    // The hooks hold a node reference instead of the raw pointer and look the player up at each
    // call, so a use or drop after the player is gone does nothing.
    eng::NodeRef<Player> pr(player);
    auto gear = [pr]() -> PlayerGear* {
        Player* p = pr.get();
        return p ? p->gear.get() : nullptr;
    };
    if (!hooks.use_gear)
        hooks.use_gear = [gear](const GearEntryPtr& e) {
            if (auto* g = gear()) g->use_gear(e);
        };
    if (!hooks.drop_gear)
        hooks.drop_gear = [gear](const GearEntryPtr& e) {
            if (auto* g = gear()) g->drop_gear(e);
        };
    if (!icons()) _icons = add<GearIcons>();
    make_doll();
}

// Both setups call this, and the early return keeps a repeated setup from adding a second
// viewport.
void InventoryScreen::make_doll() {
    if (_doll.valid()) return;
    // The soldier in a small world of its own, drawn only while the screen is open.
    auto* vp = add<eng::Viewport>("Doll", 300, 460, true);
    // Setup may come while the screen is already open, so the mode follows _open here; afterwards
    // open and close switch it.
    vp->update = _open ? eng::Viewport::Update::Always : eng::Viewport::Update::Disabled;
    GearIcons::light_studio(vp, eng::Color(0.7f, 0.66f, 0.6f, 1.0f), 1.0f, eng::Vec3(-0.6f, 0.5f, 0.0f), 1.3f);
    auto* turn = vp->add<eng::Node3D>("Turn");
    turn->set_rotation(eng::Vec3(0.0f, 0.35f, 0.0f));
    auto* av = turn->add<Avatar>();
    av->build();
    // Seen from outside, standing; build leaves it in first person (only its shadow).
    av->set_first_person(false, false);
    av->stand();
    av->dress_sleeves();
    auto* cam = vp->add<eng::Camera>("Cam");
    cam->set_perspective(38.0f, 0.05f, 50.0f);
    cam->set_position(eng::Vec3(0.0f, 0.95f, 3.2f));
    vp->set_camera(cam);
    _doll = vp;
}

// Replaces the hooks as a whole, unlike the player's setup, which fills only the unset ones. With
// use_gear left empty a double press just empties the hand; with drop_gear empty a press outside
// keeps the entry held.
void InventoryScreen::setup(std::shared_ptr<Inventory> inv, Hooks h) {
    _inv = std::move(inv);
    hooks = std::move(h);
    if (!icons()) _icons = add<GearIcons>();
    make_doll();
}

GearIcons* InventoryScreen::icons() const { return _icons.get(); }
eng::Viewport* InventoryScreen::doll() const { return _doll.get(); }

// Without a player in the world no screen is made and w.inventory_screen is left as it was.
void InventoryScreen::build(World& w) {
    Player* p = w.player.get();
    if (!p) return;
    auto* screen = w.scene().add<InventoryScreen>();
    screen->setup(p);
    w.inventory_screen = screen;
    if (w.switches().has("gear_inv")) {
        // Opening is deferred, so the screen is held by reference and looked up again when the
        // call runs; if it has been removed by then, nothing happens.
        eng::NodeRef<InventoryScreen> ref(screen);
        w.scene().call_deferred([ref] {
            if (auto* s = ref.get()) {
                s->open();
                eng::Log::info("СЦЕНА gear_inv: инвентарь открыт");
            }
        });
    }
}

// The returned ids are kept for _exit_tree, where 0 means nothing was registered. Either service
// may be absent, and the screen then goes without drawing or without input.
void InventoryScreen::_enter_tree() {
    if (auto* ui = eng::Ui::of(tree())) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()))
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); });
}

// Both callbacks capture this, so they are unregistered as the node leaves the tree. The modal
// claim is released too, in case the screen leaves while open; otherwise it could go on blocking
// other screens.
void InventoryScreen::_exit_tree() {
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    _layer = _handler = 0;
    if (auto* a = InputActions::of(this)) a->modal.close(this);
}

// Opening gives way to any modal that is already up. That check lives here and in on_input, not in
// open(), so a direct call to open() skips it.
void InventoryScreen::toggle() {
    if (_open) return close();
    auto* a = InputActions::of(this);
    if (a && a->modal) return;
    open();
}

// Opening twice must do nothing: a second pass would save the already visible pointer as the mode
// to restore.
void InventoryScreen::open() {
    if (_open) return;
    _open = true;
    if (auto* a = InputActions::of(this)) a->modal.open(this);
    auto* in = eng::InputMap::of(tree());
    // Read the mode before changing it, since close() puts this value back. Captured is assumed
    // when there is no input map.
    _pointer_mode = in ? in->mouse_mode() : eng::InputMap::MouseMode::Captured;
    if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(true);
    if (eng::Viewport* d = doll()) d->update = eng::Viewport::Update::Always;
    // Asks for the icon of each known gear at once, not only of those carried, so entries that
    // turn up later have theirs requested already.
    if (GearIcons* gi = icons())
        for (const auto& id : Gear::ids()) gi->want(id);
}

// Nothing has to be put back into the inventory, because taking an entry into the hand never
// removed it. Clearing the click as well keeps a press from before closing from pairing with one
// after reopening.
void InventoryScreen::close() {
    if (!_open) return;
    _open = false;
    _hand.reset();  // the held entry stays where it lies
    _click.reset();
    _click_ms = -1;
    if (eng::Viewport* d = doll()) d->update = eng::Viewport::Update::Disabled;
    if (auto* a = InputActions::of(this)) a->modal.close(this);
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(_pointer_mode);
    // The interface keeps the mouse only if the restored mode shows the pointer; with a captured
    // pointer it is switched off again.
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(_pointer_mode == eng::InputMap::MouseMode::Visible);
}

// Pointer rules.

InventoryScreen::Layout InventoryScreen::current() const {
    if (!_inv) return {};
    return layout(screen, _inv->cols(), _inv->rows());
}

// Slots are tested before the bag, and an empty slot gives null. The held entry is found here too,
// as it still lies in its place. In the bag an entry covers its whole footprint: one of 5 by 2 at
// (2, 1) answers for columns 2 to 6 and rows 1 to 2.
GearEntryPtr InventoryScreen::entry_at(eng::Vec2 p) const {
    if (!_inv) return nullptr;
    Layout l = current();
    int s = l.slot_at(p);
    if (s >= 0) return _inv->slots()[size_t(s)];
    auto c = l.cell_at(p);
    if (!c) return nullptr;
    for (const auto& e : _inv->bag()) {
        Cells f = Inventory::dims(*e);
        if (c->x >= e->x && c->y >= e->y && c->x < e->x + f.x && c->y < e->y + f.y) return e;
    }
    return nullptr;
}

bool InventoryScreen::on_own_place(eng::Vec2 p) const {
    if (!_hand || !_inv) return false;
    Layout l = current();
    int s = l.slot_at(p);
    if (s >= 0) return _inv->slots()[size_t(s)] == _hand;
    auto c = l.cell_at(p);
    // The entry's x and y are compared only once it is known to lie in the bag; an entry held from
    // a slot has no cells there.
    if (!c || !_inv->in_bag(_hand)) return false;
    // This is the footprint as the entry lies, not as the hand has turned it, so a right press
    // between two quick clicks doesn't move its own place.
    Cells f = Inventory::dims(*_hand);
    return c->x >= _hand->x && c->y >= _hand->y && c->x < _hand->x + f.x && c->y < _hand->y + f.y;
}

// Starts from the unturned size and applies the hand's own turn, not the entry's: a 5 by 2 weapon
// becomes 2 by 5 when turned.
Cells InventoryScreen::held_footprint() const {
    if (!_hand) return Cells(0);
    Cells f = Gear::size(_hand->id);
    return _hand_r ? Cells(f.y, f.x) : f;
}

// Integer halves put the pointer near the middle: a 5 by 2 entry over cell (4, 3) goes to (2, 2).
// In a 10-column bag, cell (9, 0) gives (7, -1), clamped to (5, 0). The inner max keeps the clamp
// range valid when the footprint is larger than the bag; whether the entry then fits is for the
// inventory to decide.
Cells InventoryScreen::target(Cells cell, Cells f) const {
    int cols = _inv ? _inv->cols() : 0, rows = _inv ? _inv->rows() : 0;
    Cells t(cell.x - f.x / 2, cell.y - f.y / 2);
    t.x = std::clamp(t.x, 0, std::max(cols - f.x, 0));
    t.y = std::clamp(t.y, 0, std::max(rows - f.y, 0));
    return t;
}

void InventoryScreen::move(eng::Vec2 p) {
    _pointer = p;
    _hover = entry_at(p);
}

// Only the hand's flag turns. The entry is left alone, so closing the screen forgets the turn; a
// bag drop passes the flag to the inventory.
void InventoryScreen::right_press() {
    if (_hand) _hand_r = !_hand_r;
}

// The first press takes an entry and the next one acts on it, tried in this order: use, slot, bag
// cell, throw away. A refused move leaves the entry in the hand for another try.
void InventoryScreen::left_press(eng::Vec2 p, int64_t ms) {
    _pointer = p;
    Layout l = current();
    if (!_inv || !l.valid()) return;
    if (!_hand) {
        GearEntryPtr e = entry_at(p);
        if (!e) return;
        _hand = e;
        // The hand starts with the entry's present turn, so putting it straight down keeps its
        // orientation.
        _hand_r = e->r;
        _click = e;
        _click_ms = ms;
        return;
    }
    // Two quick presses on the entry's own place use it.
    if (_click == _hand && _click_ms >= 0 && ms - _click_ms < USE_MS && on_own_place(p)) {
        // The hand and click are cleared before the hook runs, so the gear action never meets an
        // entry that is still held. The local copy keeps the entry alive for the call.
        GearEntryPtr e = _hand;
        _hand.reset();
        _click.reset();
        _click_ms = -1;
        if (hooks.use_gear) hooks.use_gear(e);
        return;
    }
    int s = l.slot_at(p);
    if (s >= 0) {
        // The hand's turn is not passed on, since slots show their entries unturned.
        if (_inv->move_to_slot(_hand, Inventory::SLOTS[size_t(s)])) _hand.reset();
        return;
    }
    if (auto c = l.cell_at(p)) {
        // Uses the same target and footprint as the preview in draw, so the entry is offered to
        // the inventory exactly where the preview showed it.
        Cells t = target(*c, held_footprint());
        if (_inv->move_to_bag(_hand, t, _hand_r)) _hand.reset();
        return;
    }
    // The player list above the panel counts as inside: a press there throws nothing away.
    if (!l.panel.contains(p) && !player_list_rect(l).contains(p)) {
        GearEntryPtr e = _hand;
        if (!hooks.drop_gear) return;  // nowhere to throw it: it stays in the hand
        _hand.reset();
        hooks.drop_gear(e);
    }
}

// Returning true marks the event as taken. While open, pointer events are all taken, but keys
// other than the closing ones are passed on.
bool InventoryScreen::on_input(const eng::InputEvent& e) {
    using T = eng::InputEvent::Type;
    auto* in = eng::InputMap::of(tree());
    // Key repeats don't count as presses, so holding Tab opens the screen once instead of
    // flickering it open and shut.
    bool press = e.pressed && !e.echo;
    if (!_open) {
        // Tab always, I on foot (seated it is the engines' key); only with no screen up.
        if (e.type != T::Key || !press) return false;
        Player* p = _player.get();
        bool seated = p && p->seated();
        bool dead = p && p->dead();
        auto* a = InputActions::of(this);
        if (a && a->modal) return false;
        if (e.scancode == SDL_SCANCODE_TAB || (e.scancode == SDL_SCANCODE_I && !seated && !dead)) {
            if (!_inv) return false;
            open();
            return true;
        }
        return false;
    }
    if (e.type == T::Key || e.type == T::Action) {  // the touch close button feeds the pause action
        if ((in && in->event_is_action(e, "pause")) || e.scancode == SDL_SCANCODE_TAB || e.scancode == SDL_SCANCODE_I) {
            // Releases and repeats of the closing keys are taken as well, though only a fresh
            // press closes.
            if (press) close();
            return true;
        }
        return false;
    }
    if (e.type == T::MouseMotion) {
        move(e.position);
        return true;
    }
    if (e.type == T::MouseButton) {
        if (e.pressed) {
            // The clock gives microseconds, while left_press and USE_MS work in milliseconds.
            if (e.button == SDL_BUTTON_LEFT) left_press(e.position, int64_t(eng::Clock::ticks_usec() / 1000));
            else if (e.button == SDL_BUTTON_RIGHT) right_press();
        }
        return true;
    }
    if (e.type == T::Wheel) return true;
    return false;
}

// The room's members while online (none offline or with an empty list).
std::vector<InventoryScreen::ListLine> InventoryScreen::player_list() const {
    std::vector<ListLine> out;
    World* w = World::of(this);
    NetWorld* net = w ? w->net.get() : nullptr;
    NetSession* s = w ? w->session.get() : nullptr;
    if (!net || !s || !net->online()) return out;
    for (const auto& m : s->room.list) {
        ListLine line;
        bool me = m.slot == s->my_slot;
        line.nick = m.nick.empty() ? "?" : look::plain_text(m.nick, look::NICK_MAX);
        if (me) line.nick += "  (" + eng::tr("NET_YOU") + ")";
        // One's own side comes from Sides, the others' from their puppets. A member without a
        // puppet keeps -1, and the side column stays blank.
        int side = me ? Sides::player_side(this) : -1;
        if (!me)
            if (NetPlayer* np = net->puppet_of(m.slot)) side = np->side;
        if (side >= 0 && side < Sides::count()) line.side = Sides::title(side, true);
        line.rtt = eng::strfmt("%d мс", {m.rtt});
        line.me = me;
        out.push_back(std::move(line));
    }
    return out;
}

// One row is added for the title: at k = 1 three players give 29 * 4 + 20 = 136 pixels. The list
// sits 12 units above the panel but never higher than 8 units from the screen's top, so on a short
// screen it may overlap the panel. left_press tests this same rectangle.
InventoryScreen::Rect InventoryScreen::player_list_rect(const Layout& l) const {
    std::vector<ListLine> lines = player_list();
    if (lines.empty() || !l.valid()) return {};
    float fs = 20.0f * l.k, lh = 1.45f * fs;
    float w = std::min(l.panel.size().x, 620.0f * l.k);
    float h = lh * float(lines.size() + 1) + 20.0f * l.k;
    float x = (l.panel.min.x + l.panel.max.x - w) * 0.5f;
    float y = std::max(l.panel.min.y - 12.0f * l.k - h, 8.0f * l.k);
    return {eng::Vec2(x, y), eng::Vec2(x + w, y + h)};
}

// Texts.

std::string InventoryScreen::describe(const GearEntry& e) {
    const GearDef& d = Gear::def(e.id);
    std::string kind = Gear::kind(e.id);
    std::string out = Gear::title(e.id);
    auto ammo_title = [&]() {
        const std::string& a = d.ammo;
        // An ammunition id that is empty or unknown to Gear gives an empty name instead of being
        // looked up.
        return a.empty() || !Gear::has(a) ? std::string() : Gear::title(a);
    };
    std::string line;
    if (kind == "pistol" || kind == "smg" || kind == "rifle" || kind == "sniper" || kind == "mg")
        line = eng::trf("INV_WEAPON", {int(d.dmg), double(d.rate) * 60.0, d.mag, ammo_title(), double(d.zoom)});
    else if (kind == "launcher" || kind == "guided")
        line = eng::trf("INV_LAUNCHER", {ammo_title(), double(d.zoom)});
    else if (kind == "med")
        line = eng::trf("INV_HEAL", {int(d.heal)});
    else if (kind == "vest")
        line = eng::trf("INV_ARMOR", {int(e.armor ? *e.armor : d.armor)});
    else if (kind == "binoculars")
        line = eng::strfmt("   ×%d", {int(d.zoom)});
    if (!line.empty()) out += "\n" + line;
    return out;
}

// Gear with a magazine shows its count even at zero, so an empty weapon reads "0"; single items
// without one show nothing.
std::string InventoryScreen::count_text(const GearEntry& e) {
    const GearDef& d = Gear::def(e.id);
    if (d.has_mag() || d.stack > 1 || d.kind == "ammo") return std::to_string(e.n);
    return {};
}

// Drawing.

void InventoryScreen::draw_entry(ImDrawList* dl, const GearEntry& e, const Rect& r, bool turned, float k, float alpha) {
    auto* ui = eng::Ui::of(tree());
    ImVec2 a(r.min.x + 2, r.min.y + 2), b(r.max.x - 2, r.max.y - 2);
    dl->AddRectFilled(a, b, look::col(eng::Color(0.1f, 0.105f, 0.1f, 0.9f), alpha), 3.0f);
    GearIcons* gi = icons();
    eng::TexturePtr tex = gi ? gi->icon(e.id) : nullptr;
    if (tex && ui) {
        eng::Ui::Image img = ui->image(tex);
        ImU32 tint = IM_COL32(255, 255, 255, int(255 * alpha));
        ImVec2 p0(r.min.x + 4, r.min.y + 4), p1(r.max.x - 4, r.max.y - 4);
        if (!turned) {
            dl->AddImage(img.id, p0, p1, img.uv0, img.uv1, tint);
        } else {
            // A quarter turn about the centre: the picture's width runs down the rectangle.
            ImVec2 uv_a(img.uv0.x, img.uv0.y), uv_b(img.uv1.x, img.uv0.y), uv_c(img.uv1.x, img.uv1.y),
                uv_d(img.uv0.x, img.uv1.y);
            // The corners run clockwise from the top right while the texture corners start at its
            // top left, which turns the picture a quarter clockwise: its left edge ends up on top.
            dl->AddImageQuad(img.id, ImVec2(p1.x, p0.y), p1, ImVec2(p0.x, p1.y), p0, uv_a, uv_b, uv_c, uv_d, tint);
        }
    } else if (ui && !(gi && gi->pending(e.id))) {
        float fs = 13.0f * k;
        ImFont* f = look::font(ui, fs);
        std::string t = Gear::title(e.id);
        dl->AddText(f, fs, ImVec2(r.min.x + 6, r.min.y + 5), look::col(look::TEXT, alpha), t.c_str(), nullptr,
                    std::max(r.size().x - 12.0f, 8.0f));
    }
    std::string n = count_text(e);
    if (!n.empty() && ui) {
        float fs = 17.0f * k;
        ImFont* f = look::font(ui, fs, true);
        ImVec2 sz = look::text_size(f, fs, n);
        look::text(dl, f, fs, ImVec2(r.max.x - 5 - sz.x, r.max.y - 4 - sz.y), look::Align::Left, n,
                   eng::Color(1, 1, 1, alpha));
    }
}

// Later shapes cover earlier ones, so the order counts: panel, slots, bag, description, and the
// held entry last, over everything.
void InventoryScreen::draw() {
    if (!_open || !_inv) return;
    auto* ui = eng::Ui::of(tree());
    if (!ui) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pointer rules read this stored size, so setting it before current() keeps hit tests in
    // step with what is drawn after a resize.
    screen = eng::Vec2(vp->Size.x, vp->Size.y);
    Layout l = current();
    ImDrawList* dl = eng::Ui::begin_overlay("###inventory");
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(0, 0, 0, 140));
    if (!l.valid()) {
        // The overlay is already begun, so this early way out has to end it as well.
        ImGui::End();
        return;
    }
    const float k = l.k, C = float(l.cell);
    dl->AddRectFilled(iv(l.panel.min), iv(l.panel.max), look::col(eng::Color(0.07f, 0.075f, 0.07f, 0.94f)), 8.0f * k);
    dl->AddRect(iv(l.panel.min), iv(l.panel.max), look::col(look::ACCENT, 0.7f), 8.0f * k, 0, 1.5f);
    // The players of the room above the panel, online.
    if (std::vector<ListLine> lines = player_list(); !lines.empty()) {
        Rect pr = player_list_rect(l);
        float fs = 20.0f * k, lh = 1.45f * fs, pad = 10.0f * k;
        ImFont* f = look::font(ui, fs);
        look::panel(dl, iv(pr.min), iv(pr.max));
        float y = pr.min.y + pad;
        look::text(dl, look::font(ui, fs, true), fs, ImVec2(pr.min.x + pad, y), look::Align::Left,
                   eng::trf("NET_PLAYERS_TITLE", {int(lines.size())}));
        for (const ListLine& line : lines) {
            y += lh;
            eng::Color c = line.me ? look::TEXT : look::MUTED;
            look::text(dl, f, fs, ImVec2(pr.min.x + pad, y), look::Align::Left, line.nick, c);
            look::text(dl, f, fs, ImVec2(pr.min.x + pr.size().x * 0.52f, y), look::Align::Left, line.side, c);
            look::text(dl, f, fs, ImVec2(pr.max.x - pad, y), look::Align::Right, line.rtt, c);
        }
    }
    // Title and help, the help cut to the panel.
    float ts = 26.0f * k, hs = 15.0f * k;
    ImFont* tf = look::font(ui, ts, true);
    ImFont* hf = look::font(ui, hs);
    ImVec2 tpos(l.panel.min.x + 30.0f * k, l.panel.min.y + 12.0f * k);
    ImVec2 tsz = look::text(dl, tf, ts, tpos, look::Align::Left, eng::tr("INV_TITLE"));
    float hx = tpos.x + tsz.x + 20.0f * k;
    ImVec4 clip(hx, l.panel.min.y, l.panel.max.x - 20.0f * k, l.panel.min.y + 50.0f * k);
    std::string help = eng::tr("INV_HELP");
    dl->AddText(hf, hs, ImVec2(hx, tpos.y + (ts - hs) * 0.6f), look::col(look::MUTED), help.c_str(), nullptr, 0.0f, &clip);
    // The doll area.
    dl->AddRectFilled(iv(l.doll.min), iv(l.doll.max), look::col(eng::Color(0.12f, 0.12f, 0.11f, 0.7f)), 6.0f * k);
    // Until the viewport has drawn a frame there is no picture to show, and only the area's
    // background appears.
    if (eng::Viewport* d = doll(); d && d->drawn_frames() > 0) {
        // The soldier's picture, its aspect kept, centred in the area.
        eng::Vec2 a = l.doll.size();
        // The smaller ratio fits both ways: a 300 by 460 picture in a 230 by 466 area scales by
        // 0.767 to about 230 by 353.
        float s = std::min(a.x / float(d->width()), a.y / float(d->height()));
        eng::Vec2 sz(float(d->width()) * s, float(d->height()) * s), p0 = l.doll.min + (a - sz) * 0.5f;
        eng::Ui::Image img = ui->image(*d);
        if (img.id) dl->AddImage(img.id, iv(p0), iv(p0 + sz), img.uv0, img.uv1);
    }
    // Slots.
    ImFont* lf = look::font(ui, 13.0f * k);
    for (size_t i = 0; i < l.slots.size(); ++i) {
        const Rect& r = l.slots[i];
        dl->AddRectFilled(iv(r.min), iv(r.max), look::col(eng::Color(0.16f, 0.16f, 0.15f, 0.9f)), 4.0f * k);
        dl->AddRect(iv(r.min), iv(r.max), look::col(look::ACCENT, 0.5f), 4.0f * k);
        std::string label = eng::tr("INV_SLOT_" + upper(Inventory::SLOTS[i]));
        dl->AddText(lf, 13.0f * k, ImVec2(r.min.x + 3, r.min.y - 15.0f * k), look::col(look::MUTED), label.c_str());
        const GearEntryPtr& e = _inv->slots()[i];
        // The held entry is still in its slot but is skipped here, and in the bag below, because
        // it is drawn under the pointer instead.
        if (e && e != _hand) draw_entry(dl, *e, r, false, k, 1.0f);
    }
    // The bag grid and its entries.
    for (int y = 0; y < l.rows; ++y)
        for (int x = 0; x < l.cols; ++x) {
            Rect r = l.cell_rect(Cells(x, y), Cells(1, 1));
            dl->AddRectFilled(ImVec2(r.min.x + 1, r.min.y + 1), ImVec2(r.max.x - 1, r.max.y - 1), IM_COL32(40, 42, 38, 240));
            dl->AddRect(ImVec2(r.min.x + 1, r.min.y + 1), ImVec2(r.max.x - 1, r.max.y - 1), IM_COL32(70, 72, 64, 200));
        }
    for (const auto& e : _inv->bag())
        if (e != _hand) draw_entry(dl, *e, l.cell_rect(Cells(e->x, e->y), Inventory::dims(*e)), e->r, k, 1.0f);
    // The description under the grid.
    if (!_hand && _hover) {
        float ds = 18.0f * k;
        look::text(dl, look::font(ui, ds), ds, ImVec2(l.grid.x, l.grid.y + float(l.rows) * C + 10.0f * k),
                   look::Align::Left, describe(*_hover));
    }
    // The hand under the pointer, with the placement preview (clamped as the drop is).
    if (_hand) {
        Cells f = held_footprint();
        if (auto c = l.cell_at(_pointer)) {
            Cells t = target(*c, f);
            // The held entry is passed along because it still lies in the inventory while its new
            // place is being tested.
            bool ok = _inv->fits(t, f, _hand);
            Rect r = l.cell_rect(t, f);
            dl->AddRectFilled(iv(r.min), iv(r.max), ok ? IM_COL32(60, 200, 80, 90) : IM_COL32(220, 60, 50, 90));
        }
        // The picture is centred on the pointer and moves freely, while the coloured preview snaps
        // to cells.
        eng::Vec2 half = eng::Vec2(float(f.x), float(f.y)) * C * 0.5f;
        draw_entry(dl, *_hand, {_pointer - half, _pointer + half}, _hand_r, k, 0.85f);
    }
    ImGui::End();
}

}  // namespace game
