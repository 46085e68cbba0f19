/*
 * Decides whether a body heavy enough to matter lies over given box shapes of a carrier, by
 * running one overlap query per box and stopping at the first hit that counts.
 */
#include "game/vehicles/ramp_guard.h"

#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

namespace game {

bool RampGuard::blocked(const eng::CollisionObject& carrier, const std::vector<int>& shapes) {
    const eng::PhysicsWorld* pw = carrier.world();
    // A carrier outside a physics world cannot be tested, so nothing blocks it.
    if (!pw) return false;
    const eng::Transform body = carrier.global_transform().orthonormalized();
    for (int i : shapes) {
        const eng::Shape* s = carrier.shape(i);
        if (!s || s->kind != eng::Shape::Kind::Box) continue;
        const eng::Shape over = eng::Shape::box(eng::Vec3(s->params.x, s->params.y + HEADROOM, s->params.z));
        const eng::Transform at = body * carrier.shape_transform(i);
        // Vehicles, items, and loose bodies on the world's layer (the ground itself is no
        // rigid body and never counts).
        eng::ShapeQuery q(over, eng::Transform(at.basis, at.origin + at.basis[1] * LIFT), 1 | 4 | 8);
        // The carrier's own shapes lie within reach of the query and could otherwise use up the
        // limited hits.
        q.exclude.push_back(carrier.instance_id());
        for (const eng::ShapeHit& h : pw->intersect_shape(q, MAX_HITS))
            if (auto* rb = dynamic_cast<const eng::RigidBody*>(h.collider); rb && rb != &carrier && rb->mass() > MIN_MASS)
                return true;
    }
    return false;
}

}  // namespace game
