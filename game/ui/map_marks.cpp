/*
 * Turns vehicles, soldiers and remote players into flat lists of MapMark records, which the map
 * screen draws in the order given. The vehicle and bot builders first gather the positions that
 * count as own eyes, then let foreign things through only near one of them or, for living enemies
 * on foot, from the bots' own list of spotted points. The builders keep nothing between calls, so
 * each list reflects the nodes as they stand at that moment. Side colours come from Sides, with
 * separate dead colours for wrecks and the fallen.
 */
#include "game/ui/map_marks.h"

#include <cmath>

#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery.h"
#include "game/combat/damage.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/core/world.h"
#include "game/net/net_player.h"
#include "game/net/net_world.h"
#include "game/ui/map_orders.h"
#include "game/vehicles/tank.h"

namespace game {

// The map screen uses the same table for the order lines of a squad, so soldiers and their routes
// share a colour.
const std::array<eng::Color, 7> MapMarks::SQUAD_COLORS{
    eng::Color(0.75f, 0.75f, 0.7f, 1.0f), eng::Color(0.45f, 0.75f, 1.0f, 1.0f), eng::Color(0.5f, 0.95f, 0.55f, 1.0f),
    eng::Color(1.0f, 0.85f, 0.35f, 1.0f), eng::Color(0.95f, 0.55f, 0.95f, 1.0f), eng::Color(0.4f, 0.95f, 0.95f, 1.0f),
    eng::Color(1.0f, 0.6f, 0.4f, 1.0f)};

namespace {

const eng::Color DARK{0.05f, 0.06f, 0.08f, 1.0f};
const eng::Color SPOT_RED{0.95f, 0.15f, 0.12f, 1.0f};

eng::Vec2 xz(const eng::Vec3& p) { return eng::Vec2(p.x, p.z); }

// Compares squared distances to avoid a root. The limit is inclusive and height counts too; with
// no eyes the answer is false, so nothing foreign shows.
bool near_any(const eng::Vec3& p, const std::vector<eng::Vec3>& eyes, float range) {
    const float r2 = range * range;
    for (const eng::Vec3& e : eyes) {
        eng::Vec3 d = p - e;
        if (glm::dot(d, d) <= r2) return true;
    }
    return false;
}

}  // namespace

// Inverse of the arrow direction (-sin h, -cos h): a forward of (1, 0, 0) gives atan2(-1, 0),
// about -1.57, and that heading points back along +x.
float MapMarks::heading_of(const eng::Node3D& n) {
    eng::Vec3 f = -n.global_transform().basis[2];
    // A body pointing straight up or down has no ground direction, so it gets 0 instead of an
    // angle made from rounding noise.
    if (std::abs(f.x) < 1e-6f && std::abs(f.z) < 1e-6f) return 0.0f;
    return std::atan2(-f.x, -f.z);
}

std::vector<MapMark> MapMarks::vehicles(World* w, const std::vector<eng::NodeRef<eng::Node3D>>& list,
                                        std::optional<eng::Vec3> player, int side, const MapOrders* orders) {
    std::vector<MapMark> out;
    std::vector<eng::Vec3> eyes;
    if (player) eyes.push_back(*player);
    // This pass must finish before marks are made, since an own vehicle late in the list may
    // reveal a foreign one earlier in it. Own wrecks count as eyes too.
    for (const auto& ref : list)
        if (eng::Node3D* v = ref.get(); v && Sides::side_of(v) == side) eyes.push_back(v->global_position());
    for (const auto& ref : list) {
        eng::Node3D* v = ref.get();
        if (!v) continue;
        int vs = Sides::side_of(v);
        eng::Vec3 at = v->global_position();
        if (vs != side && !near_any(at, eyes, SPOT_RANGE)) continue;
        MapMark m;
        m.at = xz(at);
        m.heading = heading_of(*v);
        m.wreck = Damage::wrecked(v);
        // A vehicle with a negative side borrows the asking side's colours, but it still has to
        // pass the range test above like a foreign one.
        int colour_side = vs >= 0 ? vs : side;
        m.fill = m.wreck ? Sides::dead_color(colour_side) : Sides::color(colour_side);
        m.rim = m.wreck ? Sides::RIM_DEAD : DARK;
        // Without a world no launcher is looked up, so a truck then falls through to the plain
        // vehicle kind.
        Launcher* l = w ? artillery::launcher_of(*w, v) : nullptr;
        if (l && l->is_missile()) {
            m.kind = MapMark::Kind::MissileTruck;
            m.label = eng::tr("MSL_SHORT");
        } else if (l) {
            m.kind = MapMark::Kind::RocketTruck;
            m.label = std::to_string(l->number());
        } else if (auto* t = dynamic_cast<Tank*>(v)) {
            m.kind = MapMark::Kind::Tank;
            eng::Node3D* turret = t->turret();
            // With no turret the gun line follows the hull.
            m.gun = turret ? heading_of(*turret) : m.heading;
        }
        m.selected = l && orders && orders->selected(v);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MapMark> MapMarks::bots(const Bots* bots, std::optional<eng::Vec3> player, int side, bool labels) {
    std::vector<MapMark> out;
    if (!bots) return out;
    std::vector<Trooper*> own = bots->of_side(side);
    std::vector<eng::Vec3> eyes;
    if (player) eyes.push_back(*player);
    // Only living soldiers see; a fallen one no longer reveals enemies around it. Vehicles are not
    // among the eyes here.
    for (Trooper* t : own)
        if (t && t->alive()) eyes.push_back(t->global_position());
    for (Trooper* t : own) {
        if (!t) continue;
        MapMark m;
        m.at = xz(t->global_position());
        if (!t->alive()) {
            m.kind = MapMark::Kind::BotDown;
            m.fill = Sides::dead_color(side);
            m.rim = Sides::RIM_DEAD;
        } else {
            m.kind = MapMark::Kind::Bot;
            // The second modulo keeps negative squads in range: -1 % 7 is -1, plus 7 is 6, so
            // index 6 is used.
            m.fill = SQUAD_COLORS[size_t(((t->squad % 7) + 7) % 7)];
            m.rim = DARK;
            if (labels) m.label = eng::strfmt("%d-%d", {t->squad, t->number});
        }
        out.push_back(std::move(m));
    }
    for (int other = 0; other < Bots::SIDES; ++other) {
        if (other == side) continue;
        for (Trooper* t : bots->of_side(other)) {
            // Living enemies are left out here and appear only through the spotted points below.
            if (!t || t->alive()) continue;
            eng::Vec3 at = t->global_position();
            if (!near_any(at, eyes, EYE_DEAD)) continue;
            MapMark m;
            m.kind = MapMark::Kind::EnemyDown;
            m.at = xz(at);
            m.fill = Sides::dead_color(other);
            m.rim = Sides::RIM_DEAD;
            out.push_back(std::move(m));
        }
    }
    for (const eng::Vec3& p : bots->spotted(side)) {
        // A position that is not finite would spoil the screen coordinates worked out from it.
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
        MapMark m;
        m.kind = MapMark::Kind::Spotted;
        m.at = xz(p);
        m.fill = SPOT_RED;
        m.rim = DARK;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MapMark> MapMarks::mates(const NetWorld* net, int side) {
    std::vector<MapMark> out;
    if (!net || !net->online()) return out;
    for (NetPlayer* p : net->remote_players()) {
        if (!p || p->side != side || !p->is_visible_in_tree()) continue;
        MapMark m;
        m.kind = p->dead ? MapMark::Kind::MateDead : MapMark::Kind::Mate;
        m.at = xz(p->global_position());
        m.fill = p->dead ? Sides::dead_color(side) : eng::Color(0.55f, 0.8f, 1.0f, 1.0f);
        m.rim = p->dead ? Sides::RIM_DEAD : eng::Color(0.05f, 0.15f, 0.45f, 1.0f);
        m.label = p->nick;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace game
