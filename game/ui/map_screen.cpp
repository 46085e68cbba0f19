/*
 * Runs the full-screen map: it opens and closes over the game, turns input into panning, zooming,
 * marks and orders, and draws the whole picture each frame. build() creates the node and wires it
 * to the world's signals, and entering the tree registers the draw layer and the input handler.
 * Input is divided by the interface scale first, so views, buttons and panels share one set of
 * units, and drawing multiplies them back to pixels. A press that stays within a small distance
 * becomes a tap, which is offered to the buttons, the order panel, the squad panel and finally the
 * map itself. Opening claims the modal state and the pointer, and closing gives both back, so the
 * two must stay paired.
 */
#include "game/ui/map_screen.h"

#include <algorithm>
#include <cmath>

#include <SDL_mouse.h>
#include <imgui.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/io/translation.h"
#include "engine/render/resources.h"
#include "engine/ui/ui.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/net/net_world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_stages.h"
#include "game/ui/hud.h"
#include "game/ui/map_marks.h"
#include "game/ui/map_picture.h"
#include "game/ui/squad_panel.h"
#include "game/ui/ui_look.h"
#include "game/vehicles/depot.h"

namespace game {

namespace {

constexpr float PI = 3.14159265358979f;
const eng::Color SAND{0.78f, 0.69f, 0.52f, 1.0f};
const eng::Color PLATE{0.1f, 0.11f, 0.1f, 0.86f};
const eng::Color PLATE_HI{0.42f, 0.27f, 0.12f, 0.95f};
const eng::Color FIRE_PLATE{0.55f, 0.08f, 0.06f, 0.92f};
const eng::Color SELECT{1.0f, 0.86f, 0.3f, 1.0f};
const eng::Color MARK_RED{0.9f, 0.1f, 0.08f, 1.0f};
const eng::Color DARK{0.05f, 0.06f, 0.08f, 1.0f};

// An action event is matched by name and a key event through the input map's bindings. Mouse and
// touch events never match, nor does a key without an input map.
bool is_action(const eng::InputMap* in, const eng::InputEvent& e, const char* action) {
    if (e.type == eng::InputEvent::Type::Action) return e.action == action;
    return e.type == eng::InputEvent::Type::Key && in && in->event_is_action(e, action);
}

}  // namespace

MapScreen::MapScreen() : eng::Node("MapScreen") {}
MapScreen::~MapScreen() = default;

// The vehicle list is filled once from the world's registries and then kept up by the two signals
// below. Their handlers hold a node reference and do nothing once the map is gone.
void MapScreen::build(World& w) {
    auto* map = w.scene().add<MapScreen>();
    for (const auto* list : {&w.jeeps, &w.enemy_jeeps, &w.helis, &w.launchers, &w.air_defense, &w.armor, &w.enemies})
        for (const auto& v : *list)
            if (v.valid()) map->vehicles.push_back(v);
    if (w.plane.valid()) map->vehicles.push_back(w.plane);
    eng::NodeRef<MapScreen> ref(map);
    w.get<TargetPickers>().map = RoleRef<TargetPicker>(map);
    if (Depot* d = w.depot.get())
        d->spawned.connect(
            [ref](eng::Node3D* v) {
                if (MapScreen* m = ref.get(); m && v) m->vehicles.emplace_back(v);
            },
            map);
    w.vehicle_removed.connect(
        [ref](eng::Node3D* v) {
            if (MapScreen* m = ref.get())
                std::erase_if(m->vehicles, [v](const auto& r) { return !r.valid() || r.get() == v; });
        },
        map);
    World* world = &w;
    map->teleport_requested.connect([world](eng::Vec3 at) { PlayerStages::teleport(*world, at); }, map);
    if (w.switches().has("map")) {
        w.started.connect_once(
            [ref] {
                if (MapScreen* m = ref.get()) {
                    m->open();
                    // Set after open(), which centres on the player and picks its own scale and
                    // would overwrite these values.
                    m->view.scale = 0.12f;
                    m->view.center = eng::Vec2(2300.0f, -100.0f);
                    eng::Log::info("СЦЕНА map: карта открыта, 0.12 пикселя на метр, центр (2300, -100)");
                }
            },
            map);
    }
}

void MapScreen::_enter_tree() {
    set_process(true);
    if (auto* u = eng::Ui::of(tree())) _layer = u->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()))
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); });
}

// Undoes _enter_tree(). The ids are zeroed so that a later exit cannot remove a layer or handler
// twice, and the modal claim is released even if the map was still open.
void MapScreen::_exit_tree() {
    if (auto* u = eng::Ui::of(tree()); u && _layer) u->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    _layer = _handler = 0;
    if (auto* a = InputActions::of(this)) a->modal.close(this);
}

bool MapScreen::squads_granted() const {
    World* w = World::of(this);
    Bots* b = w ? w->bots.get() : nullptr;
    return b && b->orders && b->orders->player_controls(Sides::player_side(this));
}

// Creates the squad panel the first time it is needed, then only shows or hides it. It runs each
// frame, and also from close() so that the panel vanishes at once.
void MapScreen::update_squad_panel() {
    World* w = World::of(this);
    const bool show = _open && orders.tab == MapOrders::TAB_SQUADS && !orders.target_mode && w && w->bots.valid();
    if (show && !_squad_panel) {
        _squad_panel = std::make_unique<SquadPanel>(*w);
        _squad_panel->pos = eng::Vec2(MapOrders::M, MapOrders::PANEL_Y - 40.0f);
        _squad_panel->refresh();
    }
    if (!_squad_panel) return;
    // Catches the moment of hiding, so it must run before visible is overwritten. A pick left half
    // done would otherwise take the first map tap when the panel comes back.
    if (_squad_panel->visible && !show) {
        _squad_panel->picking = -1;
        _squad_panel->patrol.clear();
        _squad_panel->hint.clear();
    }
    _squad_panel->visible = show;
    _squad_panel->host_scale = ui;
}

