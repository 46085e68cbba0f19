#pragma once
// A region that reports the bodies overlapping it (no collision response). Overlaps follow
// the collision rule with the area's own layer and mask; they are found once per tick.
#include <vector>

#include "engine/core/signal.h"
#include "engine/physics/collision_object.h"

namespace eng {

class Area : public CollisionObject {
public:
    explicit Area(std::string name = {});

    bool monitoring() const { return _monitoring; }
    void set_monitoring(bool on);

    // The bodies overlapping at the last tick (valid for this tick only).
    std::vector<CollisionObject*> overlapping_bodies() const;
    bool overlaps(const CollisionObject* body) const;

    Signal<CollisionObject*> body_entered;
    Signal<uint64_t> body_exited;  // the instance id: the body may be gone already

    // Run by the world after each step.
    void update_overlaps();

protected:
    void _leaving_world() override;

private:
    bool _monitoring = true;
};

}  // namespace eng
