/*
 * Builds a helicopter from its kind's table row, its model and its sheet, then runs it. The flight
 * itself belongs to the base body: control turns the local player's input into the members it
 * flies by, and frame poses rotors, wheels, doors and ladders and feeds sounds and gauges. Moving
 * parts share one scheme, in which a command sets a target and step_movers brings the part and its
 * collision boxes there. Online, a puppet takes its engine, flags and targets from the last
 * received record, so code that serves both cases asks rpm_now and grounded_now instead of the
 * body.
 */
#include "game/vehicles/helicopter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "engine/scene/mesh_data.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/combat/flares.h"
#include "game/core/input_actions.h"
#include "game/core/local_player.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/vehicles/boarding_ladder.h"
#include "game/vehicles/door_reach.h"
#include "game/vehicles/winch.h"
#include "game/vehicles/ramp_guard.h"

namespace game {

namespace {

constexpr float DEG = eng::PI / 180.0f;
constexpr float TWO_PI = 2.0f * eng::PI;

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }
// Steps towards the target without overshooting it, whichever side it starts on.
float toward(float v, float target, float step) { return v < target ? std::min(target, v + step) : std::max(target, v - step); }
float clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
// Zero would give minus infinity, so the callers add a small amount first: 0.001 bottoms out at
// -60 dB.
float db(float lin) { return 20.0f * std::log10(lin); }

// The axis must have unit length; the angle is in radians.
eng::Mat3 turn(const eng::Vec3& axis, float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, axis))); }

}  // namespace

const std::array<Helicopter::KindDef, 3>& Helicopter::HELI_KINDS() {
    // A static table lives until the program ends, so the pointer that kind_def returns and build
    // keeps in _def stays valid.
    static const std::array<KindDef, 3> kinds{{
        {"heli_attack", "HeliAttack", eng::Vec3(3.0f, 3.0f, 16.0f), 220.0f, 9.0f, 2.2f, 22.0f, 4.2f},
        {"heli_transport", "HeliTransport", eng::Vec3(3.2f, 3.6f, 16.0f), 260.0f, 8.0f, 2.0f, 24.0f, 4.0f},
        {"heli_cargo", "HeliCargo", eng::Vec3(4.5f, 6.0f, 25.0f), 420.0f, 6.0f, 1.7f, 40.0f, 2.4f},
    }};
    return kinds;
}

const Helicopter::KindDef* Helicopter::kind_def(const std::string& k) {
    for (const KindDef& d : HELI_KINDS())
        if (k == d.name) return &d;
    return nullptr;
}

Helicopter::Helicopter(std::string name) : native::HeliBody(std::move(name)) {}
Helicopter::~Helicopter() = default;

bool Helicopter::wrecked() const { return Damage::wrecked(this); }

float Helicopter::floor_y() const {
    if (sp.floor_y) return *sp.floor_y;
    return kind == "heli_transport" ? 0.9f : 1.3f;
}

Helicopter::Mover* Helicopter::mover(const std::string& name) {
    for (Mover& m : movers)
        if (m.name == name) return &m;
    return nullptr;
}

// Scale is stripped from the transform here and in to_world, so lengths in the local frame are
// metres and the two methods undo each other.
eng::Vec3 Helicopter::to_local(const eng::Vec3& p) const { return global_transform().orthonormalized().xform_inv(p); }
eng::Vec3 Helicopter::to_world(const eng::Vec3& p) const { return global_transform().orthonormalized().xform(p); }

// Prefers the model's own node and otherwise adds a child of the body at the fallback. The
// fallback is therefore in the body's frame, while a model node's position is in its parent's
// frame; use ModelKit::rel where the two must agree.
eng::Node3D* Helicopter::marker(const std::string& name, const eng::Vec3& fallback) {
    if (eng::Node3D* m = model.valid() ? ModelKit::find(model.get(), name) : nullptr) return m;
    auto* m = add<eng::Node3D>(name);
    m->set_position(fallback);
    return m;
}

// Must succeed before the helicopter is used. It returns false for an unknown kind or a missing
// model, and by then the kind, name or mass may already be set, so a failed one is to be dropped
// rather than built again.
bool Helicopter::build(const std::string& kind_name) {
    _def = kind_def(kind_name);
    if (!_def) {
        eng::Log::warn("Helicopter: unknown kind \"" + kind_name + "\"");
        return false;
    }
    kind = kind_name;
    set_name(_def->node_name);
    set_meta("net_sub", kind);  // the network's entity kind
    sp = HeliSpec::parse(ModelKit::sheet(kind));
    set_mass(sp.mass);
    std::unique_ptr<eng::Node3D> m = ModelKit::exists(kind) ? ModelKit::load_model(kind) : nullptr;
    if (!m) {
        eng::Log::warn("Helicopter: no model \"" + kind + "\"; it is left out");
        return false;
    }
    model = add_child(std::move(m));

    // The boxes are taken from the model once and shared out: those without a parent go to the
    // body here, the others to their moving parts or to the body in make_movers.
    const std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
    ModelKit::add_boxes(this, boxes, "");
    make_movers(boxes);
    set_collision_layer(LAYER);
    set_collision_mask(MASK);
    set_center_of_mass(sp.center_of_mass);
    set_box_inertia(_def->inertia, 1.0f);
    climb = _def->climb;
    max_lift_g = _def->lift;
    set_can_sleep(true);

    make_gear();
    make_rotors();
    make_seats();
    make_sounds();
    // Comes after make_seats, because the weapons are set up for seats that already exist.
    make_arms();
    make_ladders();
    if (kind == "heli_cargo") make_hold();
    if (kind == "heli_cargo") add<Winch>()->setup(this);
    gauges.attach(model.get(), {{"G_Speed", "plane_speed"},
                                {"G_Alt", "plane_alt"},
                                {"G_VS", "plane_vs"},
                                {"G_Rpm", "plane_rpm"},
                                {"G_Horizon", "plane_horizon"},
                                {"G_Heading", "plane_heading"}});
    // Seeding from the instance id lets helicopters start their sound loops at different offsets,
    // so several of them do not sound in step.
    _rng.seed(uint32_t(instance_id() * 2654435761u + 29u));
    set_physics_process(true);
    set_process(true);
    if (Damage* d = Damage::setup(this, _def->hp, K_IMPACT)) d->kind = Damage::Kind::Heli;
    return true;
}

