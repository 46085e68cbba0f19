/*
 * Assembles a drivable car around a physics body and keeps its controls, network state and
 * per-frame effects in step. build() reads the sheet, adopts the model or a placeholder, then adds
 * collision boxes, wheels, seats, sounds, lights and dials, so the tuning fields must be set
 * before it runs. After that, control() turns input into drive, steering and brake values, while
 * net_apply() stores a remote state in _net. frame() picks between that stored state and the local
 * simulation to move the steering wheel, dials and sounds. In body coordinates +X is left and +Z
 * is forward.
 */
#include "game/vehicles/jeep.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/vehicle_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/vehicles/car_contract.h"
#include "game/vehicles/engine_sound.h"

namespace game {

namespace {

// In metres per second; at this speed or below rumble() stops the loop instead of playing it very
// quietly.
constexpr float RUMBLE_MIN_SPEED = 1.0f;

// The side is read from the last letter alone, so a left wheel's name must end in a capital L;
// other endings, and an empty name, count as right.
bool ends_l(const std::string& n) { return !n.empty() && n.back() == 'L'; }
bool has_f(const std::string& n) { return n.find('F') != std::string::npos; }

eng::Vec3 rule_centre(const std::string& name, float radius) {
    return eng::Vec3(ends_l(name) ? 0.73f : -0.73f, radius, has_f(name) ? 1.2f : -1.2f);
}

// Reads a positive number from the sheet. A missing key, a non-number, NaN, infinity, zero or a
// negative value yields def, so build() can divide by and scale with the result.
float sheet_float(const eng::Variant& sheet, const char* key, float def) {
    const eng::Variant& v = sheet.get(key);
    if (!v.is_number()) return def;
    double d = v.as_float(def);
    return std::isfinite(d) && d > 0.0 ? float(d) : def;
}

// Turns a basis about an axis (unit) by an angle.
eng::Mat3 turned(const eng::Vec3& axis, float angle, const eng::Mat3& b) {
    // The rotation multiplies from the left, so the axis is taken in the frame b maps into (the
    // parent's), not in the node's own turned frame.
    return eng::Mat3(glm::mat3_cast(glm::angleAxis(angle, axis))) * b;
}

}  // namespace

Jeep::Jeep(std::string name) : native::CarBody(std::move(name)) {}
Jeep::~Jeep() = default;

void Jeep::_cargo() {
    _hold = std::make_unique<CargoHold>(this);
    for (float x : {0.38f, -0.38f}) _hold->add_slot(eng::Transform(eng::Vec3(x, 0.62f, -1.65f)), eng::Vec3(0.7f, 0.7f, 0.6f));
}

std::vector<std::string> Jeep::_default_wheels() const { return {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"}; }

// Front wheels steer fully and the rest stay straight. make_wheel() reads exactly 0 as a wheel
// that does not steer.
float Jeep::_steer_ratio(const std::string& name, const eng::Vec3& /*centre*/) const { return has_f(name) ? 1.0f : 0.0f; }

// Prefers the model's own node of that name; otherwise adds one to the jeep at the fallback point,
// so callers get a node either way.
eng::Node3D* Jeep::_marker(const std::string& name, const eng::Vec3& fallback) {
    if (eng::Node3D* m = model.valid() ? ModelKit::find(model.get(), name) : nullptr) return m;
    auto* m = add<eng::Node3D>(name);
    m->set_position(fallback);
    return m;
}

// The front exits must be made before the rear ways in, whose fallback points are measured from
// them.
void Jeep::_seats() {
    auto* exit_l = _marker("Exit_L", eng::Vec3(1.6f, 0.05f, -0.2f));
    auto* exit_r = _marker("Exit_R", eng::Vec3(-1.6f, 0.05f, -0.2f));
    // The rear ways in default to 0.9 m behind the front ones.
    auto* rear_l = _marker("EnterRear_L", ModelKit::rel(this, exit_l).origin + eng::Vec3(0, 0, -0.9f));
    auto* rear_r = _marker("EnterRear_R", ModelKit::rel(this, exit_r).origin + eng::Vec3(0, 0, -0.9f));
    seats.add("driver", _marker("Eye_Driver", eng::Vec3(0.38f, 1.38f, -0.25f)), exit_l, 1.4f, "HINT_ENTER_JEEP", true,
              "sit_drive", exit_l);
    seats.add("passenger", _marker("Eye_Passenger", eng::Vec3(-0.38f, 1.38f, -0.25f)), exit_r, 1.4f,
              "HINT_ENTER_PASSENGER", false, "sit_drive", exit_r);
    seats.add("rear_l", _marker("Eye_Rear_L", eng::Vec3(0.38f, 1.42f, -1.1f)), rear_l, 0.9f, "HINT_ENTER_PASSENGER",
              false, "sit_drive", rear_l);
    seats.add("rear_r", _marker("Eye_Rear_R", eng::Vec3(-0.38f, 1.42f, -1.1f)), rear_r, 0.9f, "HINT_ENTER_PASSENGER",
              false, "sit_drive", rear_r);
}

// Its wheel nodes carry the default wheel names, so make_wheel() finds and adopts them just as it
// does those of a real model.
std::unique_ptr<eng::Node3D> Jeep::_placeholder() const {
    auto root = std::make_unique<eng::Node3D>("jeep_placeholder");
    auto paint = eng::Material::standard(eng::Color(0.32f, 0.35f, 0.2f, 1.0f), 0.7f);
    auto rubber = eng::Material::standard(eng::Color(0.06f, 0.06f, 0.06f, 1.0f), 0.95f);
    auto* body = root->add<eng::MeshInstance>("Body", eng::Mesh::box(eng::Vec3(1.75f, 0.8f, 3.9f), paint));
    body->set_position(eng::Vec3(0, 0.95f, 0));
    for (const auto& n : _default_wheels()) {
        auto* w = root->add<eng::Node3D>(n);
        w->set_position(rule_centre(n, wheel_radius));
        auto* tyre = w->add<eng::MeshInstance>("Tyre", eng::Mesh::cylinder(wheel_radius, wheel_radius, 0.24f, 16, rubber));
        // The cylinder stands along Y; a quarter turn about Z lays it along X, the axle's
        // direction.
        tyre->set_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(eng::PI / 2, eng::Vec3(0, 0, 1)))),
                                           eng::Vec3(0.0f)));
    }
    return root;
}

