/*
 * Turns an aircraft body into a flyable transport. build assembles the model, collision boxes,
 * legs, seats, doors and sounds from the "cargo_plane" sheet, with built-in values where the sheet
 * is silent, and has to run first. control turns the pilot's input into control values and
 * targets; frame then moves the visible parts, the boxes that ride on them and the sound. Doors,
 * ramp and gear chase a target fraction, so a toggle can reverse them halfway. On another peer's
 * copy net_apply supplies those targets, and the readers ending in _now use the received state in
 * place of the simulated one.
 */
#include "game/vehicles/cargo_plane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/paths.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/combat/flares.h"
#include "game/core/input_actions.h"
#include "game/core/local_player.h"
#include "game/vehicles/boarding_ladder.h"
#include "game/vehicles/door_reach.h"
#include "game/core/model_kit.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/vehicles/ramp_guard.h"

namespace game {

namespace {

constexpr float DEG = eng::PI / 180.0f;
// parts_step compares these names one by one, so a new moving part needs an entry here and a
// branch there.
constexpr const char* PART_NAMES[] = {"Prop_L",  "Prop_R", "Aileron_L", "Aileron_R", "Elevator", "Rudder",     "Flap_L",
                                      "Flap_R",  "Yoke_L", "Yoke_R",    "Throttle_L", "Throttle_R"};
constexpr const char* LEG_NODES[3] = {"Gear_Nose", "Gear_ML", "Gear_MR"};
constexpr const char* LEG_KEYS[3] = {"nose", "main_left", "main_right"};
constexpr const char* LEG_RADIUS_KEYS[3] = {"gear_nose_radius", "gear_ml_radius", "gear_mr_radius"};
constexpr const char* WHEEL_NODES[3] = {"GearWheel_Nose", "GearWheel_ML", "GearWheel_MR"};

float num(const eng::Variant& v, float def) {
    // Text, a missing value, NaN or infinity in the sheet all fall back to the default.
    if (!v.is_number()) return def;
    const double d = v.as_float(def);
    return std::isfinite(d) ? float(d) : def;
}
// Zero and negative values fall back too, which matters for the travel times that gear_step
// divides by.
float pos_num(const eng::Variant& v, float def) {
    const float f = num(v, def);
    return f > 0.0f ? f : def;
}
eng::Vec3 vec3(const eng::Variant& v, const eng::Vec3& def) {
    if (!v.is_array() || v.size() < 3) return def;
    const auto& a = v.as_array();
    // Each component falls back by itself, so one bad number does not discard the other two.
    return eng::Vec3(num(a[0], def.x), num(a[1], def.y), num(a[2], def.z));
}
eng::Mat3 about(const eng::Vec3& axis, float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, axis))); }
eng::Mat3 about_x(float a) { return about(eng::Vec3(1, 0, 0), a); }
eng::Mat3 about_y(float a) { return about(eng::Vec3(0, 1, 0), a); }
eng::Mat3 about_z(float a) { return about(eng::Vec3(0, 0, 1), a); }
// It stops at the target without overshooting: from 0.9 toward 1 with a step of 0.3 the result is
// 1.
float toward(float v, float target, float step) { return v < target ? std::min(target, v + step) : std::max(target, v - step); }
float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}
// The share must be above zero, so callers add a small amount first; 1 gives 0 dB and 0.5 about -6
// dB.
float db(float share) { return 20.0f * std::log10(share); }

}  // namespace

CargoPlane::CargoPlane(std::string name) : native::AircraftBody(std::move(name)) {}
CargoPlane::~CargoPlane() = default;

bool CargoPlane::wrecked() const { return Damage::wrecked(this); }

eng::Node3D* CargoPlane::part(const std::string& name) const {
    for (const auto& [n, p] : _parts)
        if (n == name) return p.node.get();
    return nullptr;
}

eng::AudioPlayer3D* CargoPlane::prop_sound(int i) const { return i == 0 || i == 1 ? _props_snd[size_t(i)].get() : nullptr; }
eng::AudioPlayer3D* CargoPlane::turbine_sound(int i) const { return i == 0 || i == 1 ? _turbines[size_t(i)].get() : nullptr; }

eng::AudioPlayer3D* CargoPlane::wind_sound() const { return _wind.get(); }
eng::AudioPlayer3D* CargoPlane::gear_sound() const { return _gear_snd.get(); }

eng::Node3D* CargoPlane::marker(const std::string& name, const eng::Vec3& fallback) {
    if (eng::Node3D* m = model.valid() ? ModelKit::find(model.get(), name) : nullptr) return m;
    auto* m = add<eng::Node3D>(name);
    m->set_position(fallback);
    return m;
}

std::unique_ptr<eng::Node3D> CargoPlane::placeholder() const {
    auto root = std::make_unique<eng::Node3D>("plane_placeholder");
    auto grey = eng::Material::standard(eng::Color(0.55f, 0.58f, 0.52f, 1.0f), 0.6f);
    auto box = [&](const char* name, const eng::Vec3& at, const eng::Vec3& size) {
        root->add<eng::MeshInstance>(name, eng::Mesh::box(size, grey))->set_position(at);
    };
    box("Fuselage", eng::Vec3(0, 2.9f, 0), eng::Vec3(2.9f, 2.9f, 22.0f));
    box("Wing", eng::Vec3(0, 4.5f, 0.5f), eng::Vec3(29.0f, 0.3f, 3.0f));
    box("Tailplane", eng::Vec3(0, 5.5f, -10.0f), eng::Vec3(9.0f, 0.2f, 2.0f));
    box("Fin", eng::Vec3(0, 6.5f, -10.5f), eng::Vec3(0.2f, 4.0f, 2.5f));
    return root;
}

