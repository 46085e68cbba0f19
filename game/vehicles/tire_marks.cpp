/*
 * Lays fading tyre tracks and raises dust behind a car's wheels. Each physics tick works out, per
 * wheel, the ground kind, the slip and the digging, from live contacts for a simulated car or from
 * rays and network velocities for a puppet, and hands them to mark_at. That sets the dust and
 * decides whether the trail ends, waits or grows by a point through extend. The points live in
 * strips owned by a pool, which caps their number, fades them by age and frees them; a wheel holds
 * only a weak pointer to its strip, so it must lock it before use. The same pass turns the wheel
 * meshes and gives the car its mean soft-ground grip.
 */
#include "game/vehicles/tire_marks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/vehicle_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/core/world.h"
#include "game/vehicles/jeep.h"
#include "game/world/world_zones.h"
#include "native/vehicles/car_body.h"

namespace game {

namespace {

// Columns are kind, grip, mark colour and the darkness of a mark at zero slip. Lower grip means
// more digging under throttle: sand leaves 1 - 0.55 = 0.45 as its dig factor, dirt 0.28.
const TireMarks::Surface SURF[] = {
    {"paved", 1.0f, eng::Color(0.05f, 0.05f, 0.05f, 1.0f), 0.0f},
    {"dirt", 0.72f, eng::Color(0.3f, 0.22f, 0.14f, 1.0f), 0.5f},
    {"soil", 0.75f, eng::Color(0.16f, 0.11f, 0.07f, 1.0f), 0.5f},
    {"sand", 0.55f, eng::Color(0.46f, 0.34f, 0.21f, 1.0f), 0.65f},
};

constexpr float TWO_PI = 6.28318530718f;

// Falls back for a vector too short to divide by its length, which would otherwise put NaN into
// the mesh.
eng::Vec3 safe_normalize(const eng::Vec3& v, const eng::Vec3& fallback) {
    float l = glm::length(v);
    return l > 1e-6f ? v / l : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pool.

MarkPool::~MarkPool() { clear(); }

// White texture whose alpha holds the soft edges and the tread. The edges fade over the outer 18%
// on each side, and the sine moves the tread between 0.72 and 1.0. The pattern repeats every 8
// rows, so 64 rows hold 8 whole periods and the image tiles without a seam along the track; the
// fabs term shifts it by up to 11 rows towards the edges, bending the bars into chevrons.
eng::Image MarkPool::mark_image() {
    eng::Image img(32, 64, eng::Color(1, 1, 1, 0));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) {
            float u = (float(x) + 0.5f) / 32.0f;
            float edge = eng::smoothstep(0.0f, 0.18f, u) * (1.0f - eng::smoothstep(0.82f, 1.0f, u));
            float tread = 0.86f + 0.14f * std::sin((float(y) + std::fabs(u - 0.5f) * 22.0f) * eng::PI / 4.0f);
            img.set(x, y, eng::Color(1, 1, 1, edge * tread));
        }
    return img;
}

// Built on first use and shared by the pool's strips, so it must not be changed for one strip;
// update duplicates it before fading.
const eng::MaterialPtr& MarkPool::material() {
    if (!_material) {
        // The strips' vertex colour carries the darkness, the texture the tread and the soft
        // edges, the albedo's alpha the fade.
        auto m = eng::Material::standard(eng::Color(1.0f), 1.0f);
        m->name = "mark_strip";
        m->albedo_texture = eng::Texture::from_image(mark_image(), true);
        m->transparency = eng::Material::Transparency::Alpha;
        m->vertex_colors = true;
        m->set_double_sided(true);
        m->receive_decals = false;
        m->render_priority = -1;
        _material = m;
    }
    return _material;
}

// Stays at 1 up to HOLD, passes 0.5 halfway and reaches 0 at END.
float MarkPool::fade_at(double age) { return 1.0f - eng::smoothstep(float(HOLD), float(END), float(age)); }

void MarkPool::free_strip(Strip& s) {
    if (eng::MeshInstance* n = s.node.get()) n->queue_free();
    s.node.reset();
}

// New strips go to the back, so the front is the oldest and is dropped first once the cap is
// passed. A wheel still drawing on a dropped strip finds its weak pointer expired and starts
// another. With a null parent the strip has no node: rebuild ignores it and the next fade pass
// removes it.
std::shared_ptr<MarkPool::Strip> MarkPool::start(eng::Node* parent, double now) {
    auto s = std::make_shared<Strip>();
    s->born = now;
    if (parent) {
        auto* mi = parent->add<eng::MeshInstance>("MarkStrip");
        mi->cast_shadow = eng::MeshInstance::Shadow::Off;
        s->node = mi;
    }
    chunks.push_back(s);
    if (!_last_fade) _last_fade = now;
    while (int(chunks.size()) > MAX_CHUNKS) {
        free_strip(*chunks.front());
        chunks.pop_front();
    }
    return s;
}

// Turns n points into a ribbon of 2n vertices, left and right of each point, and 6(n - 1) indices.
// Fewer than two points give empty arrays.
eng::MeshArrays MarkPool::arrays(const std::vector<Point>& pts) {
    eng::MeshArrays a;
    const size_t n = pts.size();
    if (n < 2) return a;
    for (size_t k = 0; k < n; ++k) {
        const Point& p = pts[k];
        // The direction runs from the previous point to the next, which smooths the normals
        // through bends; the first and last points use their single neighbour.
        const eng::Vec3 along = pts[std::min(k + 1, n - 1)].pos - pts[k == 0 ? 0 : k - 1].pos;
        eng::Vec3 nrm = glm::cross(p.side, along);
        // The cross product's sign depends on the order of side and along, so a downward normal is
        // flipped to light the mark from above.
        if (nrm.y < 0.0f) nrm = -nrm;
        nrm = safe_normalize(nrm, eng::Vec3(0, 1, 0));
        // Raised 3 cm so that the ribbon does not flicker against the ground it lies on.
        const eng::Vec3 lift(0, 0.03f, 0), half = p.side * (p.width * 0.5f);
        a.positions.push_back(p.pos - half + lift);
        a.positions.push_back(p.pos + half + lift);
        a.normals.push_back(nrm);
        a.normals.push_back(nrm);
        a.colors.push_back(p.color);
        a.colors.push_back(p.color);
        a.uvs.emplace_back(0.0f, p.v);
        a.uvs.emplace_back(1.0f, p.v);
    }
    for (size_t k = 1; k < n; ++k) {
        // Point k - 1 owns vertices j and j + 1, point k the next two. For k = 1 the triangles are
        // 0, 2, 1 and 1, 2, 3.
        const uint32_t j = uint32_t(2 * (k - 1));
        a.indices.insert(a.indices.end(), {j, j + 2, j + 1, j + 1, j + 2, j + 3});
    }
    return a;
}

// Regenerates the whole strip for each new point; CHUNK keeps that cost bounded. The mesh is
// created once there are two points, then its surface is replaced in place.
void MarkPool::rebuild(Strip& s) {
    eng::MeshInstance* mi = s.node.get();
    if (!mi || s.points.size() < 2) return;
    eng::MeshArrays a = arrays(s.points);
    if (!s.mesh) {
        s.mesh = std::make_shared<eng::Mesh>();
        s.mesh->add_surface(std::move(a), material());
        mi->mesh = s.mesh;
    } else {
        s.mesh->surface(0).arrays = std::move(a);
        s.mesh->surface_changed(0);
    }
}

// Cars sharing the pool may each call this every tick; the FADE_EVERY gate lets one call per
// interval do the work. Strips whose node has gone, for instance with its parent, are dropped
// whatever their age.
void MarkPool::update(double now) {
    if (!_last_fade || now - *_last_fade < FADE_EVERY) return;
    _last_fade = now;
    std::erase_if(chunks, [&](const std::shared_ptr<Strip>& s) {
        const double age = now - s->born;
        if (age >= END || !s->node.valid()) {
            free_strip(*s);
            return true;
        }
        if (age > HOLD) {
            s->fade = fade_at(age);
            // Only the old strips get a material of their own, to carry their fade.
            if (eng::MeshInstance* mi = s->node.get()) {
                if (!mi->material_override) mi->material_override = material()->duplicate();
                mi->material_override->albedo.w = s->fade;
            }
        }
        return false;
    });
}

void MarkPool::clear() {
    for (auto& s : chunks) free_strip(*s);
    chunks.clear();
}

// ---------------------------------------------------------------------------------------------
// A car's marks.

TireMarks::TireMarks() : eng::Node3D("TireMarks") {}
TireMarks::~TireMarks() = default;

// Null for an unknown kind, including the empty string that stands for ground taking no marks.
const TireMarks::Surface* TireMarks::surface_kind(const std::string& kind) {
    for (const auto& s : SURF)
        if (kind == s.kind) return &s;
    return nullptr;
}

// Cars in one World draw on the same pool, so MAX_CHUNKS limits their strips together. Outside a
// World the node makes a pool of its own.
MarkPool& TireMarks::pool() {
    if (World* w = World::of(this)) return w->get<MarkPool>();
    if (!_own_pool) _own_pool = std::make_unique<MarkPool>();
    return *_own_pool;
}

TireMarks* TireMarks::attach(native::CarBody* car) {
    if (!car) return nullptr;
    auto* m = car->add<TireMarks>();
    m->setup(car);
    return m;
}

// Builds one record per wheel in the order of car->wheels(); the ticks pair wheels and records by
// index, so that order must stay the same afterwards.
void TireMarks::setup(native::CarBody* car) {
    set_name("TireMarks");
    if (!car) return;
    _car = car;
    _w.clear();
    for (eng::VehicleWheel* w : car->wheels()) {
        WheelMark m;
        auto* d = car->add<eng::Particles>("Dust" + w->name());
        auto& s = d->settings;
        s.amount = 20;
        s.lifetime = 1.6f;
        s.color_start = eng::Color(0.9f, 0.82f, 0.68f, 0.75f);
        s.color_end = eng::Color(0.9f, 0.82f, 0.68f, 0.0f);
        s.scale_min = s.scale_max = 1.6f;
        s.speed_min = s.speed_max = 2.2f;
        s.spread = 35.0f;
        s.gravity = eng::Vec3(0, 0.5f, 0);
        s.lit = true;
        d->set_emitting(false);
        m.dust = d;
        // The first 3D child that is not a particle emitter is taken as the wheel's mesh. Its rest
        // basis is saved because spin_visual rebuilds the rotation from it each time instead of
        // accumulating.
        for (const auto& c : w->children())
            if (auto* n = dynamic_cast<eng::Node3D*>(c.get()); n && !dynamic_cast<eng::Particles*>(n)) {
                m.mesh = n;
                m.rest = n->transform().basis;
                break;
            }
        _w.push_back(m);
    }
    set_physics_process(true);
}

// An empty result means no marks: a rigid body can move away while the strip stays in the world. A
// null body counts as sand. Each non-empty result has a row in SURF, which lets the ticks use the
// row without a null check.
std::string TireMarks::surface_of(const eng::Node* body, const eng::Vec3& at) {
    if (!body) return "sand";
    if (dynamic_cast<const eng::RigidBody*>(body)) return "";
    if (body->is_in_group("paved")) return "paved";
    if (body->is_in_group("dirt")) return "dirt";
    return WorldZones::jungle_weight(at.x, at.z) > 0.5f ? "soil" : "sand";
}

std::string TireMarks::surface(const eng::VehicleWheel* wheel) {
    return surface_of(wheel ? wheel->contact_body() : nullptr, wheel ? wheel->contact_point() : eng::Vec3(0.0f));
}

// Paved ground shows nothing up to slip 0.25, then 0.4 at slip 0.5, capped at 0.85. Soft ground
// marks even a rolling wheel: sand starts at 0.65 and reaches its 0.95 cap at a slip of about
// 0.67.
float TireMarks::alpha_for(const std::string& kind, float slip) {
    const Surface* s = surface_kind(kind);
    if (!s) return 0.0f;
    if (kind == "paved") return std::clamp((slip - 0.25f) * 1.6f, 0.0f, 0.85f);
    return std::min(s->base + slip * 0.45f, 0.95f);
}

eng::Particles* TireMarks::dust(size_t i) const { return i < _w.size() ? _w[i].dust.get() : nullptr; }

size_t TireMarks::trail_points(size_t i) const {
    if (i >= _w.size()) return 0;
    auto s = _w[i].trail.lock();
    return s ? s->points.size() : 0;
}

// Adds point b to the wheel's strip. m.last must be set, as it is dereferenced at once; mark_at
// checks it first.
void TireMarks::extend(size_t i, const eng::Vec3& b, const eng::Vec3& n, const eng::Color& c, float alpha) {
    WheelMark& m = _w[i];
    const eng::Vec3 a = *m.last;
    const eng::Vec3 up = safe_normalize(n, eng::Vec3(0, 1, 0));
    // Removes the part of the step along the ground normal, so the ribbon's sideways direction
    // lies in the surface on slopes.
    eng::Vec3 fwd = (b - a) - up * glm::dot(b - a, up);
    fwd = safe_normalize(fwd, eng::Vec3(0, 0, 1));
    const eng::Vec3 side = safe_normalize(glm::cross(fwd, up), eng::Vec3(1, 0, 0));
    MarkPool& p = pool();
    std::shared_ptr<MarkPool::Strip> s = m.trail.lock();
    if (s && !s->node.valid()) s.reset();
    if (!s || int(s->points.size()) >= MarkPool::CHUNK) {
        // A fresh trail begins at the previous position with alpha 0, so it fades in over its
        // first segment.
        MarkPool::Point first{a, side, eng::Color(c.x, c.y, c.z, 0.0f), 0.0f, WIDTH};
        // The copied point also carries v, so the tread pattern runs on across the join.
        if (s) first = s->points.back();  // continuing: no gap, no fade-in
        eng::Node* world = _car.valid() ? _car->parent() : nullptr;
        double now = tree() ? tree()->time() : 0.0;
        s = p.start(world, now);
        s->points.push_back(first);
        m.trail = s;
    }
    // Texture coordinate grows by 1 for each 0.6 m travelled, whatever the spacing of the points:
    // a 0.3 m step adds 0.5.
    const float v = s->points.back().v + glm::length(b - a) / 0.6f;
    s->points.push_back({b, side, eng::Color(c.x, c.y, c.z, alpha), v, WIDTH});
    p.rebuild(*s);
}

// Callers must have handled the empty kind already. An unknown kind would leave s null, but its
// alpha is 0, so the early return comes before s is read.
void TireMarks::mark_at(size_t i, const std::string& kind, const eng::Vec3& at, const eng::Vec3& n, float slip,
                        float throttle, float dig, float speed) {
    WheelMark& m = _w[i];
    const Surface* s = surface_kind(kind);
    const float alpha = alpha_for(kind, slip);
    if (eng::Particles* d = m.dust.get()) {
        native::CarBody* car = _car.get();
        eng::Vec3 back = car ? -car->global_transform().orthonormalized().basis[2] : eng::Vec3(0, 0, -1);
        d->set_global_position(at + eng::Vec3(0, 0.15f, 0) + back * 0.25f);
        // Soft ground gives dust when the wheels dig under throttle or the car drives fast; paved
        // ground only in a strong slide above 4 m/s.
        const bool soft = kind != "paved";
        const bool on = soft ? ((throttle > 0.3f && dig > 0.3f) || (speed > 9.0f && throttle > 0.1f))
                             : (slip > 0.75f && speed > 4.0f);
        if (d->emitting != on) d->set_emitting(on);
    }
    // Too faint to draw. The position is still kept, so a later mark starts from here and not from
    // where the last trail stopped.
    if (alpha <= 0.02f) {
        end_trail(m);
        m.last = at;
        return;
    }
    // The first touch, or a leap such as a teleport, only records the position; drawing would
    // stretch a strip across the gap.
    if (!m.last || glm::length(at - *m.last) > JUMP) {
        end_trail(m);
        m.last = at;
        return;
    }
    // m.last stays where it is, so small movements add up over several ticks until they reach
    // STEP.
    if (glm::length(at - *m.last) < STEP) return;
    extend(i, at, n, s->color, alpha);
    m.last = at;
}

void TireMarks::spin_visual(size_t i, eng::VehicleWheel* w, float dig, float fwd, double dt) {
    WheelMark& m = _w[i];
    eng::Node3D* mesh = m.mesh.get();
    native::CarBody* car = _car.get();
    if (!mesh || !car) return;
    const float theta = w->roll_angle();
    // The first call has no earlier angle to compare with, so it adds no turn.
    float d = m.spun ? eng::wrap_angle(theta - m.roll) : 0.0f;
    m.spun = true;
    m.roll = theta;
    // A locked wheel is shown standing still while the car slides on.
    if (car->handbrake && std::fabs(fwd) > 0.3f) d = 0.0f;
    if (dig > 0.05f) {
        float dir = std::fabs(d) > 1e-4f ? (d > 0.0f ? 1.0f : -1.0f) : 1.0f;
        if (fwd < -0.3f) dir = -std::fabs(dir);
        float drive = car->drive_input != 0.0f ? (car->drive_input > 0.0f ? 1.0f : -1.0f) : 1.0f;
        d += dir * drive * dig * 28.0f * float(dt);
    }
    m.shown = eng::wrap_angle(m.shown + std::clamp(d, -0.05f, 0.05f));
    // The wheel's own roll is subtracted, so a mesh under a node already turned by theta appears
    // at the angle m.shown.
    const eng::Mat3 r(glm::mat3_cast(glm::angleAxis(m.shown - theta, eng::Vec3(1, 0, 0))));
    mesh->set_transform(eng::Transform(r * m.rest, mesh->transform().origin));
}

// For a frozen puppet: the ground comes from a ray per wheel and the motion from the car's network
// metadata, zero when absent. Throttle is known only for a Jeep with a network state; other cars
// get 0 and so never dig.
void TireMarks::puppet_tick(native::CarBody& car) {
    eng::PhysicsWorld* pw = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!pw) return;
    const eng::Transform t = car.global_transform().orthonormalized();
    const eng::Vec3 down = -t.basis[1];
    const eng::Vec3 vel = car.get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f));
    const eng::Vec3 ang = car.get_meta_or<eng::Vec3>("net_ang", eng::Vec3(0.0f));
    float throttle = 0.0f;
    if (const auto* j = dynamic_cast<const Jeep*>(&car); j && j->_net) throttle = std::fabs(j->_net->axes[1]);
    const float speed = std::fabs(glm::dot(vel, t.basis[2]));
    const auto& ws = car.wheels();
    for (size_t i = 0; i < ws.size() && i < _w.size(); ++i) {
        eng::VehicleWheel* w = ws[i];
        WheelMark& m = _w[i];
        // Starts 0.3 m above the wheel's centre so that a wheel sunk slightly into the ground
        // still hits it. With radius 0.4 and rest length 0.3 the ray is 1.2 m long and ends 0.9 m
        // below the centre.
        const eng::Vec3 from = w->global_position() - down * 0.3f;
        eng::RayQuery q(from, from + down * (w->radius + w->rest_length + 0.5f), 1 | 4);
        q.skip = car.instance_id();
        eng::RayHit h = pw->ray_cast(q);
        const std::string kind = h ? surface_of(h.collider, h.point) : "";
        if (kind.empty()) {
            m.last.reset();
            end_trail(m);
            if (auto* d = m.dust.get()) d->set_emitting(false);
            continue;
        }
        const eng::Vec3 at = h.point;
        // Velocity of the body at the contact: the linear part plus the turn about the centre of
        // mass, so a spinning car skids even without moving along.
        const eng::Vec3 gv = vel + glm::cross(ang, at - t.xform(car.center_of_mass()));
        const eng::Vec3 side = t.basis[0];
        const float skid = std::clamp(std::fabs(glm::dot(gv, side)) / 1.5f, 0.0f, 1.0f);
        const Surface* s = surface_kind(kind);
        // Digging fades out by 8 m/s and needs a driven wheel on soft ground. On sand at full
        // throttle it is 0.45 * 1.6 = 0.72 at standstill and 0.36 at 4 m/s.
        const float dig = (w->traction && kind != "paved")
                              ? throttle * (1.0f - s->grip) * std::clamp(1.0f - speed / 8.0f, 0.0f, 1.0f) * 1.6f
                              : 0.0f;
        const float slip = std::clamp(std::max(skid * 1.4f, dig), 0.0f, 1.0f);
        mark_at(i, kind, at, h.normal, slip, throttle, dig, speed);
    }
}