void Jeep::build() {
    if (name().empty()) set_name("Jeep");
    const eng::Variant sheet = ModelKit::sheet(model_name);
    const float mass = sheet_float(sheet, "mass", 1700.0f);
    // Set before the placeholder is made and the wheels are placed, as both use it; without a
    // valid sheet value the tuning field stands.
    wheel_radius = sheet_float(sheet, "wheel_radius", wheel_radius);
    const float wheelbase = sheet_float(sheet, "wheelbase", 2.4f);

    // A model that exists but fails to load also ends up as the placeholder.
    std::unique_ptr<eng::Node3D> m = ModelKit::exists(model_name) ? ModelKit::load_model(model_name) : nullptr;
    if (!m) m = _placeholder();
    model = add_child(std::move(m));

    // The body's boxes.
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
    // Filtering comes before the empty test, so a subclass that rejects every box still gets the
    // default body box below.
    std::erase_if(boxes, [this](const BoxRecord& b) { return !_keep_box(b); });
    if (boxes.empty()) {
        BoxRecord b;
        b.name = "COL_body";
        b.xform = eng::Transform(eng::Mat3(1.0f), eng::Vec3(0, 0.95f, 0));
        b.size = eng::Vec3(1.75f, 0.8f, 3.9f);
        boxes.push_back(b);
    }
    ModelKit::add_boxes(this, boxes, "*");
    set_collision_layer(LAYER);
    set_collision_mask(MASK);

    configure(mass, power, top_speed_ms, body_size.z, body_size.x, body_size.y, wheelbase, wheel_radius);
    set_center_of_mass(eng::Vec3(0, wheel_radius * 0.55f, 0.05f));
    set_continuous_cd(true);
    set_can_sleep(true);

    // Wheels: the names in the model's sidecar file (a dictionary's keys, or a list), else the four defaults.
    std::vector<std::string> names;
    const eng::Variant& ws = sheet.get("wheels");
    if (ws.is_dict())
        for (const auto& [k, v] : ws.as_dict()) names.push_back(k);
    else if (ws.is_array())
        for (const auto& v : ws.as_array())
            if (v.is_string()) names.push_back(v.as_string());
    // Also covers a wheel list that held no strings, so the car does not end up without wheels.
    if (names.empty()) names = _default_wheels();
    for (const auto& n : names) make_wheel(n, int(names.size()), mass);
    collect_wheels();
    set_physics_process(true);

    _cargo();
    if (eng::Node3D* sw = ModelKit::find(model.get(), "SteeringWheel")) {
        _steering_wheel = sw;
        _steer_rest = sw->transform();
        eng::Vec3 axis_body(0, 0, 1);
        if (eng::Node3D* ax = ModelKit::find(model.get(), "SteeringAxis")) {
            // The axis runs from the SteeringAxis node to the steering wheel, both in body
            // coordinates. If the two nearly coincide there is no direction to normalize, and the
            // forward axis stays.
            eng::Vec3 d = ModelKit::rel(this, sw).origin - ModelKit::rel(this, ax).origin;
            if (glm::length(d) > 1e-4f) axis_body = glm::normalize(d);
        }
        // Into the wheel's parent frame, where its rest pose lives.
        eng::Mat3 parent = sw->parent() ? ModelKit::rel(this, static_cast<eng::Node3D*>(sw->parent())).basis : eng::Mat3(1.0f);
        if (sw->parent() == this) parent = eng::Mat3(1.0f);
        // The transpose of a rotation is its inverse, so this carries the body direction into the
        // parent's frame. Normalizing also removes an even scale on the parent.
        _steer_axis = glm::normalize(glm::transpose(parent) * axis_body);
    }

    _seats();
    make_sounds();
    make_lights();
    gauges.attach(model.get(), {{"G_Speed", "car_speed"},
                                {"G_Rpm", "car_rpm"},
                                {"G_Fuel", "car_fuel"},
                                {"G_Temp", "car_temp"},
                                {"G_Oil", "car_oil"}});
    set_process(true);
}