void CargoPlane::build() {
    if (name().empty()) set_name("CargoPlane");
    // Its kind on the network.
    set_meta("net_sub", std::string("cargo_plane"));
    eng::Variant sheet = ModelKit::sheet("cargo_plane");
    // An empty dictionary in place of a missing sheet lets the lookups below run and yield their
    // defaults.
    if (!sheet.is_dict()) sheet = eng::Variant::dict();
    set_mass(pos_num(sheet.get("mass"), MASS));
    wing_area = pos_num(sheet.get("wing_area"), 75.0f);
    ramp_deg = pos_num(sheet.get("ramp_open_deg"), 16.0f) - 0.6f;
    // The floor height has to be known before make_boxes and make_slots, which place the ladders
    // and cargo slots by it.
    _floor_y = num(sheet.get("floor_y"), 1.45f);

    std::unique_ptr<eng::Node3D> m = ModelKit::exists("cargo_plane") ? ModelKit::load_model("cargo_plane") : nullptr;
    if (!m) m = placeholder();
    model = add_child(std::move(m));

    make_boxes(sheet);
    set_collision_layer(LAYER);
    set_collision_mask(MASK);
    set_center_of_mass(vec3(sheet.get("center_of_mass"), eng::Vec3(0, 2.2f, 0)));
    // The box is smaller than the plane, as the mass sits mostly inside its outline: the defaults
    // give 23.2 by 5 by 20.23 m.
    set_box_inertia(eng::Vec3(pos_num(sheet.get("span"), 29.0f) * 0.8f, 5.0f, pos_num(sheet.get("length"), 23.8f) * 0.85f), 1.0f);
    thrust_max = 84000.0f;
    prop_v = 175.0f;
    flaps_speed = 72.0f;
    control_speed = 52.0f;
    set_can_sleep(true);
    set_continuous_cd(false);
    make_legs(sheet);
    make_slots(sheet);
    // Parts the model lacks are left out, and the rest transform is saved before any turning,
    // because parts_step poses most of them from it. The placeholder has none of these names and
    // so stays still.
    for (const char* n : PART_NAMES)
        if (eng::Node3D* node = ModelKit::find(model.get(), n)) _parts.push_back({n, Part{node, node->transform()}});
    make_seats();
    make_gear_retract(sheet);
    make_sounds();
    gauges.attach(model.get(), {{"G_Speed", "plane_speed"},
                                {"G_Alt", "plane_alt"},
                                {"G_VS", "plane_vs"},
                                {"G_Rpm", "plane_rpm"},
                                {"G_Horizon", "plane_horizon"},
                                {"G_Heading", "plane_heading"}});
    set_physics_process(true);
    set_process(true);
}

void CargoPlane::make_boxes(const eng::Variant& sheet) {
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
    const bool none = boxes.empty();
    ramp = ModelKit::find(model.get(), "Ramp");
    if (eng::Node3D* r = ramp.get()) _ramp_rest = r->transform();
    ModelKit::add_boxes(this, boxes, "");
    for (const BoxRecord& b : boxes) {
        // Door boxes wait for the loop below, where their shape indices can be stored with the
        // door they belong to.
        if (b.parent.empty() || b.parent.rfind("Door_", 0) == 0) continue;
        const std::vector<int> idx = ModelKit::add_boxes(this, {b}, b.parent);
        if (b.parent == "Ramp" && ramp.valid() && !idx.empty())
            _ramp_shapes.push_back({idx.front(), ModelKit::rel(model.get(), ramp.get()).inverse() * b.xform});
    }
    const eng::Variant& list = sheet.get("doors");
    if (list.is_array())
        for (const eng::Variant& e : list.as_array()) {
            const std::string n = e.get("name").is_string() ? e.get("name").as_string() : std::string();
            eng::Node3D* node = n.empty() ? nullptr : ModelKit::find(model.get(), n);
            if (!node) continue;
            PlaneDoor d;
            d.name = n;
            d.node = node;
            d.rest = node->transform();
            // The sign is turned round: 90 in the sheet becomes a swing of -90 degrees about the
            // vertical axis.
            d.deg = -num(e.get("open_deg"), 90.0f);
            const eng::Transform hinge_inv = ModelKit::rel(model.get(), node).inverse();
            for (const BoxRecord& b : boxes)
                if (b.parent == n) {
                    const std::vector<int> idx = ModelKit::add_boxes(this, {b}, n);
                    if (!idx.empty()) d.shapes.push_back({idx.front(), hinge_inv * b.xform});
                }
            const eng::Vec3 h = vec3(e.get("hinge"), ModelKit::rel(model.get(), node).origin);
            // The sill is at floor height, 0.4 m behind the hinge, the same offset door_exit uses;
            // a hinge with x of zero or more puts the ladder on the left.
            d.ladder = BoardingLadder::make(this, eng::Vec3(h.x, _floor_y, h.z - 0.4f), h.x >= 0.0f ? 1 : -1);
            d.ladder.door = n;
            // make leaves the ladder unposed, so this first pose is what hides it.
            BoardingLadder::pose(d.ladder, 0.0f);
            doors.push_back(std::move(d));
        }
    // A model without collision boxes, such as the placeholder, gets a plain floor, wing and fin
    // so that it can still be stood on and hit.
    if (none) {
        auto box = [](const char* n, const eng::Vec3& at, const eng::Vec3& size) {
            BoxRecord b;
            b.name = n;
            b.xform = eng::Transform(at);
            b.size = size;
            return b;
        };
        ModelKit::add_boxes(this,
                            {box("COL_floor", eng::Vec3(0, 1.4f, 0), eng::Vec3(2.8f, 0.1f, 20.0f)),
                             box("COL_wing", eng::Vec3(0, 4.5f, 0.5f), eng::Vec3(29.0f, 0.3f, 3.0f)),
                             box("COL_fin", eng::Vec3(0, 6.5f, -10.5f), eng::Vec3(0.2f, 4.0f, 2.5f))},
                            "");
    }
}