// ---- parts

void Helicopter::add_mover(const std::string& name, bool hinge, const eng::Vec3& axis, float amount, float time,
                           const std::vector<BoxRecord>& boxes) {
    eng::Node3D* node = ModelKit::find(model.get(), name);
    // Without the node no mover is added, so callers must not assume that the last mover is the
    // one they asked for.
    if (!node) return;
    Mover mv;
    mv.name = name;
    mv.node = node;
    mv.rest = node->transform();
    mv.hinge = hinge;
    mv.axis = axis;
    mv.amount = amount;
    mv.time = time;
    const eng::Transform part = ModelKit::rel(this, node).orthonormalized();
    // Each box is stored relative to its part, and step_movers multiplies it back by the part's
    // current pose. Both places strip the scale from that pose in the same way; if only one did,
    // the boxes would jump on the first move.
    for (int i : ModelKit::add_boxes(this, boxes, name)) mv.shapes.push_back({i, part.affine_inverse() * shape_transform(i)});
    movers.push_back(std::move(mv));
}

// The order in which movers are added is part of the network format: net_state sends their
// openings by position and net_apply reads them back by index. Peers must therefore build the same
// list from the same sheet.
void Helicopter::make_movers(const std::vector<BoxRecord>& boxes) {
    for (const HeliSpec::Door& d : sp.doors) add_mover(d.name, false, eng::Vec3(0, 0, 1), d.travel, 1.0f, boxes);
    if (sp.canopy) {
        add_mover(sp.canopy_node, true, eng::Vec3(0, 0, 1), sp.canopy_deg * DEG, 1.6f, boxes);
        // The canopy uses the ramp's slot, so the ramp command, its hint and the network all work
        // it. The name is checked because add_mover may have added nothing, and the index would
        // then point at a door.
        if (!movers.empty() && movers.back().name == sp.canopy_node) _ramp_mover = int(movers.size()) - 1;
    }
    if (sp.ramp) {
        // Takes 0.6 degrees off the size and keeps the sign: -30 becomes -29.4, and an angle
        // smaller than 0.6 becomes zero instead of changing direction.
        const float deg = std::copysign(std::max(0.0f, std::fabs(sp.ramp_deg) - 0.6f), sp.ramp_deg);
        add_mover("Ramp", true, eng::Vec3(1, 0, 0), deg * DEG, 5.0f, boxes);
        if (!movers.empty() && movers.back().name == "Ramp") _ramp_mover = int(movers.size()) - 1;
    }
    for (const HeliSpec::Hatch& h : sp.hatches) add_mover(h.name, true, eng::Vec3(0, 0, 1), h.open_deg * DEG, 1.5f, boxes);
    // Boxes under any other part (or under a part the model lacks) stay where they were built.
    std::vector<BoxRecord> rest;
    for (const BoxRecord& b : boxes) {
        // Boxes without a parent were already added to the body in build and would be doubled
        // here.
        if (b.parent.empty()) continue;
        const bool moving = std::any_of(movers.begin(), movers.end(), [&](const Mover& mv) { return mv.name == b.parent; });
        if (!moving) rest.push_back(b);
    }
    ModelKit::add_boxes(this, rest, "*");
}

void Helicopter::make_gear() {
    for (const HeliSpec::Leg& leg : sp.gear) {
        eng::Node3D* n = ModelKit::find(model.get(), leg.node);
        // The model's node decides where the leg stands, then the sheet's position. With neither,
        // the sphere is centred on the body's axis, one radius up, so that it touches y = 0.
        const eng::Vec3 at = n ? ModelKit::rel(this, n).origin : leg.pos.value_or(eng::Vec3(0.0f, leg.radius, 0.0f));
        add_shape(eng::Shape::sphere(std::max(leg.radius, 0.05f)), eng::Transform(at));
        // The wheel's rest pose is kept because frame rebuilds the pose from it each time, so
        // rounding errors do not pile up in the node.
        if (eng::Node3D* w = ModelKit::find(model.get(), leg.wheel)) _wheels.push_back({w, w->transform(), leg.radius, 0.0f});
    }
}