void MapScreen::_process(double delta) {
    _clock += delta;
    // Kept for draw(), which gets no time step but has to hand one to the squad panel.
    _last_delta = delta;
    update_squad_panel();
    if (_message_t > 0.0) _message_t = std::max(0.0, _message_t - delta);
    if (_open)
        if (auto* u = eng::Ui::of(tree())) view.size = u->display_size() / ui;
}

void MapScreen::say(std::string text) {
    _message = std::move(text);
    _message_t = MESSAGE_S;
}

std::string MapScreen::status_text(const LauncherHud& hud) { return MapOrders::status_text(hud); }

std::optional<eng::Vec3> MapScreen::player_pos() const {
    World* w = World::of(this);
    Player* p = w ? w->player.get() : nullptr;
    if (!p) return std::nullopt;
    return p->global_position();
}

void MapScreen::center_on_player() {
    if (auto p = player_pos()) view.center = eng::Vec2(p->x, p->z);
}

// The setup shared by both ways of opening. It must not run while the map is open: it would then
// save the visible pointer as the mode to restore, so open() returns early and open_target()
// closes first.
void MapScreen::opening() {
    World* w = World::of(this);
    if (w) MapPicture::of(*w);
    auto* a = InputActions::of(this);
    _open = true;
    if (a) a->modal.open(this);
    auto* in = eng::InputMap::of(tree());
    _pointer_mode = in ? in->mouse_mode() : eng::InputMap::MouseMode::Captured;
    if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* u = eng::Ui::of(tree())) u->set_mouse_enabled(true);
    auto* u = eng::Ui::of(tree());
    eng::Vec2 win = u ? u->display_size() : eng::Vec2(1280.0f, 720.0f);
    // On touch the interface grows with the shorter window side: 1080 pixels give a scale of 2,
    // and the result stays between 1 and 3. Elsewhere it is 1.
    ui = a && a->touch ? std::clamp(std::min(win.x, win.y) / 540.0f, 1.0f, 3.0f) : 1.0f;
    // From here on view.size is in interface units, not pixels: a 1920x1080 window at scale 2
    // counts as 960x540.
    view.size = win / ui;
    _fingers.clear();
    _pressing = _dragged = _sliding = false;
    center_on_player();
    view.scale = view.open_scale();
    // Must be known before the tab is checked, since it decides whether tab_count() is 2 or 3.
    orders.squads = squads_granted();
    if (w && w->switches().has("maptab")) {
        auto n = Switches::to_number(w->switches().get("maptab"));
        int t = n && std::isfinite(*n) ? int(*n) : 0;
        orders.tab = std::clamp(t, 0, orders.tab_count() - 1);
    }
    // The tab survives closing, so a squad tab chosen while squads were granted may no longer
    // exist.
    if (orders.tab >= orders.tab_count()) orders.tab = 0;
}

// The mark and the selection from the last visit are kept; only target mode is dropped.
void MapScreen::open() {
    if (_open) return;
    orders.target_mode = false;
    opening();
}

// Opens the map to aim the given trucks, replacing the old selection. The first truck sets the
// salvo, tab, centre and zoom; an empty list or a null first entry does nothing.
void MapScreen::open_target(const std::vector<eng::Node3D*>& trucks) {
    World* w = World::of(this);
    if (!w || trucks.empty() || !trucks.front()) return;
    orders.selection.clear();
    for (eng::Node3D* t : trucks)
        if (t) orders.selection.emplace_back(t);
    Launcher* first = artillery::launcher_of(*w, trucks.front());
    if (first) orders.salvo = first->salvo_index();
    orders.tab = first && first->is_missile() ? 1 : 0;
    // close() clears target mode and restores the pointer, so it has to come before opening() and
    // before the flag is set below.
    if (_open) close();
    opening();
    orders.target_mode = true;
    eng::Vec3 at = trucks.front()->global_position();
    view.center = eng::Vec2(at.x, at.z);
    // Not clamped to the zoom limits: the missile's reach is wider than the widest zoom.
    float reach = first ? first->range_max() : MapOrders::ROCKET_MAX;
    // Fits the reach circle with a fifth to spare: a reach of 2400 on a shorter side of 720 gives
    // 720 / 5760 = 0.125 per metre, so the circle is 600 across.
    view.scale = view.shorter() / (std::max(reach, 1.0f) * 2.4f);
}

void MapScreen::close() {
    if (!_open) return;
    _open = false;
    orders.target_mode = false;
    // A press cut short by closing must not turn into a tap or a drag on the next opening.
    _pressing = _dragged = _sliding = false;
    _fingers.clear();
    if (auto* a = InputActions::of(this)) a->modal.close(this);
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(_pointer_mode);
    // The interface keeps the mouse only if the pointer was already visible before the map opened.
    if (auto* u = eng::Ui::of(tree())) u->set_mouse_enabled(_pointer_mode == eng::InputMap::MouseMode::Visible);
    update_squad_panel();
}