void CargoPlane::make_legs(const eng::Variant& sheet) {
    const eng::Vec3 defaults[3] = {eng::Vec3(0, 0.45f, 7.2f), eng::Vec3(1.6f, 0.6f, -0.6f), eng::Vec3(-1.6f, 0.6f, -0.6f)};
    const eng::Variant& gear = sheet.get("gear");
    // The index saved with each wheel is later handed to get_leg_roll_speed and
    // get_leg_compression, so the legs must keep this order of nose, left, right.
    for (int i = 0; i < 3; ++i) {
        eng::Node3D* n = ModelKit::find(model.get(), LEG_NODES[i]);
        const eng::Vec3 at = n ? ModelKit::rel(model.get(), n).origin : defaults[i];
        float r = i == 0 ? 0.45f : 0.6f;
        // A radius in the "gear" table wins over the flat key, and the built-in one is used when
        // neither gives a positive number.
        if (gear.is_dict() && gear.get(LEG_KEYS[i]).is_dict())
            r = pos_num(gear.get(LEG_KEYS[i]).get("radius"), r);
        else
            r = pos_num(sheet.get(LEG_RADIUS_KEYS[i]), r);
        add_leg(at, r, i == 0, i == 0 ? 260000.0f : 900000.0f);
        if (eng::Node3D* w = ModelKit::find(model.get(), WHEEL_NODES[i])) _gear_wheels.push_back({w, w->transform(), i, r, 0.0f});
    }
}

void CargoPlane::make_slots(const eng::Variant& sheet) {
    _hold = std::make_unique<CargoHold>(this);
    const eng::Variant& h = sheet.get("cargo_hold");
    const float w = pos_num(h.get("floor_width"), 2.37f);
    const float z_from = num(h.get("z_from"), -6.0f), z_to = num(h.get("z_to"), 5.0f);
    // With the defaults the row runs from z -3.4 to 4, and int(7.4 / 1.26) gives 5 slots, the
    // first centred at z -2.77.
    const float z0 = std::max(z_from + 0.5f, -3.4f), z1 = z_to - 1.0f;
    const int n = z1 > z0 ? int((z1 - z0) / 1.26f) : 0;
    // The row stands against the right wall, 4 cm off it, at x -0.515 for the default width. The
    // cap of 32 bounds the count if the sheet gives a huge hold.
    for (int i = 0; i < n && i < 32; ++i)
        _hold->add_slot(eng::Transform(eng::Vec3(-(w / 2.0f - 0.63f - 0.04f), _floor_y, z0 + 1.26f * (float(i) + 0.5f))),
                        eng::Vec3(1.26f, 1.6f, 1.26f));
}

void CargoPlane::make_seats() {
    eng::Node3D* eye_p = marker("Eye_Pilot", eng::Vec3(0.55f, 3.5f, 8.6f));
    eng::Node3D* eye_c = marker("Eye_Copilot", eng::Vec3(-0.55f, 3.5f, 8.6f));
    // A model without a seat node gets one 0.75 m below the eye, so the eyes have to be found or
    // made first.
    auto seat_of = [&](const char* n, eng::Node3D* eye) {
        if (eng::Node3D* s = ModelKit::find(model.get(), n)) return s;
        const eng::Vec3 e = ModelKit::rel(this, eye).origin;
        return marker(n, e - eng::Vec3(0, 0.75f, 0));
    };
    eng::Node3D* seat_p = seat_of("Seat_Pilot", eye_p);
    eng::Node3D* seat_c = seat_of("Seat_Copilot", eye_c);
    const eng::Vec3 sp = ModelKit::rel(this, seat_p).origin;
    auto* stand = add<eng::Node3D>("CockpitStand");
    // The stand is on the centre line, behind and below the pilot's seat: with the fallback
    // markers it is at (0, 2.4, 7.5). vacate returns this point for either seat.
    stand->set_position(eng::Vec3(0, sp.y - 0.35f, sp.z - 1.1f));
    _stand = stand;
    seats.add("pilot", eye_p, seat_p, 1.3f, "HINT_ENTER_PILOT", true, "sit_pilot", stand);
    seats.add("copilot", eye_c, seat_c, 1.3f, "HINT_ENTER_COPILOT", false, "sit_pilot", stand);
}