// A rate is in turns a second at full rpm, since frame multiplies it by a full circle. The tail
// rotor turns about X at 0.7 of the main rotor's rate. A part the model lacks is skipped.
void Helicopter::make_rotors() {
    if (eng::Node3D* r = ModelKit::find(model.get(), "Rotor_Main"))
        _rotors.push_back({r, r->transform(), eng::Vec3(0, 1, 0), _def->rotor_rate, 0.0f});
    if (eng::Node3D* r = ModelKit::find(model.get(), "Rotor_Tail"))
        _rotors.push_back({r, r->transform(), eng::Vec3(1, 0, 0), 0.7f * _def->rotor_rate, 0.0f});
    for (const char* n : {"RotorDisc_Main", "RotorDisc_Tail"})
        if (eng::Node3D* d = ModelKit::find(model.get(), n)) {
            // The blur discs start hidden; frame shows them once the rotor is fast enough.
            d->set_visible(false);
            _discs.emplace_back(d);
        }
}

void Helicopter::make_seats() {
    const bool attack = kind == "heli_attack";
    const std::string second = attack ? "gunner" : "copilot";
    const std::string cap = attack ? "Gunner" : "Copilot";
    // Three sources in order: the model's node, the sheet's point, then the built-in default.
    auto pick = [&](const std::string& node, const std::string& key, const eng::Vec3& def) {
        return marker(node, sp.point(key).value_or(def));
    };
    eng::Node3D* pilot_seat = pick("Seat_Pilot", "seat_pilot", eng::Vec3(0.6f, 1.4f, 3.5f));
    const float pz = pilot_seat->position().z;
    eng::Vec3 stand;
    if (attack) {
        stand = sp.exit_left + eng::Vec3(0.0f, 0.05f, 0.0f);
    } else if (kind == "heli_cargo") {
        // The stand is 1.3 m behind the pilot's seat and 2 cm above the floor: a seat at z = 3.5
        // gives z = 2.2. The cockpit floor is preferred because it may lie at another height than
        // the hold's.
        stand = eng::Vec3(0.0f, sp.cockpit_floor_y.value_or(sp.floor_y.value_or(1.0f)) + 0.02f, pz - 1.3f);
    } else {
        stand = eng::Vec3(0.0f, sp.floor_y.value_or(0.9f) + 0.02f, pz - 1.3f);
    }
    auto* st = add<eng::Node3D>("CockpitStand");
    st->set_position(stand);
    // Kept for vacate, which returns this place for whichever seat is left.
    _stand = st;
    seats.add("pilot", pick("Eye_Pilot", "eye_pilot", eng::Vec3(0.6f, 2.2f, 3.4f)), pilot_seat, 1.3f, "HINT_ENTER_PILOT", true,
              "sit_pilot", st);
    seats.add(second, pick("Eye_" + cap, "eye_" + second, eng::Vec3(-0.6f, 2.2f, 3.4f)),
              pick("Seat_" + cap, "seat_" + second, eng::Vec3(-0.6f, 1.4f, 3.5f)), 1.3f, "HINT_ENTER_" + (attack ? std::string("GUNNER") : std::string("COPILOT")), false,
              "sit_pilot", st);
    // The door-gun stations; their guns come with the helicopter's weapons.
    if (kind != "heli_transport") return;
    for (const std::string& g : sp.miniguns) {
        std::string id = g;
        // The seat id must come out the same as HeliArmsSheet::seat_id makes it, since the door
        // guns are stored by seat id.
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        eng::Node3D* eye = ModelKit::find(model.get(), "Eye_" + g);
        if (!eye) continue;
        // The feet are one eye height below the gunner's eye. gun_station_near works them out the
        // same way, so the two must change together.
        const eng::Vec3 feet = ModelKit::rel(this, eye).origin - eng::Vec3(0.0f, EYE, 0.0f);
        auto* stand_at = add<eng::Node3D>("Stand_" + id);
        stand_at->set_position(feet);
        SeatPtr s = seats.add(id, eye, stand_at, 0.9f, "HINT_GUN_TAKE", false, "stand", stand_at);
        // Marks the seat as a gun station; gun_station_near passes over seats without it.
        s->gun = true;
    }
}

void Helicopter::make_sounds() {
    const eng::Vec3 hub(0.0f, 0.9f * sp.height, 0.0f);
    auto make = [this](const char* name, const eng::Vec3& at, float unit) {
        auto* p = add<eng::AudioPlayer3D>(std::string("Snd_") + name);
        p->set_position(at);
        const std::string base = std::string("assets/sounds/") + name;
        // Tries the .wav and then the .ogg. With neither, the player is still returned but has no
        // stream, which step_sound checks before using it.
        if (p->load(base + ".wav") || p->load(base + ".ogg")) {
            p->set_loop(true);
            p->set_reference_distance(unit);
            p->set_max_db(6.0f);
        }
        return p;
    };
    _rotor_snd = make("heli_rotor", hub, kind == "heli_cargo" ? 30.0f : 22.0f);
    _turb_snd = make("turboprop_turbine", hub - eng::Vec3(0.0f, 0.8f, 0.5f), 12.0f);
    _wind = make("wind_speed", eng::Vec3(0.0f, 2.0f, 3.0f), 8.0f);
}

