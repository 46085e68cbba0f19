/*
 * Keeps the state of the order panel (tab, selection, salvo, spread, target mode) and turns taps
 * and map points into artillery orders. Drawing, tapping and sliding all rebuild the same layout
 * from the current list of units, so what is drawn and what is hit agree. The selection holds node
 * references that can go stale, so code that counts or edits it prunes first or checks validity.
 * Firing passes the whole selection on in one order and, if nothing was fired or sent, works out a
 * reason from the first selected launchers.
 */
#include "game/ui/map_orders.h"

#include <algorithm>
#include <cmath>

#include "engine/io/translation.h"
#include "game/combat/artillery.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/core/world.h"

namespace game {

// Depends only on the unit count, the tab, the squads flag and target mode. Controls that are
// absent keep a zero size, which Rect::contains rejects, so callers can test them without asking
// whether they exist.
MapOrders::Layout MapOrders::layout(size_t units) const {
    Layout l;
    const int tabs = tab_count();
    const bool rows_shown = !target_mode;
    if (!target_mode) {
        // The tabs share the panel width with gaps of 6: two tabs are (360 - 6) / 2 = 177 wide,
        // three are 116.
        float w = (PANEL_W - 6.0f * float(tabs - 1)) / float(tabs);
        for (int i = 0; i < tabs; ++i) l.tabs.push_back({eng::Vec2(M + float(i) * (w + 6.0f), PANEL_Y - 78.0f), eng::Vec2(w, 32.0f)});
    }
    // With no units only the tabs remain; the panel rect stays empty, so taps there reach the map.
    if (units == 0) return l;
    if (!target_mode) {
        l.all = {eng::Vec2(M + PANEL_W - 110.0f, PANEL_Y - 34.0f), eng::Vec2(110.0f, 28.0f)};
        for (size_t i = 0; i < units; ++i)
            l.rows.push_back({eng::Vec2(M, PANEL_Y + float(i) * ROW_H), eng::Vec2(PANEL_W, ROW_H - 4.0f)});
    }
    const float rows = rows_shown ? float(units) : 0.0f;
    if (tab == 0) {
        // The salvo row sits under the last unit row: three rows give 164 + 3 * 38 + 6 = 284. In
        // target mode there are no rows and it starts at PANEL_Y.
        float y = rows_shown ? PANEL_Y + rows * ROW_H + 6.0f : PANEL_Y;
        float b = (PANEL_W - 18.0f) / 4.0f;
        for (int i = 0; i < 4; ++i) l.salvos[size_t(i)] = {eng::Vec2(M + float(i) * (b + 6.0f), y), eng::Vec2(b, 40.0f)};
        l.spread = {eng::Vec2(M, y + 48.0f), eng::Vec2(PANEL_W, 40.0f)};
        l.bar = {l.spread.pos + eng::Vec2(150.0f, 17.0f), eng::Vec2(l.spread.size.x - 166.0f, 6.0f)};
    }
    float top = target_mode ? PANEL_Y - 48.0f : PANEL_Y - 86.0f;
    // Three units on tab 0 give 86 + 114 + 6 + 98 = 304, so the panel runs from 78 to 382, 10
    // below the end of the spread control at 372.
    float h = (PANEL_Y - top) + rows * ROW_H + 6.0f + (tab == 0 ? 98.0f : 10.0f);
    l.panel = {eng::Vec2(10.0f, top), eng::Vec2(PANEL_W + 16.0f, h)};
    return l;
}

std::vector<Launcher*> MapOrders::units(World& w) const {
    std::vector<Launcher*> out;
    if (target_mode) {
        for (const auto& ref : selection)
            if (Launcher* l = artillery::launcher_of(w, ref.get())) out.push_back(l);
        return out;
    }
    if (tab == TAB_SQUADS) return out;
    for (Launcher* l : artillery::launchers(w, Sides::player_side(&w.scene())))
        if (l->is_missile() == (tab == 1)) out.push_back(l);
    // Stable, so launchers with equal numbers keep their order from one frame to the next as long
    // as the source order holds.
    std::stable_sort(out.begin(), out.end(), [](Launcher* a, Launcher* b) { return a->number() < b->number(); });
    return out;
}

bool MapOrders::selected(const eng::Node3D* body) const {
    if (!body) return false;
    return std::any_of(selection.begin(), selection.end(), [body](const auto& r) { return r.get() == body; });
}

// Removes the body if it is selected, else appends it, so the first entry stays the earliest
// selected. That order matters to refusal(), which speaks for the first truck.
void MapOrders::toggle(eng::Node3D* body) {
    if (!body) return;
    prune();
    auto it = std::find_if(selection.begin(), selection.end(), [body](const auto& r) { return r.get() == body; });
    if (it != selection.end())
        selection.erase(it);
    else
        selection.emplace_back(body);
}

void MapOrders::prune() {
    std::erase_if(selection, [](const auto& r) { return !r.valid(); });
}

size_t MapOrders::live_selection() const {
    return size_t(std::count_if(selection.begin(), selection.end(), [](const auto& r) { return r.valid(); }));
}

// Tests the controls in turn and stops at the first hit. The list and the layout come from the
// same call, so row i belongs to list[i].
bool MapOrders::tap(World& w, eng::Vec2 p) {
    std::vector<Launcher*> list = units(w);
    Layout l = layout(list.size());
    for (size_t i = 0; i < l.tabs.size(); ++i) {
        if (!l.tabs[i].contains(p)) continue;
        // Tapping the current tab keeps the selection; only a real change of tab clears it.
        if (int(i) != tab) {
            tab = int(i);
            selection.clear();
        }
        return true;
    }
    if (l.all.contains(p)) {
        // Membership, not counts: a freed truck or one from target mode must not fool it.
        prune();
        bool all = std::all_of(list.begin(), list.end(), [this](Launcher* u) { return selected(u->body()); });
        if (all) {
            // Takes out just the listed trucks, leaving other selected bodies alone.
            std::erase_if(selection, [&list](const auto& r) {
                return std::any_of(list.begin(), list.end(), [&r](Launcher* u) { return u->body() == r.get(); });
            });
        } else {
            for (Launcher* u : list)
                if (!selected(u->body())) selection.emplace_back(u->body());
        }
        return true;
    }
    for (size_t i = 0; i < l.rows.size() && i < list.size(); ++i)
        if (l.rows[i].contains(p)) {
            toggle(list[i]->body());
            return true;
        }
    for (size_t i = 0; i < l.salvos.size(); ++i)
        if (l.salvos[i].contains(p)) {
            salvo = int(i);
            // The choice goes to the selected launchers at once and is also kept for the next
            // fire().
            for (const auto& r : selection)
                if (Launcher* u = artillery::launcher_of(w, r.get())) u->set_salvo_index(salvo);
            return true;
        }
    // The spread control acts by sliding; a tap on it does nothing more.
    return l.spread.contains(p);
}

bool MapOrders::on_spread(World& w, eng::Vec2 p) const {
    return layout(units(w).size()).spread.contains(p);
}

void MapOrders::slide(World& w, float x) {
    Rect bar = layout(units(w).size()).bar;
    // The bar has no width on other tabs or without units, and the division below needs one.
    if (bar.size.x <= 0.0f || !std::isfinite(x)) return;
    float f = std::clamp((x - bar.pos.x) / bar.size.x, 0.0f, 1.0f);
    // Snaps to whole steps: f = 0.33 gives 66 m, 6.6 steps, rounded to 7, so 70 m.
    spread = std::round(f * SPREAD_MAX / SPREAD_STEP) * SPREAD_STEP;
}

MapOrders::Fired MapOrders::fire(World& w, eng::Vec2 xz) {
    // Must come before the bodies are gathered: it keeps null pointers out of the order and makes
    // the total in the message count live trucks only.
    prune();
    Fired out;
    if (!std::isfinite(xz.x) || !std::isfinite(xz.y)) {
        out.message = refusal(w);
        return out;
    }
    std::vector<eng::Node3D*> bodies;
    for (const auto& r : selection) bodies.push_back(r.get());
    eng::Vec3 ground = artillery::ground_at(w, xz.x, xz.y);
    FireOrderResult r = artillery::order(w, bodies, ground, salvo, Sides::player_side(&w.scene()), spread);
    // A launcher another peer simulates counts as fired once its order is passed on.
    if (r.fired + r.sent > 0) {
        // One launcher firing is enough for success; with three selected and one refusing, the
        // message reports 2 of 3.
        out.ok = true;
        out.message = eng::trf("ART_ORDER", {r.fired + r.sent, int(bodies.size())});
        return out;
    }
    out.message = refusal(w);
    return out;
}

// Checks in order: no missile launcher selected, the missile lock, an empty first launcher, and
// last the range.
std::string MapOrders::refusal(World& w) const {
    Launcher* first = nullptr;
    bool missile = false, first_seen = false;
    for (const auto& r : selection) {
        if (!r.valid()) continue;
        Launcher* l = artillery::launcher_of(w, r.get());
        if (l && l->is_missile()) missile = true;
        // Only the first live truck is taken, even if it has no launcher; first then stays null
        // and the range falls back to the missile constants.
        if (!first_seen) first = l;
        first_seen = true;
    }
    if (!missile) return eng::tr("ART_OUT_OF_RANGE");
    Launcher* lock = nullptr;
    for (const auto& r : selection)
        if (Launcher* l = artillery::launcher_of(w, r.get()); l && l->is_missile()) {
            lock = l;
            break;
        }
    double left = lock ? lock->lock_left() : 0.0;
    // An endless lock has no seconds to show, and converting infinity to int would be undefined.
    if (std::isinf(left) && left > 0) return eng::tr("MSL_LOCK_FLY");
    if (left > 0.0) return eng::trf("MSL_LOCK", {int(std::ceil(left))});
    if (first && first->rockets_left() <= 0) return eng::tr("MSL_EMPTY_RELOAD");
    int lo = first ? int(std::lround(first->range_min())) : int(MISSILE_MIN);
    int hi = first ? int(std::lround(first->range_max())) : int(MISSILE_MAX);
    return eng::trf("ART_OUT_OF_RANGE_N", {lo, hi});
}

std::string MapOrders::status_text(const LauncherHud& hud) {
    std::string s = eng::tr(hud.status);
    // A negative or non-finite reload adds nothing. Seconds round up, so 12.3 reads as 13.
    if (hud.reload >= 0.0f && std::isfinite(hud.reload)) s += "  " + eng::trf("ART_RELOAD", {int(std::ceil(hud.reload))});
    return s;
}

}  // namespace game