void CargoPlane::make_gear_retract(const eng::Variant& sheet) {
    const eng::Variant& g = sheet.get("gear_retract");
    // Without this table no strut is recorded, and toggle_gear then refuses, which leaves the gear
    // fixed.
    if (!g.is_dict()) return;
    _gear_time = pos_num(g.get("time_s"), 7.0f);
    _gdoor_time = pos_num(g.get("doors_time_s"), 1.5f);
    for (const char* key : LEG_KEYS) {
        const eng::Variant& leg = g.get(key);
        if (!leg.is_dict()) continue;
        if (leg.get("node").is_string())
            if (eng::Node3D* n = ModelKit::find(model.get(), leg.get("node").as_string()))
                _struts.push_back({n, n->transform(), num(leg.get("retract_deg"), 90.0f)});
        if (leg.get("doors").is_array())
            for (const eng::Variant& d : leg.get("doors").as_array()) {
                if (!d.get("node").is_string()) continue;
                eng::Node3D* n = ModelKit::find(model.get(), d.get("node").as_string());
                if (!n) continue;
                // Any axis name other than "z" means x, and a missing one means z.
                const bool z = !d.get("axis").is_string() || d.get("axis").as_string() == "z";
                _gdoors.push_back({n, n->transform(), z, num(d.get("open_deg"), 90.0f)});
            }
    }
}

void CargoPlane::make_sounds() {
    // The players are set to loop but not started; sound_step and gear_step do that. A missing
    // file leaves the player without a stream, which those steps check for before touching it.
    auto player = [&](const std::string& sound, const eng::Vec3& at, float unit) {
        auto* p = add<eng::AudioPlayer3D>("Snd_" + sound);
        p->set_position(at);
        p->set_reference_distance(unit);
        p->set_max_db(6.0f);
        // The recording as a WAV when there is one, else the OGG.
        std::string path = eng::Paths::resource("assets/sounds/" + sound + ".wav");
        if (path.empty()) path = eng::Paths::resource("assets/sounds/" + sound + ".ogg");
        if (path.empty())
            eng::Log::warn("нет звука " + sound);
        else
            p->load(path);
        p->set_loop(true);
        return p;
    };
    for (int i = 0; i < 2; ++i) {
        const float s = i == 0 ? 1.0f : -1.0f;
        eng::Node3D* prop = part(i == 0 ? "Prop_L" : "Prop_R");
        const eng::Vec3 at = prop ? ModelKit::rel(this, prop).origin : eng::Vec3(4.6f * s, 3.95f, 2.5f);
        _props_snd[size_t(i)] = player("turboprop_prop", at, 26.0f);
        // The turbine is heard 2.5 m behind its propeller.
        _turbines[size_t(i)] = player("turboprop_turbine", at - eng::Vec3(0, 0, 2.5f), 16.0f);
    }
    _wind = player("wind_speed", eng::Vec3(0, 3.0f, 8.0f), 10.0f);
    _gear_snd = player("gear_motor", eng::Vec3(0, 1.3f, 3.0f), 8.0f);
}

// ---- volumes and the ramp and doors

bool CargoPlane::cabin_contains(const eng::Vec3& p) const {
    // The test is made in the plane's own frame, so it holds in a bank or climb as well.
    const eng::Vec3 l = global_transform().orthonormalized().xform_inv(p);
    if (std::fabs(l.x) >= 1.35f || l.y >= 4.3f || l.z >= 9.9f) return false;
    if (l.y > 1.15f && l.z > -6.2f) return true;
    // The ramp's space reaches lower and further back but counts only while the ramp is out: a
    // point at (0, 0.5, -8) is outside with it shut and inside with it open.
    return ramp.valid() && ramp_open > 0.05f && l.z > -9.8f && l.z < -5.6f && l.y > 0.0f;
}

bool CargoPlane::hold_contains(const eng::Vec3& p) const {
    const eng::Vec3 l = global_transform().orthonormalized().xform_inv(p);
    // The bounds stop short of the cockpit, where the fallback eyes are at z 8.6, and of the ramp.
    return std::fabs(l.x) < 1.35f && l.y > 1.15f && l.y < 4.3f && l.z > -5.6f && l.z < 6.0f;
}

void CargoPlane::toggle_ramp() {
    if (!ramp.valid()) return;
    // Only the target flips, so a second call in mid-travel sends the ramp back from where it is.
    // The body may be asleep, hence the wake.
    ramp_target = ramp_target > 0.5f ? 0.0f : 1.0f;
    wake();
}

bool CargoPlane::near_ramp(const eng::Vec3& p) const {
    const eng::Node3D* r = ramp.get();
    return r && glm::length(r->global_position() - p) < 7.0f;
}

std::string CargoPlane::near_door(const eng::Vec3& p) const {
    std::vector<DoorReach::Probe> probes;
    for (const PlaneDoor& d : doors)
        if (const eng::Node3D* n = d.node.get()) probes.push_back({d.name, n->global_transform().xform(eng::Vec3(0, 1.0f, -0.4f))});
    return DoorReach::nearest(probes, DoorReach::chest(p));
}

void CargoPlane::toggle_door(const std::string& name) {
    for (PlaneDoor& d : doors)
        if (d.name == name) d.target = d.target > 0.5f ? 0.0f : 1.0f;
    wake();
}