void Helicopter::make_ladders() {
    if (kind == "heli_attack") {
        const std::pair<const char*, eng::Vec3> tops[2] = {{"LadderTop_Pilot", sp.ladder_pilot}, {"LadderTop_Gunner", sp.ladder_gunner}};
        for (const auto& [name, def] : tops) {
            const eng::Node3D* n = marker(name, def);
            const eng::Vec3 sill = ModelKit::rel(this, n).origin;
            // Left is +x, as for the doors. The small tolerance makes a sill on the centre line
            // count as left.
            _ladders.push_back(BoardingLadder::make(this, sill, sill.x >= -0.01f ? 1 : -1));
        }
    }
    const float f = floor_y();
    // A model with its own steps, or with a floor no higher than 0.7 m, gets no door ladders.
    if (!sp.steps && f > 0.7f)
        for (const HeliSpec::Door& d : sp.doors) {
            const int s = d.side();
            // The ladder hangs 5 cm outside the door, at the middle of its opening. With the
            // default values a left door gives x = 1.55 and z = 0.5.
            LadderRecord l = BoardingLadder::make(this, eng::Vec3(float(s) * (d.origin_x + 0.05f), f, 0.5f * (d.z_from + d.z_to)), s);
            // The door's name ties the ladder to that door in step_ladders; a ladder with an empty
            // name follows the ramp slot, which is the canopy here.
            l.door = d.name;
            _ladders.push_back(l);
        }
    for (LadderRecord& l : _ladders) BoardingLadder::pose(l, 0.0f);
}

void Helicopter::make_hold() {
    _hold = std::make_unique<CargoHold>(this);
    const float w = sp.hold_width, f = floor_y(), cell = 1.26f;
    // The floor opening with a 0.1 m margin on either end; a slot that reaches into it is not
    // made. With the default sizes the cells start at -2.6, -1.34, -0.08, 1.18, 2.44, 3.7 and
    // 4.96; the second and third touch the gap from -0.8 to 0.8, so five slots remain. They stand
    // in one row with 6 cm left to the wall.
    const float gap0 = sp.bay_z_from - 0.1f, gap1 = sp.bay_z_to + 0.1f;
    for (float z = sp.hold_z_from + 0.4f; z + cell < sp.hold_z_to - 0.6f; z += cell)
        if (z + cell < gap0 || z > gap1)
            _hold->add_slot(eng::Transform(eng::Vec3(-(w * 0.5f - 0.63f - 0.06f), f, z + 0.63f)), eng::Vec3(cell, 1.6f, cell));
    // The grate over the floor opening: people and cargo stand on it.
    const eng::Vec3 size(2.0f * sp.bay_half_x + 0.04f, 0.04f, sp.bay_z_to - sp.bay_z_from + 0.04f);
    // The centre lies half the thickness below the floor height, so the top is flush with the
    // floor and nobody trips on an edge.
    const eng::Vec3 at(0.0f, f - 0.02f, 0.5f * (sp.bay_z_from + sp.bay_z_to));
    add_shape(eng::Shape::box(size), eng::Transform(at));
    eng::MaterialData d;
    d.name = "metal_grate";
    d.base_color = eng::Color(0.3f, 0.31f, 0.3f, 1.0f);
    d.metallic = 0.6f;
    d.roughness = 0.55f;
    add<eng::MeshInstance>("Grate", eng::Mesh::box(size, ModelKit::material_for(d)))->set_position(at);
}

// ---- volumes, doors and ramp

bool Helicopter::cabin_contains(const eng::Vec3& p) const {
    // The limits are in the body's frame, so the test holds at any attitude. A kind without a
    // cabin answers false.
    const eng::Vec3 l = to_local(p);
    const float f = floor_y();
    if (kind == "heli_transport")
        return std::fabs(l.x) < 1.2f && l.y > f - 0.3f && l.y < f + 2.0f && l.z > -2.6f && l.z < 4.8f;
    if (kind == "heli_cargo") {
        if (std::fabs(l.x) < 1.35f && l.y > 0.6f && l.y < 4.0f && l.z > -3.0f && l.z < 10.6f) return true;
        // A lowered ramp belongs to the cabin too. Its box overlaps the main one by 0.1 m in z, so
        // someone walking across is not outside for a moment. The target is tested, so this begins
        // with the command and not when the ramp is down.
        return ramp_target > 0.5f && std::fabs(l.x) < 1.4f && l.y > 0.0f && l.z > -7.2f && l.z < -2.9f;
    }
    return false;
}

bool Helicopter::hold_contains(const eng::Vec3& p) const {
    if (kind != "heli_cargo") return false;
    const eng::Vec3 l = to_local(p);
    // Narrower than the cabin volume: it starts higher above the floor line and stops at z = 6.6,
    // so the cockpit is not part of the hold.
    return std::fabs(l.x) < 1.35f && l.y > 1.15f && l.y < 4.0f && l.z > -2.8f && l.z < 6.6f;
}

