/*
 * Turns the motion of a tank's two belts into trails on the ground. Every tick casts a ray down at
 * each track, names the ground it hits, and works out from belt speed, tank speed and turn rate
 * how dark the mark is. The side's last laid point and its current strip then decide whether the
 * trail breaks, waits or grows by a point. The pool owns the strips; a side holds a weak
 * reference, so a strip freed there simply ends the trail.
 */
#include "game/vehicles/track_marks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/core/world.h"
#include "native/vehicles/tank_body.h"

namespace game {

namespace {

constexpr float JUMP = TireMarks::JUMP;

eng::Vec3 unit_or(const eng::Vec3& v, const eng::Vec3& fallback) {
    const float l = glm::length(v);
    return l > 1e-6f ? v / l : fallback;
}

}  // namespace

TrackMarks::TrackMarks() : eng::Node3D("TrackMarks") {}
TrackMarks::~TrackMarks() = default;

TrackMarks* TrackMarks::attach(native::TankBody* tank, float x_left, float x_right, float width) {
    if (!tank) return nullptr;
    auto* m = tank->add<TrackMarks>();
    m->setup(tank, x_left, x_right, width);
    return m;
}

void TrackMarks::setup(native::TankBody* tank, float x_left, float x_right, float width) {
    set_name("TrackMarks");
    _tank = tank;
    // Left is positive x here; an offset that is not finite falls back to 1.42 m on its own side.
    _sides[0].x = std::isfinite(x_left) ? x_left : 1.42f;
    _sides[1].x = std::isfinite(x_right) ? x_right : -1.42f;
    _width = std::isfinite(width) && width > 0.05f ? width : WIDTH;
    set_physics_process(true);
}

MarkPool& TrackMarks::pool() {
    if (World* w = World::of(this)) return w->get<MarkPool>();
    if (!_own_pool) _own_pool = std::make_unique<MarkPool>();
    return *_own_pool;
}

eng::Color TrackMarks::color_for(const std::string& kind) {
    if (kind == "paved") return eng::Color(0.3f, 0.27f, 0.23f, 1.0f);
    if (kind == "dirt") return eng::Color(0.26f, 0.19f, 0.12f, 1.0f);
    if (kind == "soil") return eng::Color(0.14f, 0.1f, 0.06f, 1.0f);
    if (kind == "sand") return eng::Color(0.4f, 0.3f, 0.19f, 1.0f);
    return eng::Color(0.0f, 0.0f, 0.0f, 1.0f);
}

float TrackMarks::alpha_for(const std::string& kind, float slip) {
    if (kind.empty()) return 0.0f;
    // Paving stays unmarked up to a slip of 1 m/s: slip 2 gives 0.33, and 0.7 is reached at 3.1.
    // Softer ground starts at 0.55 even without slip and stops at 0.9.
    if (kind == "paved") return std::clamp((slip - 1.0f) / 3.0f, 0.0f, 0.7f);
    return 0.55f + std::clamp(slip / 4.0f, 0.0f, 0.35f);
}

float TrackMarks::slip_of(float belt, float forward, float yaw_rate, float x) {
    // Turning moves the ground under a track at forward - yaw_rate * x. At 5 m/s and 0.5 rad/s, x
    // = 1.42 gives 4.29 m/s, so a belt running at 5 slips by 0.71.
    return std::fabs(belt - (forward - yaw_rate * x));
}

size_t TrackMarks::trail_points(int side) const {
    if (side < 0 || side > 1) return 0;
    auto s = _sides[size_t(side)].trail.lock();
    return s ? s->points.size() : 0;
}

// Needs sd.last to be set; tick() checks that first.
void TrackMarks::extend(Side& sd, const eng::Vec3& b, const eng::Vec3& n, const eng::Color& c, float alpha) {
    const eng::Vec3 a = *sd.last;
    const eng::Vec3 up = unit_or(n, eng::Vec3(0, 1, 0));
    // The step is flattened into the ground plane, so the strip's width lies along the slope.
    const eng::Vec3 fwd = unit_or((b - a) - up * glm::dot(b - a, up), eng::Vec3(0, 0, 1));
    const eng::Vec3 side = unit_or(glm::cross(fwd, up), eng::Vec3(1, 0, 0));
    MarkPool& p = pool();
    std::shared_ptr<MarkPool::Strip> s = sd.trail.lock();
    if (s && !s->node.valid()) s.reset();
    if (!s || int(s->points.size()) >= MarkPool::CHUNK) {
        // A fresh trail starts at alpha 0 and so fades in. A full strip instead hands its last
        // point on, which keeps colour and v running across the seam.
        MarkPool::Point first{a, side, eng::Color(c.x, c.y, c.z, 0.0f), 0.0f, _width};
        if (s) first = s->points.back();
        eng::Node* world = _tank.valid() ? _tank->parent() : nullptr;
        s = p.start(world, tree() ? tree()->time() : 0.0);
        s->points.push_back(first);
        sd.trail = s;
    }
    const float v = s->points.back().v + glm::length(b - a) / 0.6f;
    s->points.push_back({b, side, eng::Color(c.x, c.y, c.z, alpha), v, _width});
    p.rebuild(*s);
}

void TrackMarks::tick(double /*delta*/) {
    native::TankBody* tank = _tank.get();
    if (!tank) return;
    // Runs before the freeze check, so old marks go on fading while the tank is stowed.
    pool().update(tree() ? tree()->time() : 0.0);
    const bool puppet = tank->get_meta_or<bool>("net_puppet", false) || tank->puppet_body();
    if (tank->freeze() && !puppet) return;  // stowed: no marks
    eng::PhysicsWorld* pw = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!pw) return;
    const eng::Transform t = tank->global_transform().orthonormalized();
    const eng::Vec3 up = t.basis[1];
    const float fwd = glm::dot(puppet ? tank->get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f)) : tank->linear_velocity(),
                               t.basis[2]);
    const float yaw = puppet ? glm::dot(tank->get_meta_or<eng::Vec3>("net_ang", eng::Vec3(0.0f)), up) : tank->yaw_rate();
    for (int i = 0; i < 2; ++i) {
        Side& sd = _sides[size_t(i)];
        const eng::Vec3 from = t.xform(eng::Vec3(sd.x, RAY_UP, 0.0f));
        eng::RayQuery q(from, from - up * RAY_LEN, 1);
        q.skip = tank->instance_id();
        eng::RayHit h = pw->ray_cast(q);
        const std::string kind = h ? TireMarks::surface_of(h.collider, h.point) : "";
        if (kind.empty()) {
            sd.last.reset();
            sd.trail.reset();
            continue;
        }
        const float alpha = alpha_for(kind, slip_of(tank->get_belt(i), fwd, yaw, sd.x));
        const eng::Vec3 at = h.point;
        // Here the trail ends but the point is kept as the start of the next one. Testing last
        // before the distance keeps an empty value from being read.
        if (alpha <= 0.02f || !sd.last || glm::length(at - *sd.last) > JUMP) {
            sd.trail.reset();
            sd.last = at;
            continue;
        }
        // last stays put on short moves, so they add up: at 0.1 m a tick, a point is laid about
        // every fourth tick.
        if (glm::length(at - *sd.last) < STEP) continue;
        extend(sd, at, h.normal, color_for(kind), alpha);
        sd.last = at;
    }
}

}  // namespace game