eng::Vec3 CargoPlane::door_exit(const eng::Vec3& p) const {
    const std::string n = near_door(p);
    for (const PlaneDoor& d : doors)
        if (!n.empty() && d.name == n && d.open >= 0.8f && d.node.valid()) {
            const eng::Vec3 at = ModelKit::rel(this, d.node.get()).origin;
            // The step goes 1.4 m outward from the hinge: x -1.4 leads to -2.8. A hinge within 5
            // cm of the centre line has no clear side and goes to +x.
            const float s = std::fabs(at.x) <= 0.05f ? 1.0f : (at.x > 0.0f ? 1.0f : -1.0f);
            return global_transform().orthonormalized().xform(eng::Vec3(at.x + 1.4f * s, _floor_y, at.z - 0.4f));
        }
    // Infinity tells the caller that there is no exit here, so the result must be tested before
    // use.
    return eng::Vec3(std::numeric_limits<float>::infinity());
}

// Something heavier than 5 kg in a ramp box raised a little: a closing ramp waits for it.
bool CargoPlane::ramp_blocked() const {
    std::vector<int> boxes;
    for (const FollowBox& f : _ramp_shapes) boxes.push_back(f.shape);
    return RampGuard::blocked(*this, boxes);
}

void CargoPlane::toggle_gear() {
    if (_struts.empty()) return;
    // Raising is refused on the ground, where it would drop the plane on its belly; lowering is
    // allowed anywhere.
    if (!gear_up && on_ground_now()) return;
    gear_up = !gear_up;
}

std::string CargoPlane::gear_state() const {
    // The fraction covers the legs alone, so "up" is reported while the gear doors are still
    // closing.
    if (gear_t >= 1.0f) return "up";
    if (gear_t <= 0.0f) return "down";
    return "moving";
}

// On a copy these four read the last received state, or the received motion for airspeed. Before
// the first state arrives the ground flag is false and rpm and flaps are 0.
bool CargoPlane::on_ground_now() const { return net_puppet ? (_net && _net->has(VF_GROUND)) : get_on_ground(); }
float CargoPlane::rpm_now() const { return net_puppet ? (_net ? _net->rpm : 0.0f) : get_rpm(); }
float CargoPlane::airspeed_now() const { return net_puppet ? glm::length(linear_velocity()) : get_airspeed(); }
float CargoPlane::flaps_now() const { return net_puppet ? (_net && _net->movers.size() >= 2 ? _net->movers[1] : 0.0f) : get_flaps(); }

// ---- seats and control

bool CargoPlane::offers(VehicleOp op) const {
    switch (op) {
        case VehicleOp::ToggleRamp:
        case VehicleOp::NearRamp:
        case VehicleOp::NearDoor:
        case VehicleOp::ToggleDoor:
        case VehicleOp::DoorExit:
        case VehicleOp::CabinContains:
        case VehicleOp::HoldContains:
        case VehicleOp::EngineRunning:
            return true;
        default:
            return false;
    }
}

void CargoPlane::occupy(const std::string& id, eng::Node* who) {
    SeatPtr s = seat(id);
    if (!s) return;
    s->who = who;
    // A seat without controls ends here, so a copilot neither marks the plane as piloted nor
    // starts its engines.
    if (!s->drive) return;
    piloted = true;
    const Settings* st = Settings::of(this);
    // The simple setting starts the engines on boarding; otherwise the pilot has to do it with the
    // "engines" action.
    if (st && st->simple() && !wrecked()) engine_on = true;
    wake();
}

eng::Vec3 CargoPlane::vacate(const std::string& id) {
    SeatPtr s = seat(id);
    if (s) {
        s->who.reset();
        if (s->drive) {
            piloted = false;
            // The stick, pedals and taxi input go neutral, but throttle and engines stay as set,
            // so leaving the seat in flight does not cut the power.
            elevator = aileron = rudder = taxi = 0.0f;
        }
    }
    return _stand.valid() ? _stand->global_position() : global_position();
}

void CargoPlane::control(double delta) {
    if (wrecked()) return;
    const float dt = float(delta);
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = a && a->modal;
    auto held = [a](const char* act) { return a ? a->held(act) : 0.0f; };
    throttle = std::clamp(throttle + (held("throttle_up") - held("throttle_down")) * THROTTLE_RATE * dt, 0.0f, 1.0f);
    // NaN stands for no touch lever. A finite one overrides the keys: 0.4 sets the throttle to
    // 0.4, while -0.3 sets it to 0 and also brakes further down.
    const double lever = a ? a->touch_lever : std::nan("");
    if (std::isfinite(lever)) throttle = std::clamp(float(lever), 0.0f, 1.0f);
    elevator = held("move_back") - held("move_forward");
    aileron = held("move_right") - held("move_left");
    const float r = held("rudder_right") - held("rudder_left");
    const bool g = in && in->is_key_pressed(SDL_SCANCODE_G);
    if (g && !_g_was && !modal) toggle_gear();
    // The key state is stored even under a modal screen, so a G still held when the screen closes
    // does not count as a new press.
    _g_was = g;
    const bool ground = get_on_ground();
    if (!modal && in && in->is_action_just_pressed_tick("flares")) Flares::drop(this);
    if (ground && get_airspeed() < STILL) Flares::refill(this);
    // On the ground the roll keys steer as well. This has to come before the taxi branch, which
    // clears the aileron.
    rudder = std::clamp(r + (ground ? aileron : 0.0f), -1.0f, 1.0f);
    taxi = 0.0f;
    if (ground && throttle < 0.02f) {
        // At idle on the ground the pitch keys drive the taxi input: forward gives elevator -1 and
        // so taxi 1.
        taxi = -elevator;
        elevator = aileron = 0.0f;
    }
    brake = held("brake") > 0.5f || (std::isfinite(lever) && lever < 0.0);
    if (!modal && in && in->is_action_just_pressed_tick("engines")) engine_on = !engine_on;
}