// Serves the ramp and the attack helicopter's canopy alike. ramp_target and the mover's target
// must change together, since the hints and volumes read the one and step_movers the other. The
// body may be asleep while parked, hence the wake.
void Helicopter::toggle_ramp() {
    if (_ramp_mover < 0) return;
    ramp_target = ramp_target > 0.5f ? 0.0f : 1.0f;
    movers[size_t(_ramp_mover)].target = ramp_target;
    wake();
}

bool Helicopter::near_ramp(const eng::Vec3& p) const {
    if (_ramp_mover < 0) return false;
    const eng::Node3D* n = movers[size_t(_ramp_mover)].node.get();
    if (!n) return false;
    return glm::length(n->global_position() - p) < (kind == "heli_cargo" ? 7.0f : 4.0f);
}

std::string Helicopter::ramp_hint() const {
    const bool open = ramp_target > 0.5f;
    if (kind == "heli_attack") return eng::tr(open ? "HINT_CANOPY_CLOSE" : "HINT_CANOPY_OPEN");
    return eng::tr(open ? "HINT_RAMP_CLOSE" : "HINT_RAMP_OPEN");
}

// Each door is probed at the middle of its opening, half the cabin's width out from the centre
// line, not at its origin. With a width of 2.4 the default left door is probed at (1.2, 1.8, 0.5).
std::string Helicopter::near_door(const eng::Vec3& p) const {
    const float w = sp.probe_width();
    std::vector<DoorReach::Probe> probes;
    for (const HeliSpec::Door& d : sp.doors)
        probes.push_back({d.name, eng::Vec3(float(d.side()) * w * 0.5f, 0.5f * (d.y_from + d.y_to), 0.5f * (d.z_from + d.z_to))});
    return DoorReach::nearest(probes, to_local(DoorReach::chest(p)));
}

void Helicopter::toggle_door(const std::string& name) {
    // The ramp's own mover goes through the ramp command, so the two never disagree.
    if (_ramp_mover >= 0 && movers[size_t(_ramp_mover)].name == name) {
        toggle_ramp();
        return;
    }
    Mover* m = mover(name);
    if (!m) return;
    m->target = m->target > 0.5f ? 0.0f : 1.0f;
    wake();
}

eng::Vec3 Helicopter::door_exit(const eng::Vec3& p) const {
    // An infinite position means that there is no way out here; callers must test for it before
    // they use the result.
    const eng::Vec3 none(std::numeric_limits<float>::infinity());
    const std::string name = near_door(p);
    if (name.empty()) return none;
    // A door still opened less than OPEN_TO_EXIT lets nobody out. A door of the sheet that has no
    // mover is not held back by this test.
    for (const Mover& m : movers)
        if (m.name == name && m.open < OPEN_TO_EXIT) return none;
    for (const HeliSpec::Door& d : sp.doors)
        if (d.name == name)
            return to_world(eng::Vec3(float(d.side()) * (sp.probe_width() * 0.5f + 1.2f), d.y_from, 0.5f * (d.z_from + d.z_to)));
    return none;
}

// Asks only about the cargo ramp and hands over its own collision shapes; the canopy and the doors
// are not guarded.
bool Helicopter::ramp_blocked() const {
    if (kind != "heli_cargo" || _ramp_mover < 0) return false;
    std::vector<int> boxes;
    for (const FollowBox& f : movers[size_t(_ramp_mover)].shapes) boxes.push_back(f.shape);
    return RampGuard::blocked(*this, boxes);
}

// ---- seats

bool Helicopter::can_enter(const std::string& /*id*/) const {
    // Tests how far the canopy has really opened, not its target, so nobody gets in through glass
    // that is still moving. Kinds other than the attack helicopter, or one without the canopy
    // part, are open at all times.
    if (kind != "heli_attack" || _ramp_mover < 0) return true;
    return movers[size_t(_ramp_mover)].open > OPEN_TO_ENTER;
}

void Helicopter::occupy(const std::string& id, eng::Node* who) {
    SeatPtr s = seat(id);
    if (!s) return;
    s->who = who;
    // Passengers and gunners stop here: only a driving seat makes the helicopter piloted and may
    // start the engine.
    if (!s->drive) return;
    piloted = true;
    const Settings* set = Settings::of(this);
    if (set && set->simple() && !wrecked()) engine_on = true;
}

eng::Vec3 Helicopter::vacate(const std::string& id) {
    SeatPtr s = seat(id);
    if (s) {
        s->who.reset();
        if (s->drive) {
            piloted = false;
            // The controls are cleared, or the last input would go on steering an empty
            // helicopter.
            collective = pitch_in = side_in = yaw_in = 0.0f;
        }
    }
    // The place is given even for an unknown seat id, and is the body's own origin if the stand is
    // gone.
    return _stand.valid() ? _stand->global_position() : global_position();
}