// Worked out from the view size on each call and used by both draw() and tap(), so the buttons
// stay in their corners and are hit where they are drawn. At 1280x720 the close button starts at x
// = 1280 - 18 - 56 = 1206.
std::vector<MapScreen::Button> MapScreen::buttons() const {
    const eng::Vec2 s = view.size;
    const float u = 56.0f, m = 18.0f;
    std::vector<Button> out{
        {ButtonId::ZoomIn, "+", {eng::Vec2(s.x - m - u, s.y - 2 * m - 3 * u), eng::Vec2(u, u)}},
        {ButtonId::ZoomOut, "\xE2\x88\x92", {eng::Vec2(s.x - m - u, s.y - m - 2 * u), eng::Vec2(u, u)}},
        {ButtonId::Me, "MAP_ME", {eng::Vec2(s.x - 2 * m - 3.2f * u, s.y - m - u), eng::Vec2(3.2f * u, u)}},
        {ButtonId::Close, "\xE2\x9C\x95", {eng::Vec2(s.x - m - u, m), eng::Vec2(u, u)}},
    };
    // Teleport and fire need a mark, and fire also a live truck. In target mode a tap fires
    // directly, so neither is offered.
    if (mark && !orders.target_mode) {
        out.push_back({ButtonId::Teleport, "MAP_TELEPORT", {eng::Vec2(m, s.y - m - u), eng::Vec2(5.2f * u, u)}});
        if (orders.live_selection() > 0)
            out.push_back({ButtonId::Fire, "ART_FIRE_MARK", {eng::Vec2(2 * m + 5.2f * u, s.y - m - u), eng::Vec2(4.6f * u, u)}});
    }
    return out;
}

// The message is shown either way. A refused order leaves the mark and target mode as they were,
// so the player can try again.
void MapScreen::fire_at(eng::Vec2 xz) {
    World* w = World::of(this);
    if (!w) return;
    MapOrders::Fired f = orders.fire(*w, xz);
    say(f.message);
    if (!f.ok) return;
    if (orders.target_mode)
        close();
    else
        mark.reset();
}

// Decides what a finished tap means, from the topmost layer down: buttons, order panel, squad
// picking, firing in target mode, launchers, the existing mark, and last a new mark. The order
// must match what is drawn on top, or a tap would act on something hidden.
MapScreen::Tap MapScreen::tap(eng::Vec2 p, bool shift) {
    for (const Button& b : buttons()) {
        if (!b.rect.contains(p)) continue;
        switch (b.id) {
        case ButtonId::ZoomIn: view.zoom_at(view.size * 0.5f, ZOOM_STEP); break;
        case ButtonId::ZoomOut: view.zoom_at(view.size * 0.5f, 1.0f / ZOOM_STEP); break;
        case ButtonId::Me: center_on_player(); break;
        case ButtonId::Close: close(); break;
        case ButtonId::Teleport: {
            // Copied out before the mark is cleared. The button is listed only while a mark is
            // set, so reading it here is valid.
            eng::Vec2 at = *mark;
            mark.reset();
            teleport_requested.emit(eng::Vec3(at.x, 0.0f, at.y));
            close();
            break;
        }
        case ButtonId::Fire:
            if (mark) fire_at(*mark);
            break;
        }
        return Tap::Button;
    }
    World* w = World::of(this);
    if (w && orders.tap(*w, p)) return Tap::Button;
    // Swallows taps on the gaps between the panel's controls, which would otherwise drop a mark on
    // the ground behind it.
    if (w && orders.layout(orders.units(*w).size()).panel.contains(p)) return Tap::Panel;
    // While the squad panel waits for a point, the tap belongs to it and neither selects trucks
    // nor moves the mark.
    if (_squad_panel && _squad_panel->visible && _squad_panel->picking >= 0) {
        _squad_panel->point(view.to_world(p), shift);
        return Tap::Squad;
    }
    if (orders.target_mode) {
        fire_at(view.to_world(p));
        return Tap::Fire;
    }
    if (w)
        for (Launcher* l : orders.units(*w)) {
            eng::Node3D* b = l->body();
            if (!b) continue;
            eng::Vec3 at = b->global_position();
            eng::Vec2 d = view.to_screen(eng::Vec2(at.x, at.z)) - p;
            // The distance is measured on screen, so the catch area stays the same at any zoom.
            // Where trucks overlap, the first in unit order wins, not the nearest.
            if (glm::length(d) <= UNIT_NEAR) {
                orders.toggle(b);
                return Tap::Unit;
            }
        }
    if (mark && glm::length(view.to_screen(*mark) - p) <= MARK_NEAR) {
        mark.reset();
        return Tap::MarkCleared;
    }
    mark = view.to_world(p);
    return Tap::MarkSet;
}