VehicleHudState CargoPlane::hud_state() const {
    VehicleHudState h;
    h.kind = "plane";
    const bool ground = on_ground_now();
    h.ias = airspeed_now() * 3.6f;
    h.alt = global_position().y;
    h.vs = get_vertical_speed();
    h.thr = throttle;
    h.flaps = flaps_now();
    // A stall is not shown on the ground, where low airspeed is normal.
    h.stall = get_stalled() && !ground;
    h.slow = !ground && airspeed_now() < 48.0f;
    h.engines = engine_on;
    h.rpm = rpm_now();
    h.reverse = get_reverser();
    h.gear_state = gear_state();
    return h;
}

// ---- network

VehicleNetState CargoPlane::net_state() const {
    VehicleNetState s = VehicleNetState::pose_of(*this);
    s.axes[0] = aileron;
    s.axes[1] = throttle;
    s.axes[2] = elevator;
    s.axes[3] = rudder;
    s.rpm = get_rpm();
    s.flags = (engine_on ? VF_ENGINE : 0) | (piloted ? VF_DRIVEN : 0) | (brake ? VF_BRAKE : 0) |
              (get_on_ground() ? VF_GROUND : 0) | (get_reverser() ? VF_REVERSE : 0) | (get_stalled() ? VF_STALL : 0);
    // The list is ramp, flaps, the doors in their own order, then gear. With two doors the gear is
    // at index 4, and net_apply counts the same way, so both must change together.
    s.movers.push_back(ramp_open);
    s.movers.push_back(get_flaps());
    for (const PlaneDoor& d : doors) s.movers.push_back(d.open);
    s.movers.push_back(gear_up ? 1.0f : 0.0f);
    return s;
}

void CargoPlane::net_apply(const VehicleNetState& s) {
    _net = s;
    engine_on = s.has(VF_ENGINE);
    aileron = std::clamp(s.axes[0], -1.0f, 1.0f);
    throttle = std::clamp(s.axes[1], 0.0f, 1.0f);
    elevator = std::clamp(s.axes[2], -1.0f, 1.0f);
    rudder = std::clamp(s.axes[3], -1.0f, 1.0f);
    const size_t n = s.movers.size();
    // Too short a list leaves the targets alone, and the return also keeps n - 2 below from
    // wrapping round.
    if (n < 2) return;
    // A fraction is rounded to a target and the copy runs the travel itself: 0.6 received means
    // fully open.
    ramp_target = s.movers[0] > 0.5f ? 1.0f : 0.0f;
    for (size_t i = 0; i < doors.size() && i < n - 2; ++i) doors[i].target = s.movers[i + 2] > 0.5f ? 1.0f : 0.0f;
    // The gear entry is read only if the list reaches it: two doors need five movers.
    if (n >= doors.size() + 3) gear_up = s.movers[doors.size() + 2] > 0.5f;
}

void CargoPlane::set_puppet(bool on) {
    net_puppet = on;
    set_meta("net_puppet", on);
    if (on) {
        piloted = false;
        taxi = 0.0f;
    } else {
        // The last received rpm is handed to the body before the state is dropped, so the engines
        // carry on from that speed when control passes here.
        if (_net) set_rpm(_net->rpm);
        _net.reset();
    }
}

// ---- wreck

void CargoPlane::hold_wrecked() {
    engine_on = false;
    throttle = 0.0f;
    taxi = 0.0f;
}

void CargoPlane::on_destroyed() {
    engine_on = false;
    piloted = false;
    throttle = 0.0f;
    elevator = aileron = rudder = taxi = 0.0f;
}

// ---- per frame

void CargoPlane::place_boxes(const std::vector<FollowBox>& boxes, const eng::Transform& hinge) {
    // The local part was taken relative to the hinge at rest, so this product carries each box
    // along with its panel.
    for (const FollowBox& f : boxes) set_shape_transform(f.shape, hinge * f.local);
}