// Creates the physics wheel and moves the model's wheel node under it. The node's pose is measured
// first, because after the move its place relative to the body would be that of the new parent.
void Jeep::make_wheel(const std::string& name, int count, float mass) {
    eng::Node3D* node = model.valid() ? ModelKit::find(model.get(), name) : nullptr;
    eng::Transform rel = node ? ModelKit::rel(this, node) : eng::Transform(eng::Mat3(1.0f), rule_centre(name, wheel_radius));
    const eng::Vec3 centre = rel.origin;
    auto* w = add<eng::VehicleWheel>("V" + name);
    w->set_position(centre - eng::Vec3(0, WHEEL_DROP, 0));
    const float n = float(std::max(count, 1));
    w->radius = wheel_radius;
    w->rest_length = REST_LENGTH;
    w->travel = 0.22f;
    // Chosen so that n springs pressed in by 0.05 together balance gravity: with four wheels it is
    // 9.8 / 0.2 = 49, and 4 * 49 * 0.05 = 9.8. The 0.05 must match SAG, or the wheels' drop no
    // longer fits the resting height.
    w->stiffness = 9.8f / (n * 0.05f);
    // Four times the wheel's share of the weight, but at least 16000. For 1700 kg on four wheels
    // that is 16660.
    w->max_force = std::max(16000.0f, mass * 9.8f / n * 4.0f);
    w->damping_compression = 2.5f;
    w->damping_relaxation = 3.5f;
    w->friction_slip = 4.0f;
    w->roll_influence = 0.02f;
    w->traction = true;
    const float k = _steer_ratio(name, centre);
    w->steering_wheel = k != 0.0f;
    // A partial or reversed share is kept as metadata on the wheel; a full share needs no entry.
    if (k != 0.0f && k != 1.0f) w->set_meta("steer_k", k);
    _steer_geometry(w, centre);
    if (node && node->parent()) {
        // The native body turns and lifts the wheel node; its mesh rides along.
        std::unique_ptr<eng::Node> taken = node->parent()->remove_child(node);
        auto* moved = static_cast<eng::Node3D*>(w->add_child(std::move(taken)));
        // The physics wheel now supplies the position, so the mesh keeps its rotation and sits at
        // the wheel's origin.
        moved->set_transform(eng::Transform(rel.basis, eng::Vec3(0.0f)));
    }
}

