/*
 * Opens a parachute over a falling body, brakes and rights it, and drops the canopy after landing.
 * Each physics step either times the fall while closed or, once open, grows the canopy, applies
 * drag and torque and times the ground contact. The opening progress drives both the canopy's size
 * and the strength of the forces. A network copy skips the timing and forces and follows its
 * owner's flag. After release a separate task owns the canopy's motion.
 */
#include "game/vehicles/vehicle_chute.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio/audio_player.h"
#include "engine/core/task.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/vehicle_body.h"
#include "engine/render/render_nodes.h"
#include "game/core/canopy.h"
#include "game/vehicles/jeep.h"

namespace game {

namespace {

constexpr float GRAVITY = 9.8f;
constexpr float CLOSED_SCALE = 0.25f;
constexpr float ABOVE = 1.0f;  // m the canopy hangs over the body's origin
const eng::Vec3 DRIFT(3.0f, -4.5f, 1.0f);
const eng::Vec3 DRIFT_SCALE(1.9f, 0.15f, 1.9f);

float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    // Eases in and out with no slope at either end: 0.25 gives about 0.16, 0.5 gives 0.5.
    return x * x * (3.0f - 2.0f * x);
}

// The dropped canopy drifts off and flattens, then goes.
eng::Task fall_away(eng::NodeRef<eng::MeshInstance> ref) {
    eng::MeshInstance* c = ref.get();
    if (!c) co_return;
    const eng::Transform from = c->global_transform();
    const eng::Vec3 s0 = c->scale();
    const eng::Mat3 turn = from.orthonormalized().basis;
    // Counts ticks at 60 a second, so another tick rate would change how long the drift lasts.
    const int n = int(VehicleChute::DRIFT_TIME * 60.0f);
    for (int i = 1; i <= n; ++i) {
        co_await eng::ticks(1);
        // The canopy may be freed during the wait, so the pointer is fetched again after each one.
        c = ref.get();
        if (!c) co_return;
        const float k = float(i) / float(n);
        const eng::Vec3 s = s0 + (DRIFT_SCALE - s0) * k;
        // Starts from the unscaled turn each time; scaling the previous basis would compound.
        eng::Mat3 b = turn;
        b[0] *= s.x;
        b[1] *= s.y;
        b[2] *= s.z;
        c->set_global_transform(eng::Transform(b, from.origin + DRIFT * k));
    }
    if ((c = ref.get())) c->queue_free();
}

}  // namespace

VehicleChute::VehicleChute() : eng::Node("Chute") {}
VehicleChute::~VehicleChute() = default;

VehicleChute* VehicleChute::setup(eng::RigidBody* b) {
    if (!b) return nullptr;
    auto* c = b->add<VehicleChute>();
    c->set_name("Chute");
    c->set_physics_process(true);
    return c;
}

eng::RigidBody* VehicleChute::body() const { return dynamic_cast<eng::RigidBody*>(parent()); }

void VehicleChute::_physics_process(double delta) { step(float(delta)); }

float VehicleChute::height_above_ground() const {
    eng::RigidBody* b = body();
    const eng::PhysicsWorld* pw = b ? b->world() : nullptr;
    // Infinity stands for "no ground found" and passes the caller's minimum height test, as a ray
    // that hits nothing does.
    if (!pw) return std::numeric_limits<float>::infinity();
    const eng::Vec3 at = b->global_position();
    eng::RayQuery q(at, at - eng::Vec3(0.0f, MIN_HEIGHT + 5.0f, 0.0f), 1 | 4);
    q.skip = b->instance_id();
    const eng::RayHit h = pw->ray_cast(q);
    return h ? at.y - h.point.y : std::numeric_limits<float>::infinity();
}

bool VehicleChute::wheels_down() const {
    auto* v = dynamic_cast<eng::VehicleBody*>(body());
    if (!v) return false;
    for (const eng::VehicleWheel* w : v->wheels())
        if (w->in_contact()) return true;
    return false;
}