SeatPtr Helicopter::gun_station_near(const eng::Vec3& p, const eng::Vec3& look) const {
    const eng::Transform t = global_transform().orthonormalized();
    // A zero look vector cannot be normalized, so the choice then goes by distance alone.
    const bool aim = glm::length(look) > 1e-4f;
    SeatPtr best;
    float best_score = std::numeric_limits<float>::infinity();
    for (const SeatPtr& s : seats.list) {
        if (!s || !s->gun || !s->free() || !s->eye.valid()) continue;
        const eng::Vec3 feet = s->eye->global_position() - t.basis[1] * EYE;
        const float d = glm::length(feet - p);
        if (d > 1.3f) continue;
        const float side = t.xform_inv(feet).x >= 0.0f ? 1.0f : -1.0f;
        // The lower score wins. Looking straight out over a station 1.0 m away scores 0.2, while
        // one 0.6 m away on the opposite side scores 1.4, so the look outweighs the distance
        // within the 1.3 m reach.
        const float score = aim ? d - 0.8f * glm::dot(glm::normalize(look), t.basis[0] * side) : d;
        if (score < best_score) {
            best_score = score;
            best = s;
        }
    }
    return best;
}

// ---- control

void Helicopter::control(double delta) {
    if (wrecked()) return;
    const float dt = std::isfinite(delta) ? float(delta) : 0.0f;
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = !a || a->modal;
    collective = a ? a->held("throttle_up") - a->held("throttle_down") : 0.0f;
    // A finite touch lever replaces the keys; any other value means that the lever is not in use.
    if (a && std::isfinite(a->touch_lever)) collective = clamp1(float(a->touch_lever));
    pitch_in = a ? a->held("move_forward") - a->held("move_back") : 0.0f;
    side_in = a ? a->held("move_right") - a->held("move_left") : 0.0f;
    yaw_in = a ? a->held("rudder_right") - a->held("rudder_left") : 0.0f;
    if (!modal && in && in->is_action_just_pressed_tick("flares")) Flares::drop(this);
    // Flares are refilled only when the helicopter stands on the ground and moves slower than 1
    // m/s.
    if (get_grounded() && glm::length(linear_velocity()) < 1.0f) Flares::refill(this);
    const bool x = !modal && in && in->is_key_pressed(SDL_SCANCODE_X);
    if (x) {
        _x_held += dt;
    } else {
        // Tells a tap from a hold at the moment of release: X let go before TAP switches the
        // lasting mode, while a longer press gives the mode only as long as it is down. The time
        // must be read here before it is reset below.
        if (_x_was && _x_held < TAP) _acro_on = !_acro_on;
        _x_held = 0.0f;
    }
    // Stored after the test above, which needs the state of the previous call.
    _x_was = x;
    acro = _acro_on || x;
    if (!modal && in && in->is_action_just_pressed_tick("engines")) engine_on = !engine_on;
}

VehicleHudState Helicopter::hud_state() const {
    VehicleHudState h;
    h.kind = "heli";
    const eng::Vec3 v = linear_velocity();
    // From metres a second to kilometres an hour.
    h.ias = glm::length(v) * 3.6f;
    h.alt = global_position().y;
    h.agl = get_altitude();
    h.vs = v.y;
    h.coll = collective;
    // Lift as a share of the weight: 1 just carries the helicopter, 2 would push it up with as
    // much again.
    h.lift = get_lift() / (mass() * 9.8f);
    h.engines = engine_on;
    h.rpm = get_rpm();
    h.ground = get_grounded();
    h.acro = acro;
    merge_arms_hud(h);
    if (const Winch* w = winch.get()) w->hud(h);
    return h;
}

float Helicopter::camera_distance() const { return _def ? _def->cam : 24.0f; }

// ---- network

VehicleNetState Helicopter::net_state() const {
    VehicleNetState s = VehicleNetState::pose_of(*this);
    // The order of the axes is part of the record: side, collective, pitch, yaw. step_sound on the
    // other peer reads index 1 as the collective.
    s.axes[0] = side_in;
    s.axes[1] = collective;
    s.axes[2] = pitch_in;
    s.axes[3] = yaw_in;
    s.rpm = get_rpm();
    s.flags = (engine_on ? VF_ENGINE : 0) | (piloted ? VF_DRIVEN : 0) | (acro ? VF_ACRO : 0) | (get_grounded() ? VF_GROUND : 0);
    for (const Mover& m : movers) s.movers.push_back(m.open);
    if (const Winch* w = winch.get()) {
        s.winch = w->length;
        if (w->load.valid() || w->tow.valid()) s.flags |= VF_WINCH_LOAD;
        // The towed object is sent by its network id, which exists only while online; otherwise
        // the field keeps its default.
        if (const NetLink* net = NetLink::online_of(this); net && w->tow.valid()) s.tow = net->eid_of(w->tow.get());
    }
    return s;
}

void Helicopter::net_apply(const VehicleNetState& s) {
    _net = s;
    engine_on = s.has(VF_ENGINE);
    acro = s.has(VF_ACRO);
    // Stops at the shorter list, so a record with more or fewer parts than this model cannot index
    // past the end.
    const size_t n = std::min(s.movers.size(), movers.size());
    for (size_t i = 0; i < n; ++i) {
        // The sent opening is turned into an end position: 0.3 gives closed and 0.6 gives open.
        // The part then travels there at its own speed in step_movers, so the picture stays smooth
        // between records.
        const float tg = s.movers[i] > 0.5f ? 1.0f : 0.0f;
        movers[i].target = tg;
        if (int(i) == _ramp_mover) ramp_target = tg;
    }
    if (Winch* w = winch.get()) w->net_apply(s.winch, s.has(VF_WINCH_LOAD));
}