void Jeep::make_sounds() {
    auto* es = add<EngineSound>("EngineSound");
    es->set_position(eng::Vec3(0, 0.8f, 1.4f));
    es->setup({"engine_car_idle", "engine_car_mid", "engine_car_high"}, {800.0f, 3000.0f, 6000.0f}, 6.0f, 4.0f);
    es->volume_db = -4.0f;
    _engine = es;
    auto* r = add<eng::AudioPlayer3D>("RoadRumble");
    if (r->load("assets/sounds/road_rumble.ogg")) {
        r->set_loop(true);
        r->set_reference_distance(5.0f);
    } else {
        eng::Log::warn("нет звука assets/sounds/road_rumble.ogg");
    }
    // The player is kept even if loading failed; rumble() checks for a stream before using it.
    _rumble = r;
}

void Jeep::make_lights() {
    _lights.build(this, model.get(), {{"Light_HL", eng::Vec3(0.6f, 0.95f, 1.95f)}, {"Light_HR", eng::Vec3(-0.6f, 0.95f, 1.95f)}},
                  40.0f, 28.0f);
}

bool Jeep::lights_on() const { return _lights.on(); }

void Jeep::toggle_lights() { _lights.toggle(); }

void Jeep::start_engine() {
    // Without this return, a repeated start would set off the ignition again while the engine
    // runs.
    if (engine_on) return;
    engine_on = true;
    EngineSound::ignition(this, _engine.valid() ? _engine->position() : eng::Vec3(0, 0.8f, 1.4f));
}

void Jeep::stop_engine() { engine_on = false; }

// Clears the pedal as well as the engine, so a value left from the last tick does not keep driving
// the wreck.
void Jeep::hold_wrecked() {
    wrecked = true;
    engine_on = false;
    drive_input = 0.0f;
}

void Jeep::on_destroyed() {
    hold_wrecked();
    driven = false;
}

bool Jeep::offers(VehicleOp op) const {
    return op == VehicleOp::ToggleLights || op == VehicleOp::SetStowed || op == VehicleOp::EngineRunning;
}

// An unknown seat is ignored. Taking the driving seat also starts the engine, unless it already
// runs or the jeep is wrecked.
void Jeep::occupy(const std::string& id, eng::Node* who) {
    SeatPtr s = seat(id);
    if (!s) return;
    s->who = who;
    if (s->drive) {
        driven = true;
        if (!engine_on && !wrecked) start_engine();
    }
}

// Empties the seat, and for the driving seat also releases the controls, then returns where the
// person stands. An unknown seat gives the jeep's own position; a seat with no eye node searches
// from 1.4 m above it.
eng::Vec3 Jeep::vacate(const std::string& id) {
    SeatPtr s = seat(id);
    if (!s) return global_position();
    s->who.reset();
    if (s->drive) CarContract::release(*this);
    eng::Node3D* eye = s->eye.get();
    return exit_spot(eye ? eye->global_position() : global_position() + eng::Vec3(0, 1.4f, 0));
}

bool Jeep::can_exit(const std::string& /*id*/) const { return CarContract::can_exit(*this); }

