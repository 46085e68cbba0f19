/*
 * Turns a fire order for a set of bodies into shots by the launchers on them, across peers. order
 * fires the launchers owned here and packs those of other peers into one art_order message.
 * ArtOrderRecord::decode reads such a message, and receive_order keeps the launchers this peer
 * owns and calls order again for them. The result counts how the launchers fared.
 */
#include "game/combat/artillery.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/physics/physics_world.h"
#include "game/combat/damage.h"
#include "game/combat/missile_lock.h"
#include "game/combat/sides.h"
#include "game/combat/weapons.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace game {

bool Launcher::in_range(const eng::Vec3& point) const {
    eng::Node3D* b = body();
    if (!b) return false;
    eng::Vec3 p = b->global_position();
    // Distance over the ground only; a difference in height doesn't count. Both limits are
    // inclusive.
    float d = std::hypot(point.x - p.x, point.z - p.z);
    return d >= range_min() && d <= range_max();
}

namespace artillery {

int salvo_count(int salvo, int total, int left) {
    salvo = std::clamp(salvo, 0, 3);
    // The third is rounded up: a total of 40 gives 42 / 3 = 14, and with 5 left the result is 5.
    int n = salvo == 0 ? 1 : salvo == 1 ? 3 : salvo == 2 ? (total + 2) / 3 : total;
    return std::max(0, std::min(n, left));
}

std::vector<Launcher*> launchers(World& w, int side) {
    std::vector<Launcher*> out;
    auto* reg = w.find<Launchers>();
    if (!reg) return out;
    for (const auto& ref : reg->all) {
        Launcher* l = ref.get();
        if (!l || !l->body()) continue;
        // A negative side takes the launchers of every side.
        if (side >= 0 && Sides::side_of(l->body()) != side) continue;
        out.push_back(l);
    }
    return out;
}

Launcher* launcher_of(World& w, const eng::Node3D* body) {
    if (!body) return nullptr;
    for (Launcher* l : launchers(w))
        if (l->body() == body) return l;
    return nullptr;
}

eng::Vec3 ground_at(World& w, float x, float z) {
    eng::PhysicsWorld* phys = w.tree() ? eng::PhysicsWorld::of(w.tree()) : nullptr;
    if (phys && std::isfinite(x) && std::isfinite(z)) {
        // Looks straight down from 400 to -10. A miss, or an x or z that isn't finite, yields
        // height 0 with x and z as given.
        eng::RayHit hit = phys->ray_cast(eng::RayQuery(eng::Vec3(x, 400.0f, z), eng::Vec3(x, -10.0f, z), 1));
        if (hit) return hit.point;
    }
    return eng::Vec3(x, 0.0f, z);
}

FireOrderResult order(World& w, const std::vector<eng::Node3D*>& bodies, const eng::Vec3& target, int salvo,
                      int side, float spread) {
    FireOrderResult r;
    if (side < 0) side = Sides::player_side(&w.scene());
    NetLink* link = NetLink::online_of(&w.scene());
    eng::Variant::Array passed;
    for (eng::Node3D* b : bodies) {
        if (!b) continue;
        Launcher* l = launcher_of(w, b);
        if (!l) continue;
        if (Sides::side_of(b) != side) {
            ++r.other;
            continue;
        }
        // A launcher owned by another peer is only checked and listed here, so sent means passed
        // on, not fired.
        if (link && !link->owned(b)) {
            int eid = link->eid_of(b);
            if (eid > 0 && l->ready_to_fire() && l->in_range(target)) {
                passed.emplace_back(eid);
                ++r.sent;
                // The heavy missile's lock holds here from the order on, not from its launch.
                if (l->is_missile())
                    if (MissileLock* lock = MissileLock::of(&w.scene())) lock->hold();
            } else {
                ++r.out;
            }
            continue;
        }
        // Worked out per launcher, so a mixed group on salvo 2 fires a third of each one's own
        // total.
        int n = salvo_count(salvo, l->total(), l->rockets_left());
        if (l->order(target, n, spread))
            ++r.fired;
        else
            ++r.out;
    }
    if (link && !passed.empty()) {
        // Sends the salvo choice, not a count, so the owner works out the number from its own
        // launchers. The spread is rounded to a whole number, 12.6 to 13.
        link->queue_fx("art_order", eng::Variant(eng::Variant::Dict{
                                        {"e", eng::Variant(std::move(passed))},
                                        {"p", Weapons::v3a(target)},
                                        {"n", salvo},
                                        {"s", side},
                                        {"r", static_cast<int>(std::lround(spread))}}));
    }
    return r;
}

FireOrderResult receive_order(World& w, const ArtOrderRecord& rec, std::optional<int> sender_side) {
    // An unknown sender side is refused like a wrong one.
    if (!sender_side || *sender_side != rec.side) {
        eng::Log::warn("СЕТЬ: приказ артиллерии не за свою сторону, пропущен");
        return {};
    }
    NetLink* link = NetLink::online_of(&w.scene());
    std::vector<eng::Node3D*> bodies;
    for (int eid : rec.eids) {
        eng::Node3D* b = link ? link->node_of(eid) : nullptr;
        // Only what this peer simulates, and only the sender's side's launchers.
        if (!b || !link->owned(b) || !launcher_of(w, b) || Sides::side_of(b) != rec.side) continue;
        bodies.push_back(b);
    }
    if (bodies.empty()) return {};
    // The bodies left are owned here, so order fires them and doesn't send them on again.
    return order(w, bodies, rec.target, rec.salvo, rec.side, rec.spread);
}

}  // namespace artillery

// One bad id or coordinate discards the whole record, so a partly read order isn't carried out.
std::optional<ArtOrderRecord> ArtOrderRecord::decode(const eng::Variant& fx) {
    if (!fx.is_dict()) return std::nullopt;
    const eng::Variant& e = fx.get("e");
    const eng::Variant& p = fx.get("p");
    if (!e.is_array() || e.size() == 0 || e.size() > IDS_MAX || !p.is_array() || p.size() != 3) return std::nullopt;
    ArtOrderRecord r;
    for (const auto& id : e.as_array()) {
        if (!id.is_number()) return std::nullopt;
        const double v = id.as_float(0.0);
        // Written as a negated range so that NaN fails too. Fractions are cut off below: 7.9
        // becomes 7.
        if (!(v >= 1.0 && v <= 65535.0)) return std::nullopt;
        r.eids.push_back(int(v));
    }
    for (int i = 0; i < 3; ++i) {
        const eng::Variant& c = p.as_array()[size_t(i)];
        if (!c.is_number()) return std::nullopt;
        r.target[i] = float(c.as_float());
    }
    if (!Weapons::in_map(r.target)) return std::nullopt;
    const eng::Variant& n = fx.get("n");
    const eng::Variant& s = fx.get("s");
    if (!n.is_number() || !s.is_number() || !std::isfinite(n.as_float()) || !std::isfinite(s.as_float())) return std::nullopt;
    // A salvo out of range is clamped, 9 to 3, while a side out of range drops the record.
    r.salvo = int(std::clamp(n.as_float(), 0.0, 3.0));
    const double side = s.as_float();
    if (side < 0.0 || side > 15.0) return std::nullopt;
    r.side = int(side);
    const eng::Variant& rr = fx.get("r");
    // The spread is optional: missing or not finite, it becomes 0.
    const double spread = rr.is_number() ? rr.as_float(0.0) : 0.0;
    r.spread = std::isfinite(spread) ? float(std::clamp(spread, 0.0, double(SPREAD_MAX))) : 0.0f;
    return r;
}
}  // namespace game