void Helicopter::set_puppet(bool on) {
    net_puppet = on;
    set_meta("net_puppet", on);
    if (Winch* w = winch.get()) w->set_puppet(on);
    if (on) {
        piloted = false;
        collective = pitch_in = side_in = yaw_in = 0.0f;
    } else {
        // The last received rpm is handed to the body before the record is dropped, so the rotor
        // goes on from the speed that was seen instead of the body's own old value.
        if (_net) set_rpm(_net->rpm);
        _net.reset();
    }
}

float Helicopter::rpm_now() const {
    // A puppet's speed comes from the network and is clamped, since it drives the rotors and the
    // sounds. Before the first record it counts as stopped.
    if (net_puppet) return _net ? std::clamp(_net->rpm, 0.0f, 1.0f) : 0.0f;
    return get_rpm();
}

bool Helicopter::grounded_now() const { return net_puppet ? (_net && _net->has(VF_GROUND)) : get_grounded(); }

// Built on grounded_now, so it answers for puppets as well.
bool Helicopter::parked() const { return grounded_now() && glm::length(linear_velocity()) < PARKED_SPEED; }

// ---- wreck

void Helicopter::hold_wrecked() {
    engine_on = false;
    collective = 0.0f;
}

void Helicopter::on_destroyed() {
    engine_on = false;
    piloted = false;
    collective = pitch_in = side_in = yaw_in = 0.0f;
}

bool Helicopter::offers(VehicleOp op) const {
    // The weapons are asked first; the list below covers what every kind answers, with the methods
    // themselves returning an empty or false result where a kind lacks the part.
    if (arms_offer(op)) return true;
    switch (op) {
        case VehicleOp::CanEnter:
        case VehicleOp::ToggleRamp:
        case VehicleOp::NearRamp:
        case VehicleOp::RampHint:
        case VehicleOp::NearDoor:
        case VehicleOp::ToggleDoor:
        case VehicleOp::DoorExit:
        case VehicleOp::CabinContains:
        case VehicleOp::HoldContains:
        case VehicleOp::GunStationNear:
        case VehicleOp::EngineRunning:
            return true;
        case VehicleOp::WinchToggle:
        case VehicleOp::WinchRelease:
            // Depends on whether there is a winch at this moment, so the answer can differ between
            // helicopters.
            return winch.valid();
        default:
            return false;
    }
}

// ---- winch

void Helicopter::winch_toggle() {
    if (Winch* w = winch.get()) w->toggle();
}

void Helicopter::winch_release() {
    if (Winch* w = winch.get()) w->release();
}

// ---- per frame

void Helicopter::step_movers(float dt) {
    for (size_t i = 0; i < movers.size(); ++i) {
        Mover& m = movers[i];
        const float before = m.open;
        // Only the closing of the cargo ramp can be held. It stops where it is, keeps its target
        // and moves on by itself once the way is free.
        const bool held = int(i) == _ramp_mover && kind == "heli_cargo" && m.target < m.open && ramp_blocked();
        // The time is for the whole travel: with 5 s and a step of 0.02 s the opening changes by
        // 0.004.
        if (!held) m.open = toward(m.open, m.target, dt / std::max(m.time, 0.01f));
        // A part at rest costs nothing, but the first pass goes through even without movement, so
        // each part is posed once.
        if (m.open == before && m.posed) continue;
        m.posed = true;
        eng::Node3D* n = m.node.get();
        if (!n) continue;
        // The opening itself runs evenly, and only the pose is eased: 0.25 becomes about 0.156 and
        // 0.5 stays 0.5.
        const float k = smooth(m.open);
        // A hinge turns in the parent's frame, since the turn stands before the rest basis, and
        // its origin stays put. A sliding part keeps its basis and shifts along the axis.
        if (m.hinge)
            n->set_transform(eng::Transform(turn(m.axis, m.amount * k) * m.rest.basis, m.rest.origin));
        else
            n->set_transform(eng::Transform(m.rest.basis, m.rest.origin + m.axis * (m.amount * k)));
        // Read after the node has been moved, or the collision boxes would trail the visible part
        // by one step.
        const eng::Transform part = ModelKit::rel(this, n).orthonormalized();
        for (const FollowBox& f : m.shapes) set_shape_transform(f.shape, part * f.local);
    }
}

void Helicopter::step_ladders(float dt) {
    const bool park = parked();
    for (LadderRecord& l : _ladders) {
        bool want = false;
        if (park) {
            if (l.door.empty()) {
                // Follows the target, so the ladder sets off together with the canopy or door and
                // does not wait for it. In flight, or while rolling too fast to count as parked,
                // each ladder is called in.
                want = ramp_target > 0.5f;
            } else if (Mover* m = mover(l.door)) {
                want = m->target > 0.5f;
            }
        }
        BoardingLadder::step(l, want, dt);
    }
}

