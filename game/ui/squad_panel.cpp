/*
 * Turns the panel's plain state into commands for the player's bots and lays that state out with
 * ImGui. An action works out its soldiers with acted_on(), hands them to BotOrders and, where the
 * shown data may have changed, calls refresh() to read it back. Orders that need a place go
 * through a small state machine: start_pick() arms it, point() feeds it and end_pick() disarms it.
 * Between actions draw() renews the cached squads and rows on a timer. Without BotOrders the
 * actions still change the panel's own state but send nothing.
 */
#include "game/ui/squad_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <imgui.h>

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/sides.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/ui/ui_look.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/vehicle_interface.h"
#include "native/bots/bot_brain.h"

namespace game {

SquadPanel::SquadPanel(World& w) : _world(w) {}

// Looked up anew on each call, so nothing here holds a stale pointer. It is null when the world
// has no bot manager and also when the manager has no orders object; callers test for it.
BotOrders* SquadPanel::orders() const {
    Bots* b = _world.bots.get();
    return b ? b->orders.get() : nullptr;
}

float SquadPanel::scale() const {
    const Settings* s = _world.settings();
    double v = s ? s->graphics.get(gfx::squad_ui) : 1.0;
    // The finite test has to come before the clamp: std::clamp hands NaN straight back, and it
    // would then reach every size in draw(). An infinite value also becomes 1.0, not UI_MAX.
    return std::clamp(float(std::isfinite(v) ? v : 1.0), UI_MIN, UI_MAX);
}

std::vector<Trooper*> SquadPanel::side_bots() const {
    Bots* b = _world.bots.get();
    if (!b) return {};
    // A player side outside 0 and 1 is pulled to the nearer of the two before the lookup.
    std::vector<Trooper*> list = b->of_side(std::clamp(Sides::player_side(&_world.scene()), 0, 1));
    // acted_on() promises ascending numbers and, when nothing is ticked, gets that order from this
    // sort alone.
    std::sort(list.begin(), list.end(), [](const Trooper* a, const Trooper* c) { return a->number < c->number; });
    return list;
}

// Ticks win over the shown squad completely: with squad 2 shown and soldiers 3 and 7 ticked, the
// result is {3, 7}, whatever their squads. Entries that were unticked stay in the map as false and
// do not count, so unticking the last soldier brings back the whole shown squad.
std::vector<int> SquadPanel::acted_on() const {
    std::vector<int> out;
    for (const auto& [n, on] : ticks)
        if (on) out.push_back(n);
    if (!out.empty()) return out;  // the map is ordered: ascending already
    for (const Trooper* t : side_bots())
        if (squad == -1 || t->squad == squad) out.push_back(t->number);
    return out;
}

// Dead is tested before down, so a soldier with both flags reads as dead, and the current order is
// named just for one who is neither.
std::string SquadPanel::row_text(const Trooper& t) const {
    std::string state;
    if (t.dead)
        state = eng::tr("SQ_DEAD");
    else if (t.down)
        state = eng::tr("SQ_DOWN");
    else {
        Bots* b = _world.bots.get();
        native::BotBrain* brain = b ? b->hive() : nullptr;
        // Without a brain, or with a negative id, the order falls back to 0 and the line shows the
        // first order name. The clamp below keeps an unexpected order inside the name table.
        int o = brain && t.id >= 0 ? brain->get_order(t.id) : 0;
        state = eng::tr(BotOrders::ORDER_NAMES[size_t(std::clamp(o, 0, 3))]);
    }
    const std::string role = eng::tr(BotOrders::ROLE_NAMES[size_t(std::clamp(t.role, 0, 3))]);
    // Another peer's soldier carries no hit points here: better none than a stale figure.
    if (t.net_puppet) return eng::strfmt("%s · %s · %s", {t.nick(), role, state});
    // Health below zero shows as 0, and the rest is rounded to the nearest whole number, so a
    // living soldier with 0.4 left also shows 0.
    return eng::strfmt("%s · %s · %s · %d", {t.nick(), role, state, int(std::lround(std::max(t.hp, 0.0f)))});
}

std::vector<SquadPanel::Row> SquadPanel::rows() const {
    std::vector<Row> out;
    for (const Trooper* t : side_bots()) {
        if (squad != -1 && t->squad != squad) continue;
        // find() is used because operator[] would add an entry for each soldier listed, and cannot
        // be called from a const method.
        auto it = ticks.find(t->number);
        out.push_back({t->number, row_text(*t), it != ticks.end() && it->second});
    }
    return out;
}

// The keys returned here have to match the ones icon_of() compares against. An unknown name
// becomes "Jeep", which icon_of() draws with its default shape.
std::string SquadPanel::class_key(const std::string& sub) {
    if (sub == "tank") return "Tank";
    if (sub == "aa_truck") return "AATruck";
    if (sub == "heli_transport") return "HeliTransport";
    if (sub == "heli_cargo") return "HeliCargo";
    if (sub == "heli_attack") return "HeliAttack";
    if (sub == "plane") return "CargoPlane";
    if (sub == "aa_gun") return "AAGun";
    return "Jeep";
}

// The index in the depot's spot list identifies a vehicle throughout: in vehicle_on, in the button
// ids and in the list sent to BotOrders. Spots skipped below therefore leave gaps and the others
// are not renumbered. With spot 1 empty, the buttons stand for spots 0 and 2, and their tips say 1
// and 3.
std::vector<SquadPanel::VehicleToggle> SquadPanel::vehicle_grid() const {
    std::vector<VehicleToggle> out;
    Depot* d = _world.depot.get();
    if (!d) return out;
    const int side = Sides::player_side(&_world.scene());
    for (size_t i = 0; i < d->spots.size(); ++i) {
        const DepotSpot& s = d->spots[i];
        eng::Node3D* v = s.current.get();
        // Bots never take the launcher trucks.
        if (!v || v->is_queued_for_deletion() || s.sub == "rocket_truck" || s.sub == "missile_truck") continue;
        if (Sides::side_of(v) != side) continue;
        VehicleToggle t;
        t.spot = int(i);
        t.key = class_key(s.sub);
        std::string title;
        if (VehicleInterface* vi = VehicleInterface::of(v)) title = vi->title();
        // The vehicle's own title is preferred; a translated name is built from the spot's type
        // when there is no interface or the title is empty.
        if (title.empty()) {
            std::string key = "VEH_JEEP";
            if (s.sub == "plane") key = "VEH_PLANE";
            else if (s.sub == "aa_gun") key = "VEH_AA_GUN";
            else if (s.sub.rfind("heli_", 0) == 0) {
                key = "VEH_";
                // "heli_cargo" gives "VEH_HELI_CARGO". The cast to unsigned char is needed because
                // toupper is undefined for negative char values.
                for (char c : s.sub) key += char(std::toupper(static_cast<unsigned char>(c)));
            }
            title = eng::tr(key);
        }
        t.tip = eng::strfmt("%s · %s %d", {title, eng::tr("SQ_SPOT"), int(i) + 1});
        auto it = vehicle_on.find(int(i));
        t.on = it != vehicle_on.end() && it->second;
        out.push_back(std::move(t));
    }
    return out;
}

// Squad 0 holds the soldiers without a squad and is left out; exclude() is the way there. The
// entry for a new squad is added unconditionally, so the list is never empty, and move_to_target()
// and draw() rely on that when they compute size() - 1.
std::vector<SquadPanel::Target> SquadPanel::targets() const {
    std::vector<Target> out;
    for (int s : _squads)
        if (s > 0) out.push_back({s, eng::trf("SQ_SQUAD", {s})});
    out.push_back({NEW_ID, eng::tr("SQ_NEW")});
    return out;
}

void SquadPanel::resize_by(float step) {
    Settings* s = _world.settings();
    if (!s) return;
    double now = s->graphics.get(gfx::squad_ui);
    // NaN would pass through both the rounding and the clamp below and end up in the settings.
    if (!std::isfinite(now)) now = 1.0;
    // Rounding to tenths stops the float step from leaving its error in the stored value: 1.0 plus
    // 0.2f is slightly above 1.2 and is stored as 1.2. A further step from 2.0 stays at 2.0.
    double v = std::clamp(std::round((now + step) * 10.0) / 10.0, double(UI_MIN), double(UI_MAX));
    s->set_value(gfx::squad_ui, v);
}

void SquadPanel::show_squad(int s) {
    squad = s;
    // Cleared before refresh(), which reads the vehicle state through acted_on(); old ticks would
    // otherwise decide it instead of the new squad.
    ticks.clear();
    refresh();
}

void SquadPanel::add_squad() {
    BotOrders* o = orders();
    if (!o) return;
    show_squad(o->new_squad());
}

void SquadPanel::tick(int number, bool on) { ticks[number] = on; }

// Nothing is sent yet. The soldiers are looked up when point() arrives, so ticks changed while
// picking still count. A route left from an earlier pick is dropped.
void SquadPanel::start_pick(int type) {
    picking = type;
    patrol.clear();
    hint = eng::tr(type == native::ORDER_PATROL ? "SQ_PICK_PATROL" : "SQ_PICK");
}

void SquadPanel::end_pick() {
    picking = -1;
    patrol.clear();
    hint.clear();
    refresh();
}

// Waiting needs no ground point, so it acts at once and also cancels a pick in progress. Orders
// are cleared first so that the refresh in end_pick() reads the new state.
void SquadPanel::wait() {
    if (BotOrders* o = orders()) o->clear_orders(acted_on());
    end_pick();
}

void SquadPanel::set_role(int role) {
    if (BotOrders* o = orders()) o->set_role(acted_on(), std::clamp(role, 0, 3));
    refresh();
}

// Sends the switch and the complete list of lit spots together, so each call replaces both. With
// vehicle_on holding 2 as true and 5 as false, the list sent is {2}.
void SquadPanel::set_allow(bool on) {
    allow = on;
    BotOrders* o = orders();
    if (!o) return;
    std::vector<int> spots;
    for (const auto& [i, lit] : vehicle_on)
        if (lit) spots.push_back(i);
    o->set_vehicles(acted_on(), allow, spots);
}

void SquadPanel::toggle_vehicle(int spot) {
    // operator[] creates a missing entry as false, so the first press on a spot lights it. The
    // call below then sends the list with the switch unchanged.
    vehicle_on[spot] = !vehicle_on[spot];
    set_allow(allow);
}

void SquadPanel::clear_vehicles() {
    vehicle_on.clear();
    if (BotOrders* o = orders()) o->clear_vehicles(acted_on());
    refresh();
}

void SquadPanel::move_to_target() {
    BotOrders* o = orders();
    if (!o) return;
    std::vector<Target> list = targets();
    // target is an index into a list that may have become shorter since it was chosen. An index
    // past the end lands on the last entry, which makes a new squad.
    int to = list[std::min(target, list.size() - 1)].id;
    // The soldiers are taken before a new squad changes what "shown" means.
    std::vector<int> who = acted_on();
    if (to == NEW_ID) to = o->new_squad();
    o->move_to_squad(who, to);
    show_squad(to);
}

void SquadPanel::exclude() {
    // The move to squad 0 has to come before the ticks are cleared, or it would apply to the whole
    // shown squad.
    if (BotOrders* o = orders()) o->move_to_squad(acted_on(), 0);
    ticks.clear();
    refresh();
}

// Ticks and the shown squad are ignored here: the orders of all the side's bots are cleared, and a
// pick in progress ends too.
void SquadPanel::clear_all() {
    std::vector<int> all;
    for (const Trooper* t : side_bots()) all.push_back(t->number);
    if (BotOrders* o = orders()) o->clear_orders(all);
    end_pick();
}

void SquadPanel::show_all() { show_squad(-1); }

// A patrol stays armed after a click so the route can grow, and each click sends the whole route
// again. A plain click at A gives {A}, a shift click at B gives {A, B}, and a plain click at C
// starts over with {C}. Move and guard take one point and end the pick.
void SquadPanel::point(eng::Vec2 w, bool shift) {
    if (picking < 0 || !std::isfinite(w.x) || !std::isfinite(w.y)) return;
    BotOrders* o = orders();
    if (picking == native::ORDER_PATROL) {
        if (!shift) patrol.clear();
        patrol.push_back(w);
        if (o) o->order(acted_on(), native::ORDER_PATROL, patrol, PATROL_R);
        hint = eng::trf("SQ_PATROL_N", {int(patrol.size())});
        return;
    }
    if (o) {
        if (picking == native::ORDER_MOVE) o->order(acted_on(), native::ORDER_MOVE, {w}, MOVE_R);
        else if (picking == native::ORDER_GUARD) o->order(acted_on(), native::ORDER_GUARD, {w}, GUARD_R);
    }
    end_pick();
}

// One soldier stands for the group in the vehicle section: with 4 and 9 acted on, the switch and
// toggles show what is stored for 4. Without soldiers or orders the switch is on and no vehicle is
// lit. The chosen target returns to the first entry.
void SquadPanel::refresh() {
    BotOrders* o = orders();
    _squads = o ? o->squads() : std::vector<int>{};
    _rows = rows();
    _refresh_t = REFRESH_S;
    std::vector<int> who = acted_on();
    vehicle_on.clear();
    allow = true;
    if (o && !who.empty()) {
        eng::Variant veh = o->vehicles_of(who.front());
        allow = veh.get("allow").as_bool(true);
        if (veh.get("list").is_array())
            for (const eng::Variant& i : veh.get("list").as_array())
                if (i.is_number()) vehicle_on[int(i.as_int())] = true;
    }
    target = 0;
}

// The position is already in host units, while _size is in panel units and needs just the panel's
// own scale: a width of 380 at scale 1.2 covers 456. The size comes from the last draw. A hidden
// panel gives an empty rectangle, which contains no point.
SquadPanel::Rect SquadPanel::hit_rect() const {
    if (!visible) return {};
    const float k = scale();
    return {pos, _size * k};
}

std::vector<SquadPanel::IconRect> SquadPanel::icon_of(const std::string& key) {
    std::vector<IconRect> r;
    const bool heli = key == "HeliTransport" || key == "HeliCargo" || key == "HeliAttack";
    if (key == "Tank") r = {{3, 8, 20, 9}, {8, 5, 9, 5}, {16, 6, 11, 2}};
    else if (key == "AATruck") r = {{2, 10, 24, 6}, {18, 6, 7, 5}, {6, 3, 2, 8}, {10, 3, 2, 8}};
    else if (heli) {
        r = {{1, 3, 26, 2}, {13, 4, 2, 4}, {8, 8, 12, 7}, {19, 10, 8, 2}, {8, 17, 12, 1}};
        // Index 2 is the fuselage in the list above, so this replacement depends on that order.
        if (key == "HeliAttack") r[2] = {9, 8, 10, 5};
    } else if (key == "CargoPlane") r = {{2, 9, 24, 4}, {10, 4, 5, 14}, {22, 6, 3, 10}};
    else r = {{3, 9, 22, 6}, {9, 5, 10, 5}};
    // Wheels are appended last so that they are painted over the body.
    if (!heli && key != "CargoPlane") {
        r.push_back({6, 15, 4, 4, true});
        r.push_back({20, 15, 4, 4, true});
    }
    return r;
}

// Drawing.

namespace {

const ImVec4 AMBER_TEXT{1.0f, 0.78f, 0.35f, 1.0f};
const ImVec4 PRESSED{0.55f, 0.38f, 0.16f, 1.0f};

bool toggle_button(const char* label, bool on, ImVec2 size = ImVec2(0, 0)) {
    // The flag is a local copy, so push and pop stay balanced even if the press changes the state
    // it came from.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, PRESSED);
    bool hit = ImGui::Button(label, size);
    if (on) ImGui::PopStyleColor();
    return hit;
}

void tooltip(const std::string& s) {
    // The test refers to the item submitted last, so call this directly after the widget. The "%s"
    // keeps percent signs in the text from being read as formats.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.c_str());
}

// A vehicle's icon drawn over an invisible button; the button's press is returned.
bool icon_button(const char* id, const std::string& key, bool on, float k) {
    // The 28 x 20 image plus a margin of one unit on each side, which is the 1.0f added to the
    // rectangles below.
    const ImVec2 size(30.0f * k, 22.0f * k);
    // Read before the button is submitted, because that moves the cursor on.
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool hit = ImGui::InvisibleButton(id, size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                      on ? ImGui::GetColorU32(PRESSED) : ImGui::GetColorU32(ImGuiCol_Button), 3.0f * k);
    const ImU32 sand = look::col(eng::Color(0.86f, 0.78f, 0.6f, 1.0f)), wheel = look::col(eng::Color(0.25f, 0.25f, 0.25f, 1.0f));
    for (const SquadPanel::IconRect& r : SquadPanel::icon_of(key)) {
        ImVec2 a(at.x + (1.0f + r.x) * k, at.y + (1.0f + r.y) * k);
        dl->AddRectFilled(a, ImVec2(a.x + r.w * k, a.y + r.h * k), r.wheel ? wheel : sand);
    }
    return hit;
}

}  // namespace

void SquadPanel::draw(eng::Ui& ui, double delta) {
    if (!visible) return;
    _refresh_t -= delta;
    // Renews just the squads and rows. A full refresh() here would reset the chosen target and the
    // vehicle section each second while the player is using them.
    if (_refresh_t <= 0.0) {
        _squads = orders() ? orders()->squads() : std::vector<int>{};
        _rows = rows();
        _refresh_t = REFRESH_S;
    }
    // Pixels per panel unit: a host scale of 1.5 and an own scale of 1.2 give 1.8. The floor keeps
    // the later division by k away from zero.
    const float own = scale(), k = std::max(host_scale, 0.01f) * own;
    eng::UiScaled scaled(ui, k, 16.0f);
    ImGui::SetNextWindowPos(ImVec2(pos.x * host_scale, pos.y * host_scale), ImGuiCond_Always);
    // The room below the panel, in its own units; the contents scroll beyond it.
    const eng::Vec2 win = ui.display_size();
    // With a window height of 1080, host scale 1.5 and the panel at y 70, 720 - 70 - 16 leaves 634
    // host units. At own scale 2 that is 317, less 20 gives 297 panel units. The floor of 120
    // keeps a low panel usable.
    const float room = std::max((win.y / std::max(host_scale, 0.01f) - pos.y - 16.0f) / own - 20.0f, 120.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(MIN_W * k, 0.0f), ImVec2(1e6f, room * k));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.05f, 0.055f, 0.06f, 0.86f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f * k);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f * k, 10.0f * k));
    eng::Ui::begin_window("###squad_panel", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                                ImGuiWindowFlags_AlwaysAutoResize |
                                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                                ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    const float w = 360.0f * k;

    ImGui::TextUnformatted(eng::tr("SQ_TITLE").c_str());
    ImGui::SameLine(w - 70.0f * k);
    if (ImGui::SmallButton("A\xE2\x88\x92")) resize_by(-UI_STEP);
    tooltip(eng::tr("SQ_SMALLER"));
    ImGui::SameLine();
    if (ImGui::SmallButton("A+")) resize_by(UI_STEP);
    tooltip(eng::tr("SQ_BIGGER"));

    for (int s : _squads) {
        std::string label = (s == 0 ? eng::tr("SQ_NONE") : std::to_string(s)) + "##sq" + std::to_string(s);
        if (toggle_button(label.c_str(), s == squad)) show_squad(s);
        ImGui::SameLine();
    }
    if (ImGui::Button("+##sqnew")) add_squad();
    tooltip(eng::tr("SQ_NEW"));

    ImGui::BeginChild("##sq_rows", ImVec2(w, 150.0f * k), true);
    for (const Row& r : _rows) {
        // Reads the live map, since the row's own flag may be up to a refresh old. count() comes
        // first so that drawing adds no entries.
        bool on = ticks.count(r.number) && ticks[r.number];
        std::string id = "##tick" + std::to_string(r.number);
        if (ImGui::Checkbox(id.c_str(), &on)) tick(r.number, on);
        ImGui::SameLine();
        ImGui::PushFont(ui.font(eng::UiFont::Regular, 13.0f * k));
        ImGui::TextUnformatted(r.text.c_str());
        ImGui::PopFont();
    }
    ImGui::EndChild();

    ImGui::TextUnformatted(eng::tr("SQ_ORDER").c_str());
    // Two of these take 352 of the 360 units and leave 8 for the gap between them.
    const ImVec2 half(w * 0.5f - 4.0f * k, 0.0f);
    const int kinds[4] = {native::ORDER_MOVE, native::ORDER_GUARD, native::ORDER_PATROL, native::ORDER_WAIT};
    for (int i = 0; i < 4; ++i) {
        if (i % 2) ImGui::SameLine();
        // The fourth kind, waiting, acts at once and is never pending, hence the test on i.
        if (toggle_button(eng::tr(BotOrders::ORDER_NAMES[size_t(kinds[i])]).c_str(), picking == kinds[i] && i < 3, half)) {
            if (kinds[i] == native::ORDER_WAIT) wait();
            else start_pick(kinds[i]);
        }
    }
    if (!hint.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, AMBER_TEXT);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextUnformatted(hint.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }

    ImGui::TextUnformatted(eng::tr("SQ_ROLE").c_str());
    for (int r = 0; r < 4; ++r) {
        if (r % 2) ImGui::SameLine();
        // The suffix keeps the button ids distinct even if two translated names are the same.
        std::string label = eng::tr(BotOrders::ROLE_NAMES[size_t(r)]) + "##role" + std::to_string(r);
        if (ImGui::Button(label.c_str(), half)) set_role(r);
    }

    ImGui::TextUnformatted(eng::tr("SQ_VEHICLES").c_str());
    bool on = allow;
    if (ImGui::Checkbox(eng::tr("SQ_VEH_ALLOW").c_str(), &on)) set_allow(on);
    int n = 0;
    // The grid is a fresh list, so a press may change vehicle_on while the loop runs.
    for (const VehicleToggle& v : vehicle_grid()) {
        if (n % 8) ImGui::SameLine();
        std::string id = "##veh" + std::to_string(v.spot);
        if (icon_button(id.c_str(), v.key, v.on, k)) toggle_vehicle(v.spot);
        tooltip(v.tip);
        ++n;
    }
    if (ImGui::Button(eng::tr("SQ_VEH_CLEAR").c_str())) clear_vehicles();

    ImGui::TextUnformatted(eng::tr("SQ_GROUP").c_str());
    std::vector<Target> list = targets();
    // The timer above may have shortened the squad list, so the index is brought back into range
    // before it is used.
    target = std::min(target, list.size() - 1);
    ImGui::SetNextItemWidth(120.0f * k);
    if (ImGui::BeginCombo("##sq_target", list[target].label.c_str())) {
        for (size_t i = 0; i < list.size(); ++i)
            if (ImGui::Selectable((list[i].label + "##t" + std::to_string(i)).c_str(), i == target)) target = i;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(eng::tr("SQ_MOVE_TO").c_str())) move_to_target();
    ImGui::SameLine();
    if (ImGui::Button(eng::tr("SQ_EXCLUDE").c_str())) exclude();

    if (ImGui::Button(eng::tr("SQ_CLEAR_ALL").c_str(), half)) clear_all();
    ImGui::SameLine();
    if (toggle_button(eng::tr("SQ_ALL").c_str(), squad == -1, half)) show_all();

    ImVec2 sz = ImGui::GetWindowSize();
    // Back to panel units for hit_rect(): 684 pixels at k 1.8 are stored as 380.
    _size = eng::Vec2(sz.x, sz.y) / k;
    ImGui::End();
}

}  // namespace game