void Jeep::control(double /*delta*/) {
    // A wreck goes nowhere, whatever the driver presses (a pedal held at the blast included).
    if (wrecked || Damage::wrecked(this)) {
        drive_input = 0.0f;
        return;
    }
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    // While modal is set, the engine, brake and reset keys are ignored.
    const bool modal = a && a->modal;
    if (!modal && in && in->is_action_just_pressed_tick("engines")) {
        if (engine_on)
            stop_engine();
        else
            start_engine();
    }
    // Read after the engine key, so switching off cuts the drive in the same tick.
    drive_input = engine_on && a ? a->axis("move_back", "move_forward") : 0.0f;
    steer_input = a ? a->axis("move_right", "move_left") : 0.0f;
    handbrake = !modal && a && a->held("brake") > 0.5f;
    // The y of the body's up axis is the cosine of its tilt: 1 upright, 0.5 at 60 degrees,
    // negative on the roof. Orthonormalizing keeps scale out of that test.
    if (!modal && in && in->is_action_just_pressed_tick("ramp") &&
        global_transform().orthonormalized().basis[1].y < TIPPED_UP_Y)
        reset_upright();
}

VehicleHudState Jeep::hud_state() const { return CarContract::hud_state(*this); }

VehicleNetState Jeep::net_state() const {
    int flags = 0;
    if (engine_on) flags |= VF_ENGINE;
    if (lights_on()) flags |= VF_LIGHTS;
    // The parachute, when one hangs on the jeep and is open.
    if (const eng::Node* chute = find_child("Chute", false); chute && chute->get_meta_or<bool>("open", false)) flags |= VF_CHUTE;
    return CarContract::net_state(*this, flags);
}

void Jeep::net_apply(const VehicleNetState& s) {
    _net = s;
    const bool on = s.has(VF_ENGINE);
    if (on != engine_on) {
        if (on)
            start_engine();
        else
            stop_engine();
    }
    _lights.set(s.has(VF_LIGHTS));
    CarContract::net_apply(*this, s);
}

void Jeep::set_puppet(bool on) {
    net_puppet = on;
    set_meta("net_puppet", on);
    CarContract::set_puppet(*this, on);
    // Dropping the last remote state keeps an old one from being used if the jeep becomes a puppet
    // again before new data arrives.
    if (!on) _net.reset();
}

// Tries four spots around the body and returns the first that can be seen from f, has room for a
// person and, where ground is found, rests on it. With no physics world or no free spot, the
// answer is 2 m above the jeep's origin.
eng::Vec3 Jeep::exit_spot(const eng::Vec3& f) const {
    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 fallback = t.origin + eng::Vec3(0, 2.0f, 0);  // world up: a jeep on its roof too
    eng::PhysicsWorld* w = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!w) return fallback;
    // In body coordinates the sign of x tells which side the person sat on, and that side is tried
    // first. The default body gives 0.9 + 0.55 = 1.45 m sideways and 2.0 + 1.2 = 3.2 m to the
    // front or rear.
    const eng::Vec3 l = t.affine_inverse().xform(f);
    const float s = l.x >= 0.0f ? 1.0f : -1.0f;
    const float sx = body_size.x / 2.0f + 0.55f, sz = body_size.z / 2.0f + 1.2f;
    const eng::Vec3 tries[4] = {{s * sx, 0.05f, l.z}, {-s * sx, 0.05f, l.z}, {0.0f, 0.05f, sz}, {0.0f, 0.05f, -sz}};
    const eng::Vec3 up(0, 1, 0);
    for (const eng::Vec3& c : tries) {
        const eng::Vec3 p = t.xform(c);
        // A blocked line from the seat means the spot lies behind something, such as a wall, so it
        // is rejected even if there is room. The jeep is skipped, since the line starts inside it.
        eng::RayQuery sight(f, p + up, 1 | 4);
        sight.skip = instance_id();
        if (w->ray_cast(sight)) continue;
        eng::ShapeQuery q(eng::Shape::capsule(EXIT_RADIUS, EXIT_HEIGHT), eng::Transform(eng::Mat3(1.0f), p + up * 0.95f),
                          EXIT_MASK);
        q.exclude = {instance_id()};
        if (!w->intersect_shape(q, 1).empty()) continue;
        // Looks from 1 m above the spot to 3 m below it. A hit sets the feet 5 cm above the
        // ground; with no hit the spot is used as it is.
        eng::RayQuery down(p + up, p - up * 3.0f, 1);
        down.skip = instance_id();
        if (eng::RayHit h = w->ray_cast(down)) return h.point + up * 0.05f;
        return p;
    }
    return fallback;
}