void Helicopter::step_sound(float dt) {
    const float r = rpm_now();
    bool inside = false;
    World* w = World::of(this);
    if (const LocalPlayer* lp = w ? w->local_player.get() : nullptr) inside = lp->aboard(this) && lp->first_person();
    // Fades between outside and inside in a third of a second, so that changing the camera does
    // not make the sound jump.
    _muffle_k = toward(_muffle_k, inside ? 1.0f : 0.0f, 3.0f * dt);
    // Falls from 15000 Hz outside to 2500 Hz inside; halfway through the fade it is 8750.
    const float cutoff = 15000.0f + (2500.0f - 15000.0f) * _muffle_k;
    const float muffle = -4.0f * _muffle_k;
    // A puppet's load is estimated from the sent collective instead of its lift: a centred lever
    // counts as 1, full up as 2 and full down as 0.
    const float load = net_puppet ? std::clamp(1.0f + (_net ? _net->axes[1] : 0.0f), 0.0f, 2.0f)
                                  : std::clamp(get_lift() / (mass() * 9.8f), 0.0f, 2.0f);
    eng::AudioPlayer3D* rs = _rotor_snd.get();
    eng::AudioPlayer3D* ts = _turb_snd.get();
    if (r > 0.02f) {
        // A random start within the first three seconds keeps several rotors from sounding as one.
        std::uniform_real_distribution<float> start(0.0f, 3.0f);
        if (rs && rs->stream()) {
            if (!rs->is_playing()) rs->play(start(_rng));
            rs->set_lowpass_hz(cutoff);
            rs->set_pitch((0.3f + 0.7f * r) * (0.97f + 0.06f * std::clamp(load - 0.8f, 0.0f, 1.0f)));
            // Loudness follows the square of the speed: at half speed and a load of 1 the factor
            // is 0.25, about -12 dB. The added 0.001 keeps the logarithm finite.
            rs->set_volume_db(db(std::clamp(r * r * (0.7f + 0.3f * load), 0.0f, 1.5f) + 0.001f) + muffle);
        }
        if (ts && ts->stream()) {
            if (!ts->is_playing()) ts->play(start(_rng));
            ts->set_lowpass_hz(cutoff);
            ts->set_pitch(0.35f + 0.5f * r);
            ts->set_volume_db(db(std::clamp(r * 1.1f, 0.0f, 1.0f) + 0.001f) - 8.0f + muffle);
        }
    } else {
        if (rs && rs->is_playing()) rs->stop();
        if (ts && ts->is_playing()) ts->stop();
    }
    if (eng::AudioPlayer3D* wd = _wind.get(); wd && wd->stream()) {
        const float v = glm::length(linear_velocity());
        // The wind runs on air speed alone, so it can be heard with the engine off.
        if (v > 1.0f) {
            if (!wd->is_playing()) wd->play();
            wd->set_pitch(std::clamp(0.6f + v / 90.0f, 0.6f, 1.5f));
            wd->set_volume_db(db(std::clamp(v / 60.0f, 0.0f, 1.0f) + 0.0001f) - 6.0f + muffle);
        } else if (wd->is_playing()) {
            wd->stop();
        }
    }
}

void Helicopter::frame(double delta) {
    const float dt = std::isfinite(delta) ? float(std::max(delta, 0.0)) : 0.0f;
    const float r = rpm_now();
    for (Rotor& ro : _rotors) {
        // Wrapped to one turn, because a growing float angle would lose precision and make the
        // rotor stutter.
        ro.angle = std::fmod(ro.angle + ro.rate * TWO_PI * r * dt, TWO_PI);
        // The turn stands after the rest basis, so the rotor spins about its own axis even when
        // mounted at a tilt.
        if (eng::Node3D* n = ro.node.get()) n->set_transform(eng::Transform(ro.rest.basis * turn(ro.axis, ro.angle), ro.rest.origin));
    }
    // Visibility is set only when it has to change.
    for (const auto& d : _discs)
        if (eng::Node3D* n = d.get(); n && n->visible() != (r > BLUR_RPM)) n->set_visible(r > BLUR_RPM);
    const eng::Transform t = global_transform().orthonormalized();
    // Speed along the nose, with its sign, so that the wheels turn backwards when it rolls back.
    const float vz = glm::dot(linear_velocity(), t.basis[2]);
    const bool ground = grounded_now();
    for (Wheel& w : _wheels) {
        // At 10 m/s a wheel of 0.4 m radius turns 25 rad a second. In the air it keeps its last
        // angle.
        if (ground) w.spin = std::fmod(w.spin + vz / std::max(w.radius, 0.05f) * dt, TWO_PI);
        if (eng::Node3D* n = w.node.get()) n->set_transform(eng::Transform(w.rest.basis * turn(eng::Vec3(1, 0, 0), w.spin), w.rest.origin));
    }
    // Movers go before ladders and sounds, and the sight is updated after all of them.
    step_movers(dt);
    step_ladders(dt);
    step_sound(dt);
    arms.update_sight();
    const eng::Vec3 v = linear_velocity();
    const eng::Vec3 f = t.basis[2];
    GaugeValues g;
    g["plane_speed"] = glm::length(v) * 3.6f;
    g["plane_alt"] = t.origin.y;
    g["plane_vs"] = v.y;
    g["plane_rpm"] = r * 100.0f;
    g["plane_horizon"] = GaugeValue(pitch_angle(), roll_angle());
    // Zero along the world's +Z and growing towards +X, in radians from -pi to pi.
    g["plane_heading"] = std::atan2(f.x, f.z);
    gauges.update(g, dt);
}

void Helicopter::_process(double delta) { frame(delta); }

}  // namespace game