// Returns true when the event is used up. While the map is open nearly everything is, so the game
// behind it gets no input; the exceptions are events the chat takes and mouse events over the
// squad panel.
bool MapScreen::on_input(const eng::InputEvent& e) {
    using T = eng::InputEvent::Type;
    auto* in = eng::InputMap::of(tree());
    auto* a = InputActions::of(this);
    const bool press = e.pressed && !e.echo;
    if (!_open) {
        // Ignored while something else holds the modal state, so the map cannot open over another
        // screen.
        if (press && is_action(in, e, "map") && !(a && a->modal)) {
            open();
            return true;
        }
        return false;
    }
    World* w = World::of(this);
    if (Hud* h = w ? w->hud.get() : nullptr; h && h->chat_takes(e)) return false;
    // Releases and key repeats of these actions are swallowed as well, but only a fresh press
    // closes; a held key therefore does not act twice.
    if (is_action(in, e, "map") || is_action(in, e, "pause")) {
        if (press) close();
        return true;
    }
    const float k = ui > 0.0f ? ui : 1.0f;
    const eng::Vec2 pos = e.position / k;
    // The squad panel's own widgets take the pointer over it.
    if (e.is_mouse() && _squad_panel && _squad_panel->visible && _squad_panel->hit_rect().contains(pos)) {
        // A press begun on the map may be released over the panel. Without this reset the map
        // would go on dragging after the button is up.
        if (e.type == T::MouseButton && !e.pressed) _pressing = _dragged = _sliding = false;
        return false;
    }
    switch (e.type) {
    case T::TouchDown:
        if (e.emulated) return true;  // the mouse standing in for a finger: its own events follow
        // Drops an old entry with the same index first, so each finger is listed once even if its
        // release was missed.
        std::erase_if(_fingers, [&e](const Finger& f) { return f.index == e.index; });
        _fingers.push_back({e.index, pos});
        // A second finger makes it a pinch, so the press under way must not end as a tap. A single
        // finger is only recorded here; presses and drags are handled in the mouse branch.
        if (_fingers.size() >= 2) _pressing = _dragged = _sliding = false;
        return true;
    case T::TouchUp:
        std::erase_if(_fingers, [&e](const Finger& f) { return f.index == e.index; });
        return true;
    case T::TouchMove: {
        if (e.emulated) return true;
        auto it = std::find_if(_fingers.begin(), _fingers.end(), [&e](const Finger& f) { return f.index == e.index; });
        if (it == _fingers.end()) return true;
        if (_fingers.size() >= 2) {
            // The pinch is measured against another finger: the first one, or the second when the
            // first is the one moving.
            const Finger& pivot = _fingers.front().index == e.index ? _fingers[1] : _fingers.front();
            float old_d = glm::length(it->at - pivot.at);
            float new_d = glm::length(pos - pivot.at);
            // Zooms about the midpoint by the change in distance: from 100 to 150 apart is a
            // factor of 1.5. Fingers nearly touching are skipped, as their tiny distance would
            // give huge factors.
            if (old_d > PINCH_MIN) view.zoom_at((pos + pivot.at) * 0.5f, new_d / old_d);
            _pressing = _dragged = _sliding = false;
        }
        // Stored only now, because the old distance above needs the previous position.
        it->at = pos;
        return true;
    }
    default: break;
    }
    // Keeps mouse events from dragging the view while two fingers are zooming it.
    if (e.is_mouse() && _fingers.size() >= 2) return true;
    if (e.type == T::Wheel) {
        if (e.wheel.y > 0.0f) view.zoom_at(pos, WHEEL_STEP);
        else if (e.wheel.y < 0.0f) view.zoom_at(pos, 1.0f / WHEEL_STEP);
        return true;
    }
    if (e.type == T::MouseButton && e.button == SDL_BUTTON_LEFT) {
        if (e.pressed) {
            _press = pos;
            _pressing = true;
            _dragged = false;
            // Where the press lands decides the whole gesture: started on the spread control, it
            // stays a slide even if the pointer leaves the control.
            _sliding = w && orders.on_spread(*w, pos);
            if (_sliding) orders.slide(*w, pos.x);
        } else if (_sliding) {
            _sliding = _pressing = false;
        } else if (_pressing) {
            _pressing = false;
            // Taps happen on release, and only if the pointer never left the slop distance, so
            // panning does not place marks.
            if (!_dragged) tap(pos, e.shift);
        }
        return true;
    }
    if (e.type == T::MouseMotion) {
        if (!_pressing) return true;
        if (_sliding) {
            if (w) orders.slide(*w, pos.x);
            return true;
        }
        // Once set, this holds until the next press, so coming back to the start does not turn a
        // drag into a tap.
        if (!_dragged && glm::length(pos - _press) > TAP_SLOP) _dragged = true;
        if (_dragged) view.drag(e.relative / k);
        return true;
    }
    return true;
}

// Drawing.