// The pool is updated before the frozen checks, so old marks go on fading while this car is a
// puppet or stowed.
void TireMarks::tick(double delta) {
    native::CarBody* car = _car.get();
    if (!car) return;
    pool().update(tree() ? tree()->time() : 0.0);
    const bool puppet = car->get_meta_or<bool>("net_puppet", false);
    if (car->freeze() && puppet) {
        puppet_tick(*car);
        return;
    }
    if (car->freeze()) {
        // Stowed in a hold: no dust, no marks.
        for (WheelMark& m : _w) {
            if (auto* d = m.dust.get()) d->set_emitting(false);
            m.last.reset();
            end_trail(m);
        }
        return;
    }
    const float throttle = std::fabs(car->get_throttle());
    const float fwd = car->forward_speed();
    const float speed = std::fabs(fwd);
    const eng::Transform t = car->global_transform().orthonormalized();
    const auto& ws = car->wheels();
    float grip_sum = 0.0f;
    int soft = 0;
    for (size_t i = 0; i < ws.size() && i < _w.size(); ++i) {
        eng::VehicleWheel* w = ws[i];
        WheelMark& m = _w[i];
        // An airborne wheel only forgets its position; mark_at then ends the old trail at the next
        // touch, so no strip spans the jump.
        if (!w->in_contact()) {
            m.last.reset();
            if (auto* d = m.dust.get()) d->set_emitting(false);
            continue;
        }
        const std::string kind = surface(w);
        if (kind.empty()) {
            m.last.reset();
            end_trail(m);
            if (auto* d = m.dust.get()) d->set_emitting(false);
            continue;
        }
        const Surface* s = surface_kind(kind);
        if (kind != "paved") {
            grip_sum += s->grip;
            ++soft;
        }
        const eng::Vec3 at = w->contact_point();
        const eng::Vec3 gv = car->velocity_at(at);
        // Steered wheels are measured along their own axes; with the body's axes, ordinary
        // cornering would count as sideways sliding.
        const eng::Mat3 steer(glm::mat3_cast(glm::angleAxis(w->steering, t.basis[1])));
        const eng::Vec3 side = steer * t.basis[0], ahead = steer * t.basis[2];
        const float lateral = std::fabs(glm::dot(gv, side));
        // Tread speed in m/s: 300 rpm on a 0.4 m wheel is about 12.6. Its difference from the
        // ground speed is wheelspin or lock-up, and 3 m/s of that, or 1.5 m/s sideways, counts as
        // a full skid.
        const float roll = w->rpm() * TWO_PI / 60.0f * w->radius;
        const float spin = std::fabs(roll - glm::dot(gv, ahead));
        const float skid = std::clamp(std::max(lateral / 1.5f, spin / 3.0f), 0.0f, 1.0f);
        const float dig = (w->traction && kind != "paved")
                              ? throttle * (1.0f - s->grip) * std::clamp(1.0f - speed / 8.0f, 0.0f, 1.0f) * 1.6f
                              : 0.0f;
        float slip = std::clamp(std::max(skid * 1.4f, dig), 0.0f, 1.0f);
        // With the handbrake on, paved ground gets its darkest mark, since (0.85 - 0.25) * 1.6 =
        // 0.96 is above the 0.85 cap.
        if (car->handbrake && speed > 1.0f) slip = std::max(slip, 0.85f);
        spin_visual(i, w, dig, fwd, delta);
        mark_at(i, kind, at, w->contact_normal(), slip, throttle, dig, speed);
    }
    // Mean over the wheels on soft ground alone: two on sand and two on dirt give 0.635, two on
    // sand and two on paving 0.55.
    if (soft > 0) car->soft_grip = grip_sum / float(soft);
}

void TireMarks::_physics_process(double delta) { tick(delta); }

}  // namespace game
