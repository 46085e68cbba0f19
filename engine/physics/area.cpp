/*
 * Compares the ids overlapping the area now with those of the previous tick and emits exits first,
 * then entries. The stored list is replaced before signals go out, so handlers that query the area
 * see the new state. Ids are kept rather than pointers, so a body freed in between is simply not
 * found.
 */
#include "engine/physics/area.h"

#include <algorithm>

#include "engine/physics/bullet_internal.h"

namespace eng {

using namespace physics_detail;

Area::Area(std::string name) : CollisionObject(std::move(name), Kind::Area) {}

void Area::set_monitoring(bool on) {
    if (_monitoring == on) return;
    _monitoring = on;
    if (!on) {
        // update_overlaps does nothing once monitoring is off, so the exits are sent here.
        auto gone = std::move(_d->overlaps);
        _d->overlaps.clear();
        for (uint64_t id : gone) body_exited.emit(id);
    }
}

std::vector<CollisionObject*> Area::overlapping_bodies() const {
    std::vector<CollisionObject*> out;
    for (uint64_t id : _d->overlaps)
        if (auto* o = dynamic_cast<CollisionObject*>(Node::from_instance_id(id))) out.push_back(o);
    return out;
}

bool Area::overlaps(const CollisionObject* body) const {
    return body && std::find(_d->overlaps.begin(), _d->overlaps.end(), body->instance_id()) != _d->overlaps.end();
}

void Area::update_overlaps() {
    if (!_monitoring || !_world) return;
    WorldQueryFilter f;
    f.mask = _mask;
    f.layer = _layer;
    f.self = instance_id();
    auto hits = _world->impl()->contacts(_d->object.get(), f, 0.0f, 1 << 20);
    std::vector<uint64_t> now;
    now.reserve(hits.size());
    // A depth of 0, mere touching, counts as an overlap.
    for (auto& h : hits)
        if (h.depth >= 0) now.push_back(h.collider_id);
    std::vector<uint64_t> before = std::move(_d->overlaps);
    _d->overlaps = now;
    // Copied because a handler may delete the area; after that only locals may be used, no
    // members.
    uint64_t self = instance_id();
    for (uint64_t id : before)
        if (std::find(now.begin(), now.end(), id) == now.end()) {
            body_exited.emit(id);
            if (!Node::from_instance_id(self)) return;  // a handler freed the area
        }
    for (uint64_t id : now)
        if (std::find(before.begin(), before.end(), id) == before.end())
            if (auto* o = dynamic_cast<CollisionObject*>(Node::from_instance_id(id))) {
                body_entered.emit(o);
                if (!Node::from_instance_id(self)) return;
            }
}

void Area::_leaving_world() {
    // Bodies still inside are reported as exited now, since the cleared list gives later ticks
    // nothing to compare with.
    auto gone = std::move(_d->overlaps);
    _d->overlaps.clear();
    for (uint64_t id : gone) body_exited.emit(id);
}

}  // namespace eng