namespace {

// Draws in interface units and scales positions, radii and line widths by k on the way to the draw
// list.
struct Pen {
    ImDrawList* dl;
    const eng::Ui* ui;
    float k;
    ImVec2 p(eng::Vec2 v) const { return ImVec2(v.x * k, v.y * k); }
    void disc(eng::Vec2 c, float r, const eng::Color& col, float a = 1.0f) const {
        dl->AddCircleFilled(p(c), r * k, look::col(col, a), 0);
    }
    void ring(eng::Vec2 c, float r, const eng::Color& col, float a = 1.0f, float w = 1.5f) const {
        dl->AddCircle(p(c), r * k, look::col(col, a), 0, w * k);
    }
    void rect(eng::Vec2 min, eng::Vec2 size, const eng::Color& col, float a = 1.0f, float round = 0.0f) const {
        dl->AddRectFilled(p(min), p(min + size), look::col(col, a), round * k);
    }
    void frame(eng::Vec2 min, eng::Vec2 size, const eng::Color& col, float a = 1.0f, float w = 1.5f) const {
        dl->AddRect(p(min), p(min + size), look::col(col, a), 0.0f, 0, w * k);
    }
    void line(eng::Vec2 a0, eng::Vec2 a1, const eng::Color& col, float a = 1.0f, float w = 1.5f) const {
        dl->AddLine(p(a0), p(a1), look::col(col, a), w * k);
    }
    void dashed(eng::Vec2 a0, eng::Vec2 a1, const eng::Color& col, float w = 2.0f) const {
        eng::Vec2 d = a1 - a0;
        float len = glm::length(d);
        // Written as a negated comparison so that a NaN length is rejected too; the division below
        // needs a real length.
        if (!(len > 0.5f) || !std::isfinite(len)) return;
        eng::Vec2 u = d / len;
        // Dashes of 9 with gaps of 7: a length of 40 gives 0-9, 16-25 and 32-40. The cap limits
        // one line to 1250 dashes when its end lies far off screen.
        for (float s = 0.0f; s < std::min(len, 20000.0f); s += 16.0f)
            line(a0 + u * s, a0 + u * std::min(s + 9.0f, len), col, 1.0f, w);
    }
    ImVec2 text(eng::Vec2 at, float px, std::string_view s, look::Align align = look::Align::Center,
                const eng::Color& col = look::TEXT) const {
        return look::text(dl, look::font(ui, px * k), px * k, p(at), align, s, col);
    }
    // A plate with its label centred.
    void plate(const MapOrders::Rect& r, const eng::Color& fill, std::string_view label, float px) const {
        rect(r.pos, r.size, fill, 1.0f, 6.0f);
        dl->AddRect(p(r.pos), p(r.pos + r.size), look::col(look::ACCENT, 0.55f), 6.0f * k);
        ImFont* f = look::font(ui, px * k);
        ImVec2 sz = look::text_size(f, px * k, label);
        look::text(dl, f, px * k, ImVec2((r.pos.x + r.size.x * 0.5f) * k, (r.pos.y + r.size.y * 0.5f) * k - sz.y * 0.5f),
                   look::Align::Center, label);
    }
};

// Turns a MapMark heading into a unit vector, undoing MapMarks::heading_of(): 0 gives (0, -1),
// towards smaller world z.
eng::Vec2 dir_of(float h) { return eng::Vec2(-std::sin(h), -std::cos(h)); }
eng::Vec2 side_of_dir(eng::Vec2 d) { return eng::Vec2(-d.y, d.x); }

void quad(const Pen& pen, eng::Vec2 c, eng::Vec2 fwd, float half_l, float half_w, const eng::Color& col) {
    eng::Vec2 s = side_of_dir(fwd);
    // The corners go round the outline in turn, as the convex fill expects; swapping two would
    // cross the edges.
    ImVec2 pts[4] = {pen.p(c + fwd * half_l + s * half_w), pen.p(c + fwd * half_l - s * half_w),
                     pen.p(c - fwd * half_l - s * half_w), pen.p(c - fwd * half_l + s * half_w)};
    pen.dl->AddConvexPolyFilled(pts, 4, look::col(col));
}

void diamond(const Pen& pen, eng::Vec2 c, const eng::Color& fill, const eng::Color& rim) {
    ImVec2 pts[4] = {pen.p(c + eng::Vec2(0, -7)), pen.p(c + eng::Vec2(6, 0)), pen.p(c + eng::Vec2(0, 7)),
                     pen.p(c + eng::Vec2(-6, 0))};
    pen.dl->AddConvexPolyFilled(pts, 4, look::col(fill));
    pen.dl->AddPolyline(pts, 4, look::col(rim), ImDrawFlags_Closed, 1.5f * pen.k);
}

}  // namespace

void MapScreen::draw_reach(ImDrawList* dl, World& w) {
    Pen pen{dl, eng::Ui::of(tree()), ui};
    // The selected trucks share one fill opacity, so four of them get 0.025 each and overlapping
    // circles do not hide the ground. The minimum of 1 avoids dividing by zero.
    size_t n = std::max<size_t>(orders.live_selection(), 1);
    for (const auto& ref : orders.selection) {
        eng::Node3D* b = ref.get();
        if (!b) continue;
        Launcher* l = artillery::launcher_of(w, b);
        float lo = l ? l->range_min() : MapOrders::ROCKET_MIN, hi = l ? l->range_max() : MapOrders::ROCKET_MAX;
        eng::Vec3 at3 = b->global_position();
        eng::Vec2 c = view.to_screen(eng::Vec2(at3.x, at3.z));
        eng::Color sc = Sides::color(Sides::side_of(b));
        pen.disc(c, hi * view.scale, sc, 0.1f / float(n));
        pen.ring(c, hi * view.scale, sc, 0.85f, 2.0f);
        pen.disc(c, lo * view.scale, eng::Color(0.9f, 0.25f, 0.2f, 1.0f), 0.25f);
        pen.ring(c, lo * view.scale, eng::Color(0.9f, 0.25f, 0.2f, 1.0f), 0.8f);
        float r = hi * view.scale;
        // Puts the range label at 45 degrees on the upper right of the circle, 0.7071 being the
        // sine and cosine of that angle.
        pen.text(c + eng::Vec2(r * 0.7071f + 6.0f, -r * 0.7071f - 16.0f), 14.0f,
                 eng::strfmt("%.1f км", {double(hi) / 1000.0}), look::Align::Left);
        // The aim line shows only while an order is being carried out; holding or stowing, the
        // launcher's target is not drawn.
        if (l && l->busy() && l->state() != Launcher::State::Hold && l->state() != Launcher::State::Stow) {
            eng::Vec3 t = l->target();
            eng::Vec2 tc = view.to_screen(eng::Vec2(t.x, t.z));
            pen.dashed(c, tc, MARK_RED);
            pen.ring(tc, std::max(10.0f, l->spread() * view.scale), MARK_RED, 0.9f, 2.0f);
        }
    }
}

