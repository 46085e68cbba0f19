/*
 * Flies bullets held in one flat array. A bullet passes a sanity and capacity check in add, then
 * each step moves it, casts the segment it covered as a ray, queues a record if something was
 * struck, and drops it when spent. Rays and ray results share the bullets' indices within a step,
 * so the array must keep its order between building the rays and reading them. Tracers are redrawn
 * last, from the survivors, and queued hits wait until take_hits collects them.
 */
#include "native/ballistics/bullet_field.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"

namespace native {

namespace {

bool finite(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Any two unit vectors square to d and to each other.
void perpendiculars(const eng::Vec3& d, eng::Vec3& a, eng::Vec3& b) {
    // Crossing d with a nearly parallel axis gives almost zero, which cannot be normalized, so
    // steep directions use X instead.
    eng::Vec3 up = std::fabs(d.y) < 0.95f ? eng::Vec3(0, 1, 0) : eng::Vec3(1, 0, 0);
    a = glm::normalize(glm::cross(up, d));
    b = glm::cross(d, a);
}

}  // namespace

BulletField::BulletField(std::string name) : eng::Node(std::move(name)) {
    _bullets.reserve(1024);
    _rays.reserve(1024);
    _ray_hits.reserve(1024);
    _hits.reserve(64);
    _taken.reserve(64);
}

BulletField::~BulletField() = default;

void BulletField::_ready() { set_physics_process(true); }

void BulletField::_physics_process(double dt) { step(float(dt)); }

void BulletField::set_tracer_mesh(eng::MeshPtr mesh) {
    _tracer_mesh = std::move(mesh);
    _tracer_across = 0.0f;
    if (_tracer_mesh && _tracer_mesh->aabb().valid) {
        const eng::Vec3 size = _tracer_mesh->aabb().size();
        _tracer_across = std::max(size.x, size.y);
    }
    // The node and its multimesh are created on the first call; later calls only swap the mesh.
    if (!_tracers) {
        _multimesh = std::make_shared<eng::MultiMesh>();
        _multimesh->setup(0, false, false);
        auto node = std::make_unique<eng::MultiMeshInstance>("Tracers", _multimesh);
        node->cast_shadow = eng::MeshInstance::Shadow::Off;
        _tracers = add_child(std::move(node));
    }
    _multimesh->mesh = _tracer_mesh;
}

bool BulletField::add(const eng::Vec3& from, const eng::Vec3& vel, float drag, float dmg, uint64_t shooter,
                      bool tracer, bool remote, int tag, float vehicle_dmg) {
    // A huge but finite velocity overflows to infinity here and then fails the MAX_SPEED test.
    float speed2 = glm::dot(vel, vel);
    bool sane = finite(from) && finite(vel) && std::isfinite(drag) && drag >= 0.0f && std::isfinite(dmg) &&
                dmg >= 0.0f && std::isfinite(vehicle_dmg) && vehicle_dmg >= 0.0f && speed2 > 1e-6f &&
                speed2 <= MAX_SPEED * MAX_SPEED;
    // Remote bullets count against both limits: with 4000 of them in flight, 16000 places remain
    // for local ones.
    bool full = int(_bullets.size()) >= MAX_BULLETS || (remote && _remote >= MAX_REMOTE);
    if (!sane || full) {
        // One line per burst of bad records, not one per bullet.
        if (_refused++ % 256 == 0)
            eng::Log::warn(sane ? "пули: поле полно, пуля отброшена" : "пули: негодная пуля отброшена");
        return false;
    }
    _bullets.push_back({from, vel, from, from, shooter, drag, dmg, vehicle_dmg, 0.0f, tag, tracer, remote});
    _remote += remote ? 1 : 0;
    return true;
}

std::span<const BulletHit> BulletField::take_hits() {
    // The two buffers trade places, so step can queue new hits without touching the span the
    // caller is still reading.
    _taken.swap(_hits);
    _hits.clear();
    return {_taken.data(), _taken.size()};
}

float BulletField::distance_after(float speed, float drag, float t) {
    if (drag <= 0.0f) return speed * t;
    // With speed 800, drag 0.001 and one second this is ln(1.8) / 0.001, about 588 m instead of
    // 800.
    return std::log1p(drag * speed * t) / drag;
}

float BulletField::time_to(float speed, float drag, float distance) {
    if (speed <= 0.0f) return std::numeric_limits<float>::infinity();
    if (drag <= 0.0f) return distance / speed;
    // The inverse of distance_after: 588 m at the same speed and drag gives back about one second.
    return std::expm1(drag * distance) / (drag * speed);
}

void BulletField::step(float dt) {
    if (dt <= 0.0f) return;
    const eng::Vec3 g(0.0f, -GRAVITY, 0.0f);
    size_t n = _bullets.size();
    _rays.resize(n);
    _ray_hits.resize(n);
    // Flight: the drag part is solved exactly along the velocity (dv/dt = -k |v| v keeps the
    // direction), gravity is added on top; so long ticks and fast bullets stay on the closed form.
    for (size_t i = 0; i < n; ++i) {
        Bullet& b = _bullets[i];
        float s = glm::length(b.vel);
        // At the top of a shot straight up it may stand still for a moment.
        eng::Vec3 u = s > 1e-6f ? b.vel / s : eng::Vec3(0, -1, 0);
        // At 800 m/s, drag 0.001 and a 1/60 s tick, ks is 0.0133: the bullet flies 13.25 m rather
        // than 13.33 and slows to about 789 m/s.
        float ks = b.drag * s * dt;
        float d = b.drag > 0.0f ? std::log1p(ks) / b.drag : s * dt;
        eng::Vec3 next = b.pos + u * d + g * (0.5f * dt * dt);
        b.vel = u * (s / (1.0f + ks)) + g * dt;
        _rays[i] = {b.pos, next, b.shooter};
        b.last = b.pos;
        b.pos = next;
        b.age += dt;
    }

    if (n > 0) {
        // Without a physics world the results must be cleared, since resize keeps those of the
        // previous tick.
        eng::PhysicsWorld* world = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
        if (world)
            world->ray_cast_batch(_rays, MASK, _ray_hits);
        else
            std::fill(_ray_hits.begin(), _ray_hits.end(), eng::RayHit());
    }

    // Hits are queued in firing order; spent bullets leave by swapping with the last one, so
    // walk down to keep the swap from skipping anyone.
    size_t first_hit = _hits.size();
    for (size_t k = n; k-- > 0;) {
        Bullet& b = _bullets[k];
        const eng::RayHit& h = _ray_hits[k];
        bool gone = false;
        // A hit is tested before age and depth, so a bullet expiring on this tick still reports
        // what it struck.
        if (h.hit) {
            BulletHit r;
            r.position = h.point;
            r.normal = h.normal;
            r.collider = h.collider_id;
            r.shape = h.shape;
            eng::Vec3 seg = _rays[k].to - _rays[k].from;
            r.dir = glm::normalize(seg);
            r.from = b.from;
            r.shooter = b.shooter;
            r.dmg = b.dmg;
            r.vehicle_dmg = b.vehicle_dmg;
            r.remote = b.remote;
            r.tag = b.tag;
            _hits.push_back(r);
            gone = true;
        } else if (b.age >= LIFE || b.pos.y < FLOOR_Y || !finite(b.pos)) {
            gone = true;
        }
        if (gone) {
            // b refers to slot k, so its remote flag has to be read before the last bullet
            // overwrites that slot.
            _remote -= b.remote ? 1 : 0;
            if (k + 1 != _bullets.size()) _bullets[k] = _bullets.back();
            _bullets.pop_back();
        }
    }
    // Only this tick's hits are flipped; those still waiting from earlier ticks stay in front.
    std::reverse(_hits.begin() + std::ptrdiff_t(first_hit), _hits.end());
    draw_tracers();
}

void BulletField::draw_tracers() {
    _drawn = 0;
    if (!_multimesh) return;
    int want = 0;
    for (const Bullet& b : _bullets) want += b.tracer ? 1 : 0;
    // Capacity grows geometrically, 0 to 16 to 48, so setup runs rarely. Every transform is
    // rewritten below, so nothing needs to survive it.
    if (want > _multimesh->instance_count()) _multimesh->setup(std::max(want, _multimesh->instance_count() * 2 + 16), false, false);
    eng::Renderer* r = eng::Renderer::of(this);
    const eng::Camera* cam = r ? r->world().camera() : nullptr;
    const bool widen = cam && cam->projection == eng::Camera::Projection::Perspective && _tracer_across > 0.0f;
    const eng::Vec3 eye = widen ? cam->global_position() : eng::Vec3(0.0f);
    // A narrower view (a sight, binoculars) makes the pixels smaller.
    const float px = widen ? TRACER_PX * std::tan(glm::radians(std::clamp(cam->fov, 1.0f, 170.0f)) * 0.5f) /
                                 std::tan(glm::radians(TRACER_FOV) * 0.5f)
                           : 0.0f;
    for (const Bullet& b : _bullets) {
        if (!b.tracer) continue;
        eng::Vec3 seg = b.pos - b.last;
        float len = glm::length(seg);
        // A bullet that barely moved has no usable direction, so _drawn may end up below want.
        if (len < 1e-4f) continue;
        eng::Vec3 d = seg / len;
        len = std::min(len, TRACER_MAX_LEN);
        eng::Vec3 a, c;
        perpendiculars(d, a, c);
        // The streak is laid back from the bullet's new position, so the length cap trims the
        // tail.
        const eng::Vec3 mid = b.pos - d * (0.5f * len);
        if (widen) {
            // For a mesh 0.05 m across at the reference view, 100 m away gives a factor of 7,
            // while at 10 m it stays 1.
            const float k = std::max(1.0f, px * glm::length(mid - eye) / _tracer_across);
            a *= k, c *= k;
        }
        eng::Transform t(eng::Mat3(a, c, d * len), mid);
        _multimesh->set_transform(_drawn++, t);
    }
    // Instances past this count still hold old transforms and must stay hidden.
    _multimesh->visible_instance_count = _drawn;
}

}  // namespace native