// Old pins are released first, putting their meshes back at the wheel centres, so a second call
// with true captures fresh poses rather than adding duplicates.
void Jeep::set_stowed(bool on) {
    for (Pin& p : _pins)
        if (p.mesh.valid()) p.mesh->set_position(eng::Vec3(0.0f));
    _pins.clear();
    if (!on) return;
    for (eng::VehicleWheel* w : wheels())
        for (const auto& c : w->children())
            if (auto* m = dynamic_cast<eng::Node3D*>(c.get())) {
                if (dynamic_cast<eng::Particles*>(m)) continue;
                // Wheel transform times mesh transform is the mesh's pose in the body's frame,
                // which frame() holds while the wheel moves.
                _pins.push_back({m, w, w->transform() * m->transform()});
            }
}

void Jeep::rumble(float v) {
    eng::AudioPlayer3D* r = _rumble.get();
    if (!r || !r->stream()) return;
    if (v <= RUMBLE_MIN_SPEED) {
        if (r->is_playing()) r->stop();
        return;
    }
    if (!r->is_playing()) r->play();
    // Pitch rises from 0.6 by 0.04 per m/s, passes 1.0 at 10 m/s and stops at 1.5 from 22.5 m/s.
    r->set_pitch(std::clamp(0.6f + v / 25.0f, 0.6f, 1.5f));
    // Speed becomes decibels: 20 m/s and above gives -6, 2 m/s gives -26. The 0.05 floor keeps the
    // logarithm finite.
    r->set_volume_db(20.0f * std::log10(std::clamp(v / 20.0f, 0.05f, 1.0f)) - 6.0f);
}

void Jeep::frame(double delta) {
    const float dt = float(delta);
    // Multiplying by the wheel's inverse cancels its spin and lift, so the mesh stays at its
    // pinned pose on the body.
    for (const Pin& p : _pins)
        if (p.mesh.valid() && p.wheel.valid()) p.mesh->set_transform(p.wheel->transform().affine_inverse() * p.pose);

    const float steer = net_puppet && _net ? std::clamp(_net->axes[0], -1.0f, 1.0f) * MAX_STEER : get_steer_angle();
    // Turned from the stored rest pose each frame, so rounding does not build up. The steering
    // wheel moves six times the road wheels' angle.
    if (eng::Node3D* sw = _steering_wheel.get())
        sw->set_transform(eng::Transform(turned(_steer_axis, 6.0f * steer, _steer_rest.basis), _steer_rest.origin));

    const float rpm = net_puppet && _net ? _net->rpm * CarContract::RPM_SCALE : get_engine_rpm();
    const float load = net_puppet && _net ? std::fabs(_net->axes[1]) : get_load();
    if (EngineSound* es = _engine.get()) es->update(rpm, load, engine_on);

    const float target = engine_on ? 85.0f : 40.0f;
    // Moves at most 0.4 a second and lands on the target without overshooting; warming from 40 to
    // 85 takes 112.5 seconds.
    temperature += std::clamp(target - temperature, -0.4f * dt, 0.4f * dt);

    const float speed = std::fabs(forward_speed());
    GaugeValues g;
    g["car_speed"] = speed * 3.6f;
    g["car_rpm"] = engine_on ? rpm / 1000.0f : 0.0f;
    g["car_fuel"] = 0.72f;
    g["car_temp"] = temperature;
    // At 800 rpm this reads 2.0; it reaches its 4.6 limit at 3400 rpm.
    g["car_oil"] = engine_on ? std::clamp(1.2f + rpm / 1000.0f, 0.0f, 4.6f) : 0.0f;
    gauges.update(g, dt);

    float v = 0.0f;
    // A puppet's speed comes from the net_vel metadata if present, else from the last remote
    // state. A frozen local body keeps v at zero, which silences the rumble.
    if (net_puppet) {
        if (const auto* nv = get_meta<eng::Vec3>("net_vel")) v = glm::length(*nv);
        else if (_net) v = glm::length(_net->vel);
    } else if (!freeze()) {
        v = glm::length(linear_velocity());
    }
    rumble(v);
}

void Jeep::_process(double delta) { frame(delta); }


}  // namespace game