void CargoPlane::gear_step(float dt) {
    // Raising moves the legs first and then shuts the doors; lowering opens the doors first. The
    // legs thus never travel while the doors are shutting or still opening. At 7 s and 1.5 s one
    // full change takes 8.5 s.
    if (gear_up) {
        gear_t = toward(gear_t, 1.0f, dt / _gear_time);
        if (gear_t >= 1.0f) _doors_t = toward(_doors_t, 0.0f, dt / _gdoor_time);
    } else {
        _doors_t = toward(_doors_t, 1.0f, dt / _gdoor_time);
        if (_doors_t >= 1.0f) gear_t = toward(gear_t, 0.0f, dt / _gear_time);
    }
    // The body counts the gear as down only at the very end of its travel, not on the way.
    set_gear_down(gear_t <= 0.0f);
    // The pump runs while the gear or its doors travel.
    if (eng::AudioPlayer3D* s = _gear_snd.get(); s && s->stream()) {
        const bool moving = gear_up ? (gear_t < 1.0f || _doors_t > 0.0f) : (gear_t > 0.0f || _doors_t < 1.0f);
        if (moving && !s->is_playing()) s->play();
        if (!moving && s->is_playing()) s->stop();
    }
    for (const Strut& s : _struts)
        if (eng::Node3D* n = s.node.get()) n->set_transform(eng::Transform(s.rest.basis * about_x(s.retract_deg * DEG * gear_t), s.rest.origin));
    for (const GearDoor& d : _gdoors)
        if (eng::Node3D* n = d.node.get())
            n->set_transform(eng::Transform(d.rest.basis * (d.axis_z ? about_z(d.open_deg * DEG * _doors_t) : about_x(d.open_deg * DEG * _doors_t)),
                                            d.rest.origin));
}

void CargoPlane::parts_step(float dt) {
    const float rpm = rpm_now(), flaps = flaps_now();
    for (auto& [n, p] : _parts) {
        eng::Node3D* node = p.node.get();
        if (!node) continue;
        eng::Mat3 turn(1.0f);
        eng::Vec3 shift(0.0f);
        if (n == "Prop_L" || n == "Prop_R") {
            // Spun on from where they are: the angle is kept in the node itself.
            const float a = (n == "Prop_L" ? 1.0f : -1.0f) * rpm * 24.0f * dt;
            // At full rpm a frame of 0.01 s adds 0.24 rad, and the two propellers turn opposite
            // ways. Posing from rest, as below, would throw the gathered angle away.
            node->set_transform(eng::Transform(node->transform().basis * about_z(a), p.rest.origin));
            continue;
        }
        // The ailerons deflect in opposite directions from one input, up to 0.35 rad, about 20
        // degrees.
        if (n == "Aileron_L") turn = about_x(aileron * 0.35f);
        if (n == "Aileron_R") turn = about_x(-aileron * 0.35f);
        if (n == "Elevator") turn = about_x(-elevator * 0.4f);
        if (n == "Rudder") turn = about_y(-rudder * 0.4f);
        if (n == "Flap_L" || n == "Flap_R") turn = about_x(flaps * 0.45f);
        if (n == "Yoke_L" || n == "Yoke_R") {
            turn = about_x(-elevator * 0.25f) * about_z(aileron * 0.6f);
            shift = eng::Vec3(0, 0, -elevator * 0.08f);
        }
        if (n == "Throttle_L" || n == "Throttle_R") turn = about_x(-throttle * 0.9f);
        node->set_transform(eng::Transform(p.rest.basis * turn, p.rest.origin + shift));
    }
    const eng::Transform t = global_transform().orthonormalized();
    const bool ground = on_ground_now();
    for (GearWheel& w : _gear_wheels) {
        eng::Node3D* node = w.node.get();
        if (!node) continue;
        // A copy takes its wheel speed from its forward velocity, and in the air its wheels stand
        // still.
        const float speed = net_puppet ? (ground ? glm::dot(linear_velocity(), t.basis[2]) : 0.0f) : get_leg_roll_speed(w.leg);
        // At 6 m/s a 0.6 m wheel gains 10 rad each second. The remainder keeps the angle small so
        // that it does not lose precision over a long roll.
        w.spin = std::fmod(w.spin + speed / std::max(w.radius, 0.05f) * dt, 2.0f * eng::PI);
        const float steer = w.leg == 0 ? (net_puppet ? rudder * 0.5f : get_nose_steer()) : 0.0f;
        const float rise = net_puppet ? 0.0f : get_leg_compression(w.leg);
        // Steering is applied outside the spin, so the axle turns with the nose leg; the wheel
        // also rises by the leg's compression.
        node->set_transform(eng::Transform(about_y(steer) * about_x(w.spin) * w.rest.basis, w.rest.origin + eng::Vec3(0, rise, 0)));
    }
}

void CargoPlane::doors_step(float dt) {
    // A ladder comes out only with its door told to open and the plane standing; once the plane
    // rolls it folds away though the door stays open.
    const bool stands = on_ground_now() && glm::length(linear_velocity()) < STILL;
    for (PlaneDoor& d : doors) {
        const float was = d.open;
        d.open = toward(d.open, d.target, dt / DOOR_TIME);
        BoardingLadder::step(d.ladder, d.target > 0.5f && stands, dt);
        d.ladder_t = d.ladder.t;
        eng::Node3D* n = d.node.get();
        if (!n) continue;
        n->set_transform(eng::Transform(about_y(d.deg * DEG * smooth(d.open)) * d.rest.basis, d.rest.origin));
        // Moving shapes is skipped while the door rests, except the first time, when they have not
        // been placed yet.
        if (d.open != was || !d.posed) {
            place_boxes(d.shapes, ModelKit::rel(model.get(), n));
            d.posed = true;
        }
    }
}

