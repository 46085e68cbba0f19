/*
 * Moves a character by convex sweeps rather than solver forces. move_and_slide pushes the body out
 * of overlaps, carries it with the floor it stood on, then sweeps its motion up to max_slides
 * times. classify sorts each touch into floor, wall or ceiling, and try_step_up gets a chance at a
 * ledge before a wall deflects the motion. A downward snap and a reading of the floor's velocity
 * close the tick. The floor flag, _floor_id and _platform_velocity left by one call steer the
 * next, so the calls form a chain.
 */
#include "engine/physics/character_body.h"

#include <cmath>

#include "engine/physics/bullet_internal.h"
#include "engine/physics/rigid_body.h"

namespace eng {

using namespace physics_detail;

namespace {
enum class Touch { Floor, Wall, Ceiling };
}

CharacterBody::CharacterBody(std::string name) : CollisionObject(std::move(name), Kind::Character) {
    // Both are bit sets: the body sits on bit value 2 and looks for bit value 1, the default layer
    // of a CollisionObject. No world exists yet, so the fields are set without a refilter.
    _layer = 2;
    _mask = 1;
}

float CharacterBody::floor_angle() const {
    // Rounding can bring the dot product of two unit vectors slightly above 1, where acos gives
    // NaN; hence the clamp.
    return std::acos(clampf(glm::dot(_floor_normal, glm::normalize(up_direction)), -1.0f, 1.0f));
}

CollisionObject* CharacterBody::floor_collider() const {
    // The floor is kept between ticks as an id and looked up at each call, so no pointer to it is
    // stored. Id 0 means no floor.
    return _floor_id ? dynamic_cast<CollisionObject*>(Node::from_instance_id(_floor_id)) : nullptr;
}

std::optional<SlideCollision> CharacterBody::last_slide_collision() const {
    if (_collisions.empty()) return std::nullopt;
    return _collisions.back();
}

Vec3 CharacterBody::collider_velocity(const CollisionObject* o, const Vec3& p) const {
    if (!o) return Vec3(0.0f);
    // Rigid and animatable bodies are asked for the velocity at p, since a turning body moves
    // differently at each point. Static bodies and areas count as still.
    switch (o->kind()) {
        case Kind::Rigid: return static_cast<const RigidBody*>(o)->velocity_at(p);
        case Kind::Animatable: return static_cast<const AnimatableBody*>(o)->velocity_at(p);
        case Kind::Character: return static_cast<const CharacterBody*>(o)->real_velocity();
        default: return Vec3(0.0f);
    }
}

std::optional<SlideCollision> CharacterBody::sweep(const Vec3& from, const Vec3& motion) const {
    if (!_world) return std::nullopt;
    float len = glm::length(motion);
    if (len < 1e-6f) return std::nullopt;
    btTransform local;
    // Without an enabled convex shape nothing is ever hit, and move_and_slide then moves the body
    // its full way unhindered.
    const btConvexShape* shape = _d->convex(&local);
    if (!shape) return std::nullopt;
    Transform g = global_transform().orthonormalized();
    g.origin = from;
    btTransform start = bt(g) * local;
    Vec3 dir = motion / len;
    WorldQueryFilter f;
    f.mask = _mask;
    f.layer = _layer;
    f.self = instance_id();
    f.except_of = this;
    // The sweep reaches a margin further, so surfaces within the margin count as touched.
    auto hit = _world->impl()->sweep(shape, start, bt(dir * (len + safe_margin)), f, true);
    if (!hit) return std::nullopt;
    // The hit fraction covers the lengthened sweep, so it is scaled back before the margin is
    // taken off. Motion 0.1 with margin 0.02 sweeps 0.12; a fraction of 0.5 gives d = 0.06, travel
    // 0.04 and remainder 0.06. A surface already inside the margin gives travel 0, not a step
    // backwards.
    float d = hit->unsafe * (len + safe_margin);
    float travel = std::max(0.0f, std::min(len, d - safe_margin));
    SlideCollision c;
    c.point = hit->point;
    c.normal = hit->normal;
    c.collider = hit->collider;
    c.collider_id = hit->collider_id;
    c.shape = hit->shape;
    c.collider_velocity = collider_velocity(hit->collider, hit->point);
    c.travel = dir * travel;
    c.remainder = motion - c.travel;
    return c;
}

std::optional<SlideCollision> CharacterBody::test_move(const Transform& from, const Vec3& motion) const {
    // Sweeps keep this body's rotation; only the origin of `from` is used.
    return sweep(from.origin, motion);
}

void CharacterBody::set_pos(const Vec3& p) { set_global_position(p); }

// Returns true for a floor only. Flags are set here but not cleared, so they add up over the
// slides of one tick.
bool CharacterBody::classify(const SlideCollision& c) {
    Vec3 up = glm::normalize(up_direction);
    // The extra 0.01 rad absorbs rounding at the limit: with the default angle the threshold is
    // about 0.700, so a 45 degree slope (0.707) is still a floor.
    float cos_max = std::cos(floor_max_angle + 0.01f);
    float d = glm::dot(c.normal, up);
    if (d >= cos_max) {
        _on_floor = true;
        _floor_normal = c.normal;
        _floor_id = c.collider_id;
        return true;
    }
    if (-d >= cos_max) _on_ceiling = true;
    else {
        _on_wall = true;
        _wall_normal = c.normal;
    }
    return false;
}

void CharacterBody::recover() {
    if (!_world) return;
    WorldQueryFilter f;
    f.mask = _mask;
    f.layer = _layer;
    f.self = instance_id();
    f.except_of = this;
    // The first push may press the body into another surface, so contacts are gathered a second
    // time.
    for (int pass = 0; pass < 2; ++pass) {
        auto hits = _world->impl()->contacts(_d->object.get(), f, 0.0f, 8);
        Vec3 push(0.0f);
        for (auto& h : hits)
            if (h.depth > 1e-4f) {
                // Each contact contributes only what the others have not pushed already.
                float along = glm::dot(push, h.normal);
                // Two contacts with the same normal and depths 0.03 and 0.05 push 0.05 in total,
                // not 0.08: the second adds just the missing 0.02.
                if (along < h.depth) push += h.normal * (h.depth - along);
            }
        if (glm::dot(push, push) < 1e-10f) return;
        set_pos(global_position() + push);
    }
}

// Probes up, forward and down from p0 using positions alone, so a failed try leaves the body, its
// floor state and *rest untouched. On success the body stands on the ledge and *rest holds the
// horizontal motion still to do.
bool CharacterBody::try_step_up(const Vec3& remainder, Vec3* rest) {
    Vec3 up = glm::normalize(up_direction);
    Vec3 horiz = remainder - up * glm::dot(remainder, up);
    if (glm::length(horiz) < 1e-4f) return false;
    Vec3 p0 = global_position();
    auto hu = sweep(p0, up * max_step_height);
    // A low ceiling shortens the lift, and the way down is measured from the height really
    // reached.
    float rise = hu ? glm::dot(hu->travel, up) : max_step_height;
    if (rise < 0.01f) return false;
    Vec3 p1 = p0 + up * rise;
    auto hf = sweep(p1, horiz);
    Vec3 p2 = p1 + (hf ? hf->travel : horiz);
    // Still blocked at the raised height: the obstacle is a wall taller than the lift.
    if (glm::length(p2 - p1) < 1e-3f) return false;
    auto hd = sweep(p2, -up * (rise + safe_margin));
    if (!hd) return false;
    Vec3 p3 = p2 + hd->travel;
    if (glm::dot(p3 - p0, up) < 0.005f) return false;
    // The lowest point of the shape, to measure the ledge against.
    btTransform local;
    const btConvexShape* shape = _d->convex(&local);
    Transform g = global_transform().orthonormalized();
    btTransform pose = bt(Transform(g.basis, p0)) * local;
    // Bullet wants the support direction in shape space. The basis is orthonormal, so its
    // transpose is its inverse.
    btVector3 down_local = pose.getBasis().transpose() * bt(-up);
    float foot = glm::dot(gv(pose * shape->localGetSupportingVertex(down_local)), up);
    // The rounded foot may rest on the ledge's edge: the top beyond the edge must be a floor,
    // or this is a steep slope and not a step.
    float cos_max = std::cos(floor_max_angle + 0.01f);
    Vec3 normal = hd->normal;
    if (glm::dot(normal, up) < cos_max) {
        Vec3 dir = glm::normalize(horiz);
        RayQuery q(hd->point + dir * 0.02f + up * (rise + 0.05f), hd->point + dir * 0.02f - up * 0.1f, _mask);
        q.layer = _layer;
        q.exclude = {instance_id()};
        RayHit r = _world->ray_cast(q);
        if (!r || glm::dot(r.normal, up) < cos_max) return false;
        // The lift alone does not bound the ledge, because a rounded foot can meet an edge above
        // its lowest point. With a step height of 0.3 and margin 0.02, a top 0.35 above the foot
        // is refused.
        if (glm::dot(r.point, up) - foot > max_step_height + safe_margin) return false;
        normal = r.normal;
    } else if (glm::dot(hd->point, up) - foot > max_step_height + safe_margin) {
        return false;
    }
    set_pos(p3);
    _on_floor = true;
    _floor_normal = normal;
    _floor_id = hd->collider_id;
    *rest = hf ? hf->remainder : Vec3(0.0f);
    return true;
}

bool CharacterBody::move_and_slide(double delta) {
    if (!_world || delta <= 0) return false;
    const float dt = float(delta);
    Vec3 up = glm::normalize(up_direction);
    // Taken before recover, so the push out of overlaps counts in the reported motion and
    // velocity.
    Vec3 start = global_position();
    recover();

    bool was_on_floor = _on_floor;
    Vec3 plat = _platform_velocity;
    CollisionObject* floor = was_on_floor ? floor_collider() : nullptr;
    // A floor that is gone or on an excluded layer carries nothing now and also adds nothing to
    // velocity on leaving.
    if (!floor || !(floor->collision_layer() & platform_floor_layers)) plat = Vec3(0.0f);
    _collisions.clear();
    _on_floor = _on_wall = _on_ceiling = false;
    _wall_normal = Vec3(0.0f);

    // Carried by the floor first, without sliding.
    if (glm::dot(plat, plat) > 1e-8f) {
        auto hit = sweep(global_position(), plat * dt);
        set_pos(global_position() + (hit ? hit->travel : plat * dt));
    }

    Vec3 motion = velocity * dt;
    float cos_max = std::cos(floor_max_angle + 0.01f);
    // Motion left over after the last permitted slide is dropped.
    for (int i = 0; i < max_slides && glm::dot(motion, motion) > 1e-12f; ++i) {
        auto hit = sweep(global_position(), motion);
        if (!hit) {
            set_pos(global_position() + motion);
            break;
        }
        set_pos(global_position() + hit->travel);
        _collisions.push_back(*hit);
        Vec3 n = hit->normal;
        Vec3 rem = hit->remainder;
        if (classify(*hit)) {
            Vec3 lateral = velocity - up * glm::dot(velocity, up);
            if (floor_stop_on_slope && glm::length(lateral) < 0.01f && glm::dot(velocity, up) <= 0) {
                velocity = lateral;
                break;
            }
            // The floor takes the fall, not the walk: the velocity stays level, only this
            // tick's motion follows the slope.
            float fall = glm::dot(velocity, up);
            if (fall < 0) velocity -= up * fall;
            Vec3 slid = rem - n * glm::dot(rem, n);
            if (floor_constant_speed) {
                Vec3 h = rem - up * glm::dot(rem, up);
                float hl = glm::length(slid - up * glm::dot(slid, up));
                // On a 30 degree slope a level remainder of 0.1 projects to 0.075 across and 0.043
                // up; scaling by 0.1 / 0.075 restores the 0.1 across.
                if (hl > 1e-6f) slid *= glm::length(h) / hl;
            }
            motion = slid;
            continue;
        }
        if (_on_wall && !_on_ceiling && glm::dot(n, up) < cos_max && max_step_height > 0 && (was_on_floor || _on_floor)) {
            Vec3 rest;
            if (try_step_up(rem, &rest)) {
                motion = rest;
                continue;
            }
        }
        Vec3 nn = n;
        if ((was_on_floor || _on_floor) && !_on_ceiling) {
            // Standing, a wall stops the walk but never lifts the character up it.
            Vec3 flat = n - up * glm::dot(n, up);
            // Example: for a surface with normal (-0.87, 0.5, 0), motion (0.1, 0, 0) would slide
            // up by 0.043. With the flattened normal (-1, 0, 0) it stops.
            if (glm::length(flat) > 1e-4f) nn = glm::normalize(flat);
        }
        motion = rem - nn * glm::dot(rem, nn);
        float into = glm::dot(velocity, nn);
        if (into < 0) velocity -= nn * into;
    }

    // Floor snap, and the floor test while standing still.
    if (!_on_floor && was_on_floor && glm::dot(velocity, up) <= 1e-3f) {
        float reach = std::max(floor_snap_length, safe_margin);
        // A rounded foot going over an edge touches the edge first: slide off it, then find
        // the floor below within the reach.
        Vec3 p = global_position();
        Vec3 m = -up * reach;
        for (int k = 0; k < 3; ++k) {
            auto hit = sweep(p, m);
            if (!hit) break;
            p += hit->travel;
            // The body moves only once a floor is found; otherwise the probed position is
            // discarded and it simply falls.
            if (glm::dot(hit->normal, up) >= cos_max) {
                set_pos(p);
                _on_floor = true;
                _floor_normal = hit->normal;
                _floor_id = hit->collider_id;
                break;
            }
            m = hit->remainder - hit->normal * glm::dot(hit->remainder, hit->normal);
            if (glm::dot(m, -up) < 1e-4f) break;
        }
    }

    if (_on_floor) {
        CollisionObject* f = floor_collider();
        Vec3 feet = global_position();
        for (auto& c : _collisions)
            if (c.collider_id == _floor_id) feet = c.point;
        _platform_velocity = collider_velocity(f, feet);
    } else {
        if (was_on_floor && glm::dot(plat, plat) > 0) {
            if (platform_on_leave == PlatformOnLeave::AddVelocity) velocity += plat;
            else if (platform_on_leave == PlatformOnLeave::AddUpwardVelocity) velocity += up * std::max(0.0f, glm::dot(plat, up));
        }
        _floor_id = 0;
        _platform_velocity = Vec3(0.0f);
        // In the air the normal returns to up, which makes floor_angle report 0.
        _floor_normal = up;
    }
    _last_motion = global_position() - start;
    _real_velocity = _last_motion / dt;
    return !_collisions.empty();
}

}  // namespace eng