void MapScreen::draw_missile_marks(ImDrawList* dl, World& w) {
    // The heavy missile's target while its launcher readies it (the missile in flight joins
    // with the missile itself).
    Pen pen{dl, eng::Ui::of(tree()), ui};
    for (Launcher* l : artillery::launchers(w, Sides::player_side(this))) {
        if (!l->is_missile()) continue;
        Launcher::State s = l->state();
        eng::Vec3 t = l->target();
        if (s == Launcher::State::Stowed || s == Launcher::State::Hold || s == Launcher::State::Stow) continue;
        // A target exactly at the origin is treated as no target.
        if (t.x == 0.0f && t.y == 0.0f && t.z == 0.0f) continue;
        eng::Vec3 from = l->body()->global_position();
        eng::Vec2 a = view.to_screen(eng::Vec2(from.x, from.z)), c = view.to_screen(eng::Vec2(t.x, t.z));
        const float KILL = MISSILE_KILL, HURT = MISSILE_HURT;
        // The lower bounds keep both rings visible when zoomed out, so at small scales they no
        // longer show true distances.
        float r1 = std::max(KILL * view.scale, 8.0f), r2 = std::max(HURT * view.scale, 12.0f);
        pen.dashed(a, c, MARK_RED);
        // Swings between 0.18 and 0.30, about once every 1.6 seconds, since the sine advances by 4
        // radians a second.
        float pulse = 0.18f + 0.12f * (0.5f + 0.5f * std::sin(float(_clock * 1000.0 / 250.0)));
        pen.disc(c, r1, MARK_RED, pulse);
        pen.ring(c, r1, MARK_RED, 1.0f, 3.0f);
        pen.ring(c, r2, eng::Color(1.0f, 0.55f, 0.15f, 1.0f), 0.9f, 1.5f);
        // Four cross hairs a quarter turn apart, from inside the inner ring to 8 beyond the outer
        // one.
        for (int i = 0; i < 4; ++i) {
            eng::Vec2 d(std::cos(float(i) * PI * 0.5f), std::sin(float(i) * PI * 0.5f));
            pen.line(c + d * (0.3f * r1), c + d * (r2 + 8.0f), MARK_RED, 1.0f, 2.0f);
        }
        pen.text(c + eng::Vec2(r2 + 8.0f, -10.0f), 18.0f, eng::tr("MSL_SHORT"), look::Align::Left);
    }
}

void MapScreen::draw_panel(ImDrawList* dl, World& w) {
    Pen pen{dl, eng::Ui::of(tree()), ui};
    std::vector<Launcher*> list = orders.units(w);
    MapOrders::Layout l = orders.layout(list.size());
    // Kept as a lambda because the tabs are needed with an empty list too, and otherwise must come
    // after the background, which would cover them.
    auto tabs = [&] {
        for (size_t i = 0; i < l.tabs.size(); ++i)
            pen.plate(l.tabs[i], int(i) == orders.tab ? PLATE_HI : PLATE, eng::tr(MapOrders::TABS[i]), 16.0f);
    };
    if (list.empty()) {
        tabs();
        return;
    }
    pen.rect(l.panel.pos, l.panel.size, eng::Color(0.05f, 0.055f, 0.06f, 0.82f), 1.0f, 8.0f);
    tabs();
    std::string title = orders.target_mode ? eng::tr("ART_TARGET_TITLE")
                                           : eng::trf("ART_TITLE", {Sides::title(Sides::player_side(this), true)});
    // The title sits lower outside target mode to clear the tabs: the panel starts at 78, the tabs
    // end at 118 and the title is at 124.
    pen.text(l.panel.pos + eng::Vec2(12.0f, orders.target_mode ? 10.0f : 46.0f), 18.0f, title, look::Align::Left);
    if (l.all.size.x > 0.0f) pen.plate(l.all, PLATE, eng::tr("ART_ALL"), 15.0f);
    for (size_t i = 0; i < l.rows.size() && i < list.size(); ++i) {
        const MapOrders::Rect& r = l.rows[i];
        Launcher* u = list[i];
        bool sel = orders.selected(u->body());
        pen.rect(r.pos, r.size, sel ? eng::Color(0.3f, 0.22f, 0.1f, 0.9f) : PLATE, 1.0f, 4.0f);
        LauncherHud hud = u->hud();
        if (hud.reload >= 0.0f && u->reload_time() > 0.0f) {
            // The row fills as the reload runs down: 30 seconds left of 120 gives 0.75. The check
            // above keeps the divisor above zero.
            float f = std::clamp(1.0f - hud.reload / u->reload_time(), 0.0f, 1.0f);
            float fw = r.size.x * f;
            pen.rect(r.pos, eng::Vec2(fw, r.size.y), eng::Color(1.0f, 0.7f, 0.2f, 1.0f), 0.25f);
            ImVec4 clip(r.pos.x * ui, r.pos.y * ui, (r.pos.x + fw) * ui, (r.pos.y + r.size.y) * ui);
            // The slanted stripes start left of the row and can run past the filled part, so they
            // are cut to it. The matching pop must follow before anything else is drawn.
            dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
            // The shift wraps at 24, which is also the stripe spacing, so the movement repeats
            // without a jump.
            float off = std::fmod(float(_clock) * 40.0f, 24.0f), rise = 0.6f * r.size.y;
            for (float x = r.pos.x - 24.0f - rise + off; x < r.pos.x + fw; x += 24.0f)
                pen.line(eng::Vec2(x, r.pos.y + r.size.y), eng::Vec2(x + rise, r.pos.y), eng::Color(1.0f, 0.8f, 0.4f, 1.0f),
                         0.35f, 6.0f);
            dl->PopClipRect();
            pen.line(r.pos + eng::Vec2(fw, 0.0f), r.pos + eng::Vec2(fw, r.size.y), eng::Color(1.0f, 0.9f, 0.5f, 1.0f),
                     1.0f, 2.0f);
        }
        eng::Vec2 box = r.pos + eng::Vec2(8.0f, r.size.y * 0.5f - 8.0f);
        if (sel)
            pen.rect(box, eng::Vec2(16.0f), SELECT);
        else
            pen.frame(box, eng::Vec2(16.0f), look::TEXT, 0.8f);
        std::string text = u->title() + "   " + std::to_string(hud.left) + "/" + std::to_string(hud.total) + "   " +
                           status_text(hud);
        pen.text(r.pos + eng::Vec2(32.0f, r.size.y * 0.5f - 10.0f), 16.0f, text, look::Align::Left);
    }
    // The salvo and spread controls exist only on the rocket tab; the size test also covers a
    // layout without them.
    if (orders.tab == 0 && l.spread.size.x > 0.0f) {
        for (size_t i = 0; i < l.salvos.size(); ++i)
            pen.plate(l.salvos[i], int(i) == orders.salvo ? PLATE_HI : PLATE, eng::tr(artillery::SALVOS[i]), 16.0f);
        pen.rect(l.spread.pos, l.spread.size, PLATE, 1.0f, 6.0f);
        std::string st = orders.spread < 1.0f ? eng::tr("ART_SPREAD_EXACT")
                                              : eng::trf("ART_SPREAD_M", {int(std::lround(orders.spread))});
        pen.text(l.spread.pos + eng::Vec2(10.0f, 10.0f), 15.0f, st, look::Align::Left);
        pen.rect(l.bar.pos, l.bar.size, eng::Color(0.3f, 0.3f, 0.28f, 1.0f));
        // The filled part and the knob follow the same fraction that slide() sets: a spread of 50
        // out of 200 stands at a quarter of the bar.
        float f = std::clamp(orders.spread / MapOrders::SPREAD_MAX, 0.0f, 1.0f);
        pen.rect(l.bar.pos, eng::Vec2(l.bar.size.x * f, l.bar.size.y), SELECT);
        pen.disc(l.bar.pos + eng::Vec2(l.bar.size.x * f, l.bar.size.y * 0.5f), 10.0f, SELECT);
    }
}