void CargoPlane::ramp_step(float dt) {
    eng::Node3D* r = ramp.get();
    if (!r) return;
    const float was = ramp_open;
    const bool closing = ramp_target < ramp_open;
    // The load is checked only while closing. A blocked ramp holds its place and goes on by itself
    // once clear, because the target is unchanged.
    if (!(closing && ramp_blocked())) ramp_open = toward(ramp_open, ramp_target, dt / RAMP_TIME);
    r->set_transform(eng::Transform(about_x(-ramp_deg * DEG * smooth(ramp_open)) * _ramp_rest.basis, _ramp_rest.origin));
    if (ramp_open != was || !_ramp_posed) {
        place_boxes(_ramp_shapes, ModelKit::rel(model.get(), r));
        _ramp_posed = true;
    }
}

bool CargoPlane::inside_view() const {
    World* w = World::of(this);
    if (!w) return false;
    // For a player aboard his view mode decides, wherever the camera hangs; for others the
    // camera's place in the fuselage does.
    if (const LocalPlayer* lp = w->local_player.get(); lp && lp->aboard(this)) return lp->first_person();
    const eng::Camera* cam = w->camera.get();
    if (!cam) return false;
    const eng::Vec3 l = global_transform().orthonormalized().xform_inv(cam->global_position());
    return std::fabs(l.x) < 1.5f && l.z > -7.0f && l.z < 9.5f && l.y > 1.3f && l.y < 4.5f;
}

void CargoPlane::sound_step(float dt) {
    const float r = rpm_now();
    const bool sounding = r > 0.02f;
    // The change takes a third of a second, going from 15000 to 2200 Hz and down by 5 dB, so
    // switching views does not click.
    _muffle_k = toward(_muffle_k, inside_view() ? 1.0f : 0.0f, 3.0f * dt);
    const float cutoff = 15000.0f + (2200.0f - 15000.0f) * _muffle_k;
    const float muffle = -5.0f * _muffle_k;
    // The first quarter of the rpm range is spinning up and the rest is load: 0.625 gives spin 1
    // and work 0.5.
    const float spin = std::clamp(r / 0.25f, 0.0f, 1.0f), work = std::clamp((r - 0.25f) / 0.75f, 0.0f, 1.0f);
    auto run = [&](eng::AudioPlayer3D* p, float pitch, float vol) {
        if (!p || !p->stream()) return;
        if (!sounding) {
            if (p->is_playing()) p->stop();
            return;
        }
        if (!p->is_playing()) {
            const float len = float(std::min(3.0, p->stream()->length_seconds()));
            // A random start within the first 3 s keeps the two engines from playing the same
            // recording in step.
            p->play(std::uniform_real_distribution<float>(0.0f, std::max(len, 0.0f))(_rng));
        }
        p->set_pitch(pitch);
        p->set_volume_db(vol);
        p->set_lowpass_hz(cutoff);
    };
    for (int i = 0; i < 2; ++i) {
        const float detune = i == 0 ? 1.002f : 0.998f;
        run(_props_snd[size_t(i)].get(), 0.35f + (0.78f - 0.35f) * spin + 0.27f * work * detune,
            db(spin * (0.55f + 0.45f * work) + 0.001f) + muffle);
        // Turbines are muffled harder inside, by 8 dB against the propellers' 5.
        run(_turbines[size_t(i)].get(), 0.4f + 0.6f * r, db(std::clamp(r * 1.2f, 0.0f, 1.0f) + 0.001f) - 4.0f + 1.6f * muffle);
    }
    if (eng::AudioPlayer3D* w = _wind.get(); w && w->stream()) {
        const float v = airspeed_now();
        // Wind needs no engine, so a glide with the engines off is still heard; below 1 m/s it
        // stops.
        if (v > 1.0f) {
            if (!w->is_playing()) w->play();
            w->set_pitch(std::clamp(0.6f + v / 120.0f, 0.6f, 1.6f));
            w->set_volume_db(db(std::clamp(v / 80.0f, 0.0f, 1.0f) + 0.0001f) - 4.0f + muffle);
        } else if (w->is_playing()) {
            w->stop();
        }
    }
}

void CargoPlane::gauges_step(float dt) {
    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 nose = t.basis[2], left = t.basis[0];
    GaugeValues g;
    g["plane_speed"] = airspeed_now() * 3.6f;
    g["plane_alt"] = t.origin.y;
    g["plane_vs"] = get_vertical_speed();
    g["plane_rpm"] = GaugeValue(rpm_now() * 100.0f, rpm_now() * 100.0f);
    // Pitch comes from how far the nose axis points up and bank from the left axis. The clamp
    // stops a rounding error past 1 from giving NaN.
    g["plane_horizon"] = GaugeValue(std::asin(std::clamp(nose.y, -1.0f, 1.0f)), std::asin(std::clamp(left.y, -1.0f, 1.0f)));
    // A nose along -z reads 0 and along +x reads a quarter turn.
    g["plane_heading"] = std::atan2(nose.x, -nose.z);
    gauges.update(g, dt);
}

void CargoPlane::frame(double delta) {
    // Written this way round, the test rejects NaN as well as zero and negative steps.
    if (!(delta > 0.0)) return;
    const float dt = float(delta);
    gear_step(dt);
    parts_step(dt);
    doors_step(dt);
    ramp_step(dt);
    sound_step(dt);
    gauges_step(dt);
}

void CargoPlane::_process(double delta) { frame(delta); }

}  // namespace game