void VehicleChute::step(float dt) {
    eng::RigidBody* b = body();
    if (!b) return;
    if (b->get_meta_or<bool>("net_puppet", false)) {
        // A copy: the owner's flag opens and drops the canopy; no forces here.
        const auto* jeep = dynamic_cast<const Jeep*>(b);
        const bool flag = jeep && jeep->_net && jeep->_net->has(VF_CHUTE);
        if (flag && !is_open()) deploy();
        else if (!flag && is_open()) release();
        if (is_open()) open_more(dt);
        return;
    }
    // A frozen body gets no forces and must start its fall count anew once it moves again.
    if (b->freeze()) {
        _fall_t = 0.0f;
        return;
    }
    const eng::Vec3 v = b->linear_velocity();
    const bool down = wheels_down();
    if (!is_open()) {
        // A wheel touching or a slower descent clears the count, so it takes one unbroken fall to
        // open.
        if (down || v.y > FALLING) {
            _fall_t = 0.0f;
            return;
        }
        _fall_t += dt;
        // The ray is cast only once the time is up. If the body is too low the count stands, and
        // the height is tested again next step.
        if (_fall_t >= OPEN_AFTER && height_above_ground() > MIN_HEIGHT) deploy();
        return;
    }
    open_more(dt);
    const float k = smooth(_progress);
    const float m = b->mass();
    // Fully open, the upward drag at a fall speed of SINK equals the weight, so the body settles
    // there; at twice SINK it is four times the weight. Scaling by k avoids a jerk on opening.
    const float kd = m * GRAVITY / (SINK * SINK) * k;
    b->apply_central_force(eng::Vec3(-v.x * std::fabs(v.x) * kd * 0.35f, -v.y * std::fabs(v.y) * kd,
                                     -v.z * std::fabs(v.z) * kd * 0.35f));
    const eng::Vec3 up = b->global_transform().orthonormalized().basis[1];
    // The axis turns the body's up towards the world's, and its length is the sine of the tilt: 30
    // degrees gives 0.5, hence a pull of 3 per unit of mass. The angular velocity term damps the
    // swing.
    eng::Vec3 axis = glm::cross(up, eng::Vec3(0, 1, 0));
    // Exactly upside down the cross product vanishes: turn about the body's forward instead.
    if (up.y < -0.99f) axis = b->global_transform().orthonormalized().basis[2];
    b->apply_torque((axis * 6.0f - b->angular_velocity() * 2.5f) * m * k);
    if (down) {
        _ground_t += dt;
        if (_ground_t > GROUND_TIME) release();
    } else {
        // A bounce restarts the count, so the wheels must stay down without a break.
        _ground_t = 0.0f;
    }
}

void VehicleChute::open_more(float dt) {
    _progress = std::min(_progress + dt / OPEN_TIME, 1.0f);
    eng::MeshInstance* c = _canopy.get();
    eng::RigidBody* b = body();
    if (!c || !b) return;
    const float s = CLOSED_SCALE + (SCALE - CLOSED_SCALE) * smooth(_progress);
    // Level in the world whatever the body's attitude, keeping the body's heading.
    const eng::Transform t = b->global_transform().orthonormalized();
    const eng::Vec3 f = t.basis[2];
    // Taking the heading from the forward vector drops pitch and roll: +Z gives 0, +X gives 90
    // degrees.
    const float yaw = std::atan2(f.x, f.z);
    eng::Mat3 basis = eng::Mat3(glm::mat3_cast(glm::angleAxis(yaw, eng::Vec3(0, 1, 0)))) * s;
    c->set_global_transform(eng::Transform(basis, t.origin + eng::Vec3(0.0f, ABOVE, 0.0f)));
}

void VehicleChute::deploy() {
    eng::RigidBody* b = body();
    if (!b) return;
    _progress = 0.0f;
    _ground_t = 0.0f;
    set_meta("open", true);
    auto* c = b->add<eng::MeshInstance>("Canopy", Canopy::mesh(this));
    c->set_position(eng::Vec3(0.0f, ABOVE, 0.0f));
    c->set_scale(eng::Vec3(CLOSED_SCALE));
    _canopy = c;
    auto* snd = b->add<eng::AudioPlayer3D>("ChuteSound");
    if (snd->load("assets/sounds/jump_push.wav")) {
        snd->set_pitch(0.55f);
        snd->set_reference_distance(12.0f);
        snd->set_free_when_done(true);
        snd->play();
    } else {
        // A sound that never plays would not free itself, so it is removed here.
        snd->queue_free();
    }
}

void VehicleChute::release() {
    _progress = -1.0f;
    _fall_t = 0.0f;
    set_meta("open", false);
    eng::MeshInstance* c = _canopy.get();
    // Let go before the drift starts, or open_more() could still move a canopy that fall_away() is
    // moving.
    _canopy = {};
    if (!c) return;
    eng::RigidBody* b = body();
    // Under the body's parent the canopy no longer rides along with the body.
    if (eng::Node* up = b ? b->parent() : nullptr) c->reparent(up, true);
    c->start(fall_away(eng::NodeRef<eng::MeshInstance>(c)));
}

}  // namespace game