// Paints from back to front, so the order of the steps decides what covers what. It changes no
// orders; it reads the world afresh and refreshes only the view size, in case the window was
// resized.
void MapScreen::draw() {
    if (!_open) return;
    World* w = World::of(this);
    auto* u = eng::Ui::of(tree());
    if (!w || !u) return;
    view.size = u->display_size() / ui;
    // Begins a window that the End() near the bottom closes, so an early return between the two
    // would leave it open.
    ImDrawList* dl = eng::Ui::begin_overlay("###map");
    Pen pen{dl, u, ui};
    const int side = Sides::player_side(this);
    // 1. Ground and picture.
    pen.rect(eng::Vec2(0.0f), view.size, SAND);
    if (auto tex = MapPicture::of(*w)) {
        eng::Ui::Image img = u->image(tex);
        // Projects two opposite corners of the world rectangle, so the picture pans and zooms
        // together with the marks. Until it has an image id, the sand colour shows alone.
        eng::Vec2 a = view.to_screen(eng::Vec2(MapPicture::X0, MapPicture::Z0));
        eng::Vec2 b = view.to_screen(eng::Vec2(MapPicture::X1, MapPicture::Z1));
        if (img.id) dl->AddImage(img.id, pen.p(a), pen.p(b), img.uv0, img.uv1);
    }
    // 2. Places.
    for (const Place& pl : PLACES) pen.text(view.to_screen(pl.at) - eng::Vec2(0.0f, 30.0f), 20.0f, eng::tr(pl.key));
    // 3. The reach of the selection.
    draw_reach(dl, *w);
    // 4. Vehicles.
    std::optional<eng::Vec3> me = player_pos();
    for (const MapMark& m : MapMarks::vehicles(w, vehicles, me, side, &orders)) {
        eng::Vec2 c = view.to_screen(m.at);
        switch (m.kind) {
        case MapMark::Kind::MissileTruck:
            pen.rect(c - eng::Vec2(17, 9), eng::Vec2(34, 18), m.rim);
            pen.rect(c - eng::Vec2(15, 7), eng::Vec2(30, 14), m.fill);
            pen.text(c - eng::Vec2(0, 8), 12.0f, m.label, look::Align::Center, DARK);
            if (m.selected) pen.frame(c - eng::Vec2(20, 12), eng::Vec2(40, 24), SELECT, 1.0f, 2.0f);
            break;
        case MapMark::Kind::RocketTruck:
            pen.rect(c - eng::Vec2(9), eng::Vec2(18), m.rim);
            pen.rect(c - eng::Vec2(7), eng::Vec2(14), m.fill);
            pen.text(c - eng::Vec2(0, 8), 13.0f, m.label, look::Align::Center, DARK);
            if (m.selected) pen.frame(c - eng::Vec2(12), eng::Vec2(24), SELECT, 1.0f, 2.0f);
            break;
        case MapMark::Kind::Tank: {
            eng::Vec2 f = dir_of(m.heading);
            quad(pen, c, f, 10.0f, 7.0f, m.rim);
            quad(pen, c, f, 8.0f, 5.0f, m.fill);
            // The barrel is 16 long against a half hull of 10, so it stays visible whichever way
            // the turret points.
            pen.line(c, c + dir_of(m.gun) * 16.0f, DARK, 1.0f, 3.0f);
            break;
        }
        default:
            pen.disc(c, 7.0f, m.rim);
            pen.disc(c, 5.0f, m.fill);
            break;
        }
    }
    // 6. The heavy missile's target.
    draw_missile_marks(dl, *w);
    // 8. Mates online.
    for (const MapMark& m : MapMarks::mates(w->net.get(), side)) {
        eng::Vec2 c = view.to_screen(m.at);
        pen.disc(c, 8.0f, m.rim);
        pen.disc(c, 6.0f, m.fill);
        pen.text(c - eng::Vec2(0.0f, 12.0f + 18.0f), 16.0f, look::plain_text(m.label, look::NICK_MAX));
    }
    // 9. The player.
    if (Player* p = w->player.get()) {
        float h = p->yaw;
        // In a seat the player's yaw is added to the vehicle's own plus half a turn, so the arrow
        // turns with the vehicle as well as with the view.
        if (eng::Node3D* v = p->seat_vehicle()) h = p->yaw + CameraRig::yaw_of(v->global_transform().basis) + PI;
        eng::Vec3 at = p->global_position();
        eng::Vec2 c = view.to_screen(eng::Vec2(at.x, at.z)), f = dir_of(h), s = side_of_dir(f);
        ImVec2 pts[4] = {pen.p(c + f * 16.0f), pen.p(c - f * 9.0f + s * 9.0f), pen.p(c - f * 4.0f),
                         pen.p(c - f * 9.0f - s * 9.0f)};
        ImU32 orange = look::col(eng::Color(1.0f, 0.55f, 0.1f, 1.0f));
        dl->AddPolyline(pts, 4, look::col(DARK), ImDrawFlags_Closed, 3.0f * ui);
        // The arrow is notched at the back and so not convex; splitting it along its middle gives
        // two triangles that fill correctly.
        dl->AddTriangleFilled(pts[0], pts[1], pts[2], orange);
        dl->AddTriangleFilled(pts[0], pts[2], pts[3], orange);
    }
    // 10. The mark.
    if (mark) {
        eng::Vec2 c = view.to_screen(*mark);
        // Shows the ground the salvo will scatter over, in metres times scale. Below 1 the spread
        // counts as exact, as in the panel's text, and gets no circle.
        if (orders.live_selection() > 0 && orders.spread >= 1.0f) {
            pen.disc(c, orders.spread * view.scale, MARK_RED, 0.12f);
            pen.ring(c, orders.spread * view.scale, MARK_RED, 0.9f, 2.0f);
        }
        pen.disc(c, 9.0f, MARK_RED);
        pen.disc(c, 4.0f, eng::Color(1.0f));
    }
    // 11. Bots.
    for (const MapMark& m : MapMarks::bots(w->bots.get(), me, side, view.scale > 0.6f)) {
        eng::Vec2 c = view.to_screen(m.at);
        switch (m.kind) {
        case MapMark::Kind::EnemyDown:
        case MapMark::Kind::Spotted: diamond(pen, c, m.fill, m.rim); break;
        default:
            pen.disc(c, 5.0f, m.rim);
            pen.disc(c, 4.0f, m.fill);
            if (!m.label.empty()) pen.text(c - eng::Vec2(0.0f, 20.0f), 12.0f, m.label);
            break;
        }
    }
    // The orders of the squad the panel shows: each soldier's points, a patrol closed.
    if (_squad_panel && _squad_panel->visible)
        if (BotOrders* bo = _squad_panel->orders()) {
            const eng::Variant& bots = bo->config().get("bots");
            for (Trooper* t : _squad_panel->side_bots()) {
                // A squad of -1 on the panel means no filter, so every soldier of the side passes.
                if (_squad_panel->squad != -1 && t->squad != _squad_panel->squad) continue;
                const eng::Variant& o = bots.get(std::to_string(t->number)).get("order");
                // Soldiers whose order carries no list of points have no route to draw.
                if (!o.get("p").is_array()) continue;
                std::vector<eng::Vec2> pts;
                for (const eng::Variant& q : o.get("p").as_array())
                    if (q.is_array() && q.as_array().size() >= 2)
                        pts.push_back(view.to_screen(eng::Vec2(float(q.as_array()[0].as_float()), float(q.as_array()[1].as_float()))));
                if (pts.empty()) continue;
                eng::Vec3 at = t->global_position();
                const eng::Color& c = MapMarks::SQUAD_COLORS[size_t(((t->squad % 7) + 7) % 7)];
                pen.dashed(view.to_screen(eng::Vec2(at.x, at.z)), pts.front(), c, 1.5f);
                for (size_t i = 0; i + 1 < pts.size(); ++i) pen.dashed(pts[i], pts[i + 1], c, 2.0f);
                // The closing leg is drawn only for patrols with more than two points; with two it
                // would lie on the line already there.
                if (pts.size() > 2 && o.get("t").as_int() == native::ORDER_PATROL) pen.dashed(pts.back(), pts.front(), c, 2.0f);
                for (eng::Vec2 q : pts) pen.disc(q, 4.0f, c);
            }
        }
    // 12. The order panel.
    draw_panel(dl, *w);
    // 13. Scale bar.
    int metres = view.scale < 0.2f ? 1000 : view.scale < 1.0f ? 200 : 50;
    // The length stands for a round number of metres: at a scale of 0.12 it is 1000 m and 120
    // long, at 0.5 it is 200 m and 100 long.
    pen.rect(eng::Vec2(24.0f, 24.0f), eng::Vec2(float(metres) * view.scale, 6.0f), DARK);
    pen.text(eng::Vec2(24.0f, 38.0f), 15.0f, eng::trf("MAP_SCALE", {metres}), look::Align::Left);
    // 14. Buttons.
    for (const Button& b : buttons())
        pen.plate(b.rect, b.id == ButtonId::Fire ? FIRE_PLATE : PLATE, b.label[0] >= 'A' && b.label[0] <= 'Z' ? eng::tr(b.label) : b.label,
                  24.0f);
    // 15. Hint.
    auto* a = InputActions::of(this);
    if (a && a->touch)
        pen.text(eng::Vec2(view.size.x * 0.5f, 8.0f), 15.0f, eng::tr("MAP_HINT_TOUCH"));
    else
        pen.text(eng::Vec2(view.size.x * 0.5f, view.size.y - 104.0f), 16.0f,
                 eng::tr(orders.target_mode ? "ART_TARGET_HINT" : "MAP_HINT"));
    // 16. Message.
    if (_message_t > 0.0 && !_message.empty())
        pen.text(eng::Vec2(view.size.x * 0.5f, 70.0f), 24.0f, _message, look::Align::Center, SELECT);
    ImGui::End();
    // Drawn after the overlay window has ended, with the frame time saved by _process().
    if (_squad_panel && _squad_panel->visible) _squad_panel->draw(*u, _last_delta);
}

}  // namespace game
