/*
 * Builds a tank from its model and data sheet, or from a placeholder of plain shapes, and then
 * runs its guns, seats, sight, sounds and network state. Two clocks drive it: a child node calls
 * tick() on the physics step for reload, turret, firing and recoil, while _process() calls frame()
 * for sight, sounds and gauges. Aim and fire reach tick() through one trigger slot per seat,
 * filled by set_trigger() and cleared by vacate(). The peer that simulates the tank computes the
 * turret angles; a puppet gets them through net_apply(). build() must come first, as it finds the
 * parts and their rest poses.
 */
#include "game/vehicles/tank.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/combat/damage.h"
#include "game/combat/fx.h"
#include "game/combat/smoke_screen.h"
#include "game/combat/tank_shell.h"
#include "game/combat/weapons.h"
#include "game/core/input_actions.h"
#include "game/core/local_player.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/vehicles/engine_sound.h"
#include "game/vehicles/track_marks.h"

namespace game {

namespace {

constexpr float DEG = eng::PI / 180.0f;
// The order is also the index into the trigger slots: tick() reads slot 0 for the driver and slot
// 1 for the gunner by number.
const char* const SEAT_IDS[3] = {"driver", "gunner", "commander"};

// Runs the tank's turret and gun step every physics tick, also while the network layer has
// switched the body's own step off.
class TankTick : public eng::Node {
public:
    TankTick() : eng::Node("Tick") { set_physics_process(true); }

protected:
    void _physics_process(double delta) override {
        if (auto* t = dynamic_cast<Tank*>(parent())) t->tick(delta);
    }
};

// Anything but a finite number gives the default, so a faulty sheet entry cannot bring NaN into
// the tank's geometry.
float num(const eng::Variant& v, float def) {
    if (!v.is_number()) return def;
    const double d = v.as_float(def);
    return std::isfinite(d) ? float(d) : def;
}
// Also refuses zero and negative values, for sizes, radii and masses that must be above zero.
float pos_num(const eng::Variant& v, float def) {
    const float f = num(v, def);
    return f > 0.0f ? f : def;
}
eng::Mat3 about_y(float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, eng::Vec3(0, 1, 0)))); }
eng::Mat3 about_x(float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, eng::Vec3(1, 0, 0)))); }
// Brings an angle into -PI to PI by whole turns: 3.5 becomes about -2.78.
float wrap(float a) {
    while (a > eng::PI) a -= 2.0f * eng::PI;
    while (a < -eng::PI) a += 2.0f * eng::PI;
    return a;
}
float toward(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}
// A radius from the sheet: the part's own entry, the side's entry, the shared "radius", else def.
float part_radius(const eng::Variant& entry, const std::string& node, const char* side, float def) {
    if (!entry.is_dict()) return def;
    if (entry.get(node).is_dict()) return pos_num(entry.get(node).get("radius"), def);
    if (entry.get(side).is_dict()) return pos_num(entry.get(side).get("radius"), def);
    return pos_num(entry.get("radius"), def);
}

}  // namespace

Tank::Tank(std::string name) : native::TankBody(std::move(name)) {}
Tank::~Tank() = default;

TrackMarks* Tank::marks() const { return _marks.get(); }

bool Tank::wrecked() const { return Damage::wrecked(this); }

// Prefers the node of that name in the model. Otherwise it makes one at the fallback, which is
// given in the frame of the parent: the node passed as under, or the tank itself.
eng::Node3D* Tank::marker(const std::string& name, const eng::Vec3& fallback, eng::Node3D* under) {
    if (eng::Node3D* m = model.valid() ? ModelKit::find(model.get(), name) : nullptr) return m;
    eng::Node3D* parent = under ? under : this;
    auto* m = parent->add<eng::Node3D>(name);
    m->set_position(fallback);
    return m;
}

// The node names are the ones build() and running_gear() look up, so the placeholder passes
// through the same code as a loaded model.
std::unique_ptr<eng::Node3D> Tank::placeholder() const {
    auto root = std::make_unique<eng::Node3D>("tank_placeholder");
    auto sand = eng::Material::standard(eng::Color(0.62f, 0.55f, 0.4f, 1.0f), 0.7f);
    auto dark = eng::Material::standard(eng::Color(0.2f, 0.19f, 0.17f, 1.0f), 0.8f);
    auto* body = root->add<eng::MeshInstance>("Body", eng::Mesh::box(eng::Vec3(3.3f, 0.9f, 7.0f), sand));
    body->set_position(eng::Vec3(0, 1.15f, 0));
    auto* turret = root->add<eng::Node3D>("Turret");
    turret->set_position(eng::Vec3(0, 1.6f, -0.3f));
    turret->add<eng::MeshInstance>("TurretShell", eng::Mesh::box(eng::Vec3(2.6f, 0.6f, 3.4f), sand))
        ->set_position(eng::Vec3(0, 0.3f, -0.2f));
    auto* gun = turret->add<eng::Node3D>("Gun");
    gun->set_position(eng::Vec3(0, 0.35f, 1.4f));
    // The cylinder is turned to lie along z and moved out by 2.6, half its length, so it starts at
    // the gun's pivot and ends at 5.2, where the muzzle marker stands.
    auto* barrel = gun->add<eng::Node3D>("Barrel");
    barrel->add<eng::MeshInstance>("BarrelMesh", eng::Mesh::cylinder(0.09f, 0.12f, 5.2f, 12, dark))
        ->set_transform(eng::Transform(about_x(eng::PI / 2), eng::Vec3(0, 0, 2.6f)));
    gun->add<eng::Node3D>("Muzzle_Main")->set_position(eng::Vec3(0, 0, 5.2f));
    gun->add<eng::Node3D>("Muzzle_Coax")->set_position(eng::Vec3(-0.45f, 0, 0.9f));
    gun->add<eng::Node3D>("Sight_Gunner")->set_position(eng::Vec3(0.6f, 0.55f, 0.2f));
    auto wheel = [&](const std::string& name, const eng::Vec3& at, float r, float w) {
        auto* n = root->add<eng::Node3D>(name);
        n->set_position(at);
        n->add<eng::MeshInstance>("Disc", eng::Mesh::cylinder(r, r, w, 12, dark))
            ->set_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(eng::PI / 2, eng::Vec3(0, 0, 1)))),
                                           eng::Vec3(0.0f)));
        // The bar is 0.02 wider than the disc and so shows 0.01 beyond each face, which makes the
        // turning of a plain wheel visible.
        n->add<eng::MeshInstance>("Spoke", eng::Mesh::box(eng::Vec3(w + 0.02f, 1.6f * r, 0.06f), sand));
    };
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? 1.42f : -1.42f;
        const std::string l = s == 0 ? "L" : "R";
        // Six wheels a side, 0.86 apart: z runs from 2.15 down to 2.15 - 0.86 * 5 = -2.15.
        for (int i = 0; i < 6; ++i)
            wheel("Wheel_" + l + std::to_string(i + 1), eng::Vec3(x, 0.41f, 2.15f - 0.86f * float(i)), 0.34f, 0.5f);
        wheel("Sprocket_" + l, eng::Vec3(x, 0.62f, -3.05f), 0.32f, 0.4f);
        wheel("Idler_" + l, eng::Vec3(x, 0.62f, 3.05f), 0.3f, 0.4f);
        for (int i = 0; i < 3; ++i)
            wheel("Roller_" + l + std::to_string(i + 1), eng::Vec3(x, 1.0f, 1.5f - 1.5f * float(i)), 0.1f, 0.25f);
    }
    return root;
}

// The order of the steps matters. The model must hang under the tank before its boxes and running
// gear are taken out of it, and the turret and muzzle must be found before the seats and sounds
// that attach to them.
void Tank::build() {
    if (name().empty()) set_name("Tank");
    eng::Variant sheet = ModelKit::sheet("tank");
    std::unique_ptr<eng::Node3D> m = ModelKit::exists("tank") ? ModelKit::load_model("tank") : nullptr;
    if (!m) {
        m = placeholder();
        // Replaces whatever sheet was read, so that radii and track offsets fit the placeholder's
        // own wheels, for example 0.34 for the radius and 1.42 for the side offset.
        sheet = eng::Variant::dict();
        sheet.set("mass", 42000.0);
        sheet.set("wheel_radius", 0.34);
        eng::Variant tr = eng::Variant::dict();
        tr.set("width", 0.62);
        tr.set("pitch", 0.17);
        tr.set("thickness", 0.07);
        tr.set("x_left", 1.42);
        tr.set("x_right", -1.42);
        sheet.set("track", tr);
        auto radius = [](double r) {
            eng::Variant v = eng::Variant::dict();
            v.set("radius", r);
            return v;
        };
        sheet.set("sprocket", radius(0.32));
        sheet.set("idler", radius(0.3));
        sheet.set("rollers", radius(0.1));
        sheet.set("body_size", eng::Variant(eng::Variant::Array{3.4, 2.3, 7.2}));
    }
    model = add_child(std::move(m));

    const eng::Variant& bs = sheet.get("body_size");
    // The size is taken only when all three entries are there; a single bad entry falls back to
    // its own default.
    if (bs.is_array() && bs.size() >= 3)
        body_size = eng::Vec3(pos_num(bs.as_array()[0], 3.6f), pos_num(bs.as_array()[1], 2.3f), pos_num(bs.as_array()[2], 7.4f));
    const eng::Variant& el = sheet.get("elevation_deg");
    if (el.is_array() && el.size() >= 2) {
        const float lo = num(el.as_array()[0], -8.0f), hi = num(el.as_array()[1], 18.0f);
        // A pair in the wrong order is ignored and the present limits stay, because the clamp in
        // tick() needs the lower limit first.
        if (lo < hi) el_limits = eng::Vec2(lo * DEG, hi * DEG);
    }

    std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
    // A model without collision boxes gets one for the hull and one for the turret, so the tank
    // still has a solid body.
    if (boxes.empty()) {
        BoxRecord hull;
        hull.name = "COL_hull";
        hull.xform = eng::Transform(eng::Vec3(0, 1.05f, 0));
        hull.size = eng::Vec3(3.4f, 1.1f, 7.2f);
        BoxRecord tur;
        tur.name = "COL_turret";
        tur.xform = eng::Transform(eng::Vec3(0, 1.95f, -0.2f));
        tur.size = eng::Vec3(2.6f, 0.7f, 3.0f);
        boxes = {hull, tur};
    }
    ModelKit::add_boxes(this, boxes, "*");
    set_collision_layer(LAYER);
    set_collision_mask(MASK);

    configure(pos_num(sheet.get("mass"), MASS), POWER, TOP_SPEED, CONTACT);
    // Lies below the centre of the fallback hull box at 1.05, which makes the tank harder to tip
    // over.
    set_center_of_mass(eng::Vec3(0, 0.8f, 0));
    soft_grip = 0.85f;
    set_can_sleep(true);

    running_gear(sheet);

    _turret = ModelKit::find(model.get(), "Turret");
    _gun = ModelKit::find(model.get(), "Gun");
    _barrel = ModelKit::find(model.get(), "Barrel");
    _breech = ModelKit::find(model.get(), "Breech");
    _muzzle = ModelKit::find(model.get(), "Muzzle_Main");
    _muzzle_mg = ModelKit::find(model.get(), "Muzzle_Coax");
    _sight = ModelKit::find(model.get(), "Sight_Gunner");
    // The rest poses are stored before any tick has moved the parts. Later poses are always built
    // from them, so neither turning nor recoil adds up errors.
    if (_turret.valid()) _turret_rest = _turret->transform();
    if (_gun.valid()) _gun_rest = _gun->transform();
    if (_barrel.valid()) _barrel_rest = _barrel->transform();
    if (_breech.valid()) _breech_rest = _breech->transform();

    make_seats();
    make_sounds();
    make_lights();
    add<TankTick>();
    gauges.attach(model.get(), {{"G_Speed", "car_speed"}, {"G_Rpm", "car_rpm"}, {"G_Fuel", "car_fuel"}, {"G_Temp", "car_temp"}});
    // Seeded from the instance id, so two tanks do not scatter their machine-gun rounds in the
    // same pattern.
    _rng.seed(uint32_t(instance_id() * 2654435761u + 17u));
    set_physics_process(true);
    set_process(true);
}

void Tank::running_gear(const eng::Variant& sheet) {
    // Emptied first, so that running this again does not add the wheels a second time.
    clear_running_gear();
    const eng::Variant& tr = sheet.get("track");
    const float width = tr.is_dict() ? pos_num(tr.get("width"), 0.62f) : 0.62f;
    const float pitch = tr.is_dict() ? pos_num(tr.get("pitch"), 0.17f) : 0.17f;
    const float thick = tr.is_dict() ? pos_num(tr.get("thickness"), 0.07f) : 0.07f;
    // The offsets go through num and not pos_num, since the right track lies at a negative x that
    // pos_num would reject.
    const float xs[2] = {tr.is_dict() ? num(tr.get("x_left"), 1.42f) : 1.42f, tr.is_dict() ? num(tr.get("x_right"), -1.42f) : -1.42f};
    const float wheel_r = pos_num(sheet.get("wheel_radius"), 0.34f);
    // A part becomes a direct child of the tank at the same place, so the body poses it in
    // the tank's frame.
    auto lift = [this](const std::string& n) -> eng::Node3D* {
        eng::Node3D* node = model.valid() ? ModelKit::find(model.get(), n) : nullptr;
        if (!node || !node->parent()) return nullptr;
        // Measured while the part still hangs in the model; once it is taken out, its place
        // relative to the tank can no longer be worked out from its parents.
        const eng::Transform rel = ModelKit::rel(this, node);
        std::unique_ptr<eng::Node> taken = node->parent()->remove_child(node);
        auto* moved = static_cast<eng::Node3D*>(add_child(std::move(taken)));
        moved->set_transform(rel);
        return moved;
    };
    for (int side = 0; side < 2; ++side) {
        const char* l = side == 0 ? "L" : "R";
        // Tries up to eight wheels a side and passes over names the model lacks, so the
        // placeholder's six are enough.
        for (int i = 1; i <= 8; ++i)
            if (eng::Node3D* w = lift(std::string("Wheel_") + l + std::to_string(i))) add_road_wheel(w, side, wheel_r, thick);
        const std::string sp = std::string("Sprocket_") + l, id = std::string("Idler_") + l;
        add_spinner(lift(sp), side, part_radius(sheet.get("sprocket"), sp, l, 0.33f), Sprocket);
        add_spinner(lift(id), side, part_radius(sheet.get("idler"), id, l, 0.3f), Idler);
        for (int i = 1; i <= 5; ++i) {
            const std::string rn = std::string("Roller_") + l + std::to_string(i);
            if (eng::Node3D* r = lift(rn)) add_spinner(r, side, part_radius(sheet.get("rollers"), rn, l, 0.1f), Roller);
        }
    }
    // The link: the model's "TrackLink" mesh, else a dark metal box.
    eng::MeshPtr link;
    if (eng::Node3D* tl = model.valid() ? ModelKit::find(model.get(), "TrackLink") : nullptr) {
        for (const MeshPart& p : ModelKit::meshes_of(tl))
            if (p.mesh) {
                link = p.mesh;
                break;
            }
        // The single link must not be drawn where the model has it. Dropping the returned node
        // destroys it, while its mesh lives on in link.
        if (tl->parent()) tl->parent()->remove_child(tl);
    }
    // A box link is 92% of the pitch long, so at a pitch of 0.17 about 0.014 stays open between
    // neighbours.
    if (!link) link = eng::Mesh::box(eng::Vec3(width, thick, pitch * 0.92f), eng::Material::standard(eng::Color(0.2f, 0.19f, 0.17f, 1.0f), 0.8f));
    for (int side = 0; side < 2; ++side) {
        auto mm = std::make_shared<eng::MultiMesh>();
        mm->mesh = link;
        auto* node = add<eng::MultiMeshInstance>(side == 0 ? "TrackL" : "TrackR", mm);
        (side == 0 ? _track_l : _track_r) = node;
        // Comes before the box is read below, because the bounds depend on the links having been
        // placed round the loop.
        set_track(side, mm, xs[side], thick, pitch);
        // The links run round the same loop for good: its box, with room for the springs,
        // bounds them without a walk over every link each frame.
        eng::Aabb box = mm->aabb();
        // Without a valid box no fixed bounds are set.
        if (box.valid) {
            box.min -= eng::Vec3(0.2f, 0.6f, 0.2f);
            box.max += eng::Vec3(0.2f, 0.6f, 0.2f);
            mm->set_fixed_aabb(box);
        }
    }
    _marks = TrackMarks::attach(this, xs[0], xs[1], width);
}

void Tank::make_seats() {
    // The fallback markers stand 0.7 m outside the hull's side: a body 3.4 m wide puts them at 1.7
    // + 0.7 = 2.4 m from the middle.
    const float hx = body_size.x * 0.5f;
    eng::Node3D* under = _turret.valid() ? _turret.get() : nullptr;
    auto* exit_l = marker("Exit_L", eng::Vec3(hx + 0.7f, 0.05f, 1.0f));
    auto* exit_r = marker("Exit_R", eng::Vec3(-hx - 0.7f, 0.05f, 1.0f));
    auto* enter_g = marker("Enter_Gunner", eng::Vec3(hx + 0.7f, 0.05f, -0.6f));
    seats.add("driver", marker("Eye_Driver", eng::Vec3(0.45f, 1.35f, 2.6f)), exit_l, 1.8f, "HINT_ENTER_TANK", true,
              "sit_drive", exit_l);
    // The gunner's and commander's fallback eyes hang under the turret when there is one, so their
    // view turns with it. The entry and exit markers stay on the hull.
    seats.add("gunner", marker("Eye_Gunner", eng::Vec3(0.55f, 1.75f, 0.2f), under), enter_g, 1.6f, "HINT_ENTER_GUNNER",
              false, "sit_drive", enter_g);
    seats.add("commander", marker("Eye_Commander", eng::Vec3(-0.6f, 1.95f, -0.3f), under), exit_r, 1.8f,
              "HINT_ENTER_PASSENGER", false, "sit_drive", exit_r);
}

void Tank::make_sounds() {
    auto* es = add<EngineSound>("EngineSound");
    es->set_position(eng::Vec3(0, 1.2f, -2.6f));
    es->setup({"tank_engine_idle", "tank_engine_mid", "tank_engine_high"}, {700.0f, 1400.0f, 2300.0f}, 9.0f, 2.0f);
    es->volume_db = -6.0f;
    _engine = es;
    auto* r = add<eng::AudioPlayer3D>("TrackRumble");
    // The player is kept even when the sound does not load. frame() checks for a stream before it
    // plays, so a missing sound leaves the tank silent.
    if (r->load("assets/sounds/road_rumble.ogg")) {
        r->set_loop(true);
        r->set_reference_distance(10.0f);
    }
    _rumble = r;
    // Hung on the coaxial muzzle where the model has one, so the sound moves with the gun.
    eng::Node3D* at = _muzzle_mg.valid() ? _muzzle_mg.get() : this;
    auto* mg = at->add<eng::AudioPlayer3D>("MgLoop");
    if (mg->load("assets/sounds/mg_loop.wav")) {
        mg->set_loop(true);
        mg->set_reference_distance(25.0f);
        mg->set_max_db(6.0f);
    }
    _mg_loop = mg;
}

void Tank::make_lights() {
    _lights.build(this, model.get(), {{"Light_HL", eng::Vec3(1.2f, 1.2f, 3.6f)}, {"Light_HR", eng::Vec3(-1.2f, 1.2f, 3.6f)}},
                  45.0f, 30.0f);
}

bool Tank::lights_on() const { return _lights.on(); }

void Tank::toggle_lights() { _lights.toggle(); }

void Tank::start_engine() {
    // An engine that already runs must not play its ignition again.
    if (engine_on) return;
    engine_on = true;
    EngineSound::ignition(this, _engine.valid() ? _engine->position() : eng::Vec3(0, 1.2f, -2.6f), 0.6f);
}

void Tank::stop_engine() { engine_on = false; }

std::string Tank::title() const { return eng::trf("TANK_UNIT", {int64_t(number)}); }

// Other code, such as the stowage, asks this before it calls an operation, so an ability added to
// the tank stays unused there until it is listed here.
bool Tank::offers(VehicleOp op) const {
    switch (op) {
        case VehicleOp::Armed:
        case VehicleOp::SetTrigger:
        case VehicleOp::SelectWeapon:
        case VehicleOp::LookLimits:
        case VehicleOp::SeatView:
        case VehicleOp::SeatHud:
        case VehicleOp::Title:
        case VehicleOp::ToggleLights:
        case VehicleOp::EngineRunning:
        case VehicleOp::ZoomBy:
            return true;
        default:
            return false;
    }
}

int Tank::seat_index(const std::string& id) const {
    for (int i = 0; i < 3; ++i)
        if (id == SEAT_IDS[i]) return i;
    return -1;
}

// An unknown seat is ignored. Taking the driver's seat also starts the engine, unless the tank is
// a wreck.
void Tank::occupy(const std::string& id, eng::Node* who) {
    SeatPtr s = seat(id);
    if (!s) return;
    s->who = who;
    if (s->drive) {
        driven = true;
        if (!engine_on && !wrecked()) start_engine();
    }
}

// Drops a point onto the ground near the marker. The ray starts 2 m above it, so ground that rises
// beside the tank is found too, and ends 4 m below; without a hit the marker's own position is
// used.
eng::Vec3 Tank::exit_point(const eng::Node3D* m) const {
    const eng::Vec3 at = m ? m->global_position() : global_position();
    eng::PhysicsWorld* w = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!w) return at;
    eng::RayQuery q(at + eng::Vec3(0, 2.0f, 0), at - eng::Vec3(0, 4.0f, 0), 1 | 4);
    q.skip = instance_id();
    if (eng::RayHit h = w->ray_cast(q)) return h.point + eng::Vec3(0, 0.05f, 0);
    return at;
}

eng::Vec3 Tank::vacate(const std::string& id) {
    SeatPtr s = seat(id);
    if (!s) return global_position();
    s->who.reset();
    // Clears aim and fire together, so a trigger held while leaving does not keep the gun firing
    // from an empty seat.
    if (const int i = seat_index(id); i >= 0) _trig[size_t(i)] = Trigger{};
    if (s->drive) {
        driven = false;
        // Drive and steer would otherwise keep their last values and the tank would roll on
        // without a driver.
        drive_input = steer_input = 0.0f;
    }
    return exit_point(s->exit.get());
}

// The limit holds for every seat, and by absolute speed, so reversing fast keeps people in as
// well.
bool Tank::can_exit(const std::string& /*id*/) const { return std::fabs(forward_speed()) < EXIT_SPEED; }

void Tank::control(double /*delta*/) {
    if (wrecked()) return;
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = a && a->modal;
    if (!modal && in && in->is_action_just_pressed_tick("engines")) {
        if (engine_on)
            stop_engine();
        else
            start_engine();
    }
    drive_input = a ? a->axis("move_back", "move_forward") : 0.0f;
    // Left is positive here, in line with the left track lying at positive x.
    steer_input = a ? a->axis("move_right", "move_left") : 0.0f;
    if (!modal && in && in->is_action_just_pressed_tick("smoke")) SmokeScreen::try_fire(this, SMOKE_HEIGHT);
}

VehicleHudState Tank::hud_state() const {
    VehicleHudState h;
    h.kind = "tank";
    // Metres per second to km/h: 10 becomes 36.
    h.speed = std::fabs(forward_speed()) * 3.6f;
    if (armed("driver")) {
        const SeatHudState s = seat_hud("driver");
        h.weapon = s.weapon;
        h.status = s.status;
    }
    return h;
}

// ---- fighting

bool Tank::armed(const std::string& seat_id) const {
    // One seat has the guns at a time: the gunner's, or the driver's while no gunner sits there. A
    // missing gunner seat counts as empty.
    if (wrecked()) return false;
    if (seat_id == "gunner") return true;
    if (seat_id == "driver") {
        SeatPtr g = seat("gunner");
        return !g || g->free();
    }
    return false;
}

void Tank::set_trigger(const std::string& seat_id, bool on, const eng::Vec3& aim) {
    if (!armed(seat_id)) return;
    const int i = seat_index(seat_id);
    // A NaN let in here would pass into the turret's yaw and stay there, since each new yaw is
    // computed from the last.
    if (i < 0 || !std::isfinite(aim.x) || !std::isfinite(aim.y) || !std::isfinite(aim.z)) return;
    // The slot stays set until the seat is vacated, so without new calls the turret goes on
    // tracking the last point given.
    _trig[size_t(i)] = Trigger{true, on, aim};
}

void Tank::select_weapon(int n) {
    if (n == 0 || n == 1) weapon = n;
}

std::optional<LookLimits> Tank::look_limits(const std::string& seat_id) const {
    if (seat_id != "gunner") return std::nullopt;
    // The first pair is so wide that it is no limit in practice; only the second one restrains the
    // gunner's view.
    return LookLimits{eng::Vec2(-1000.0f, 1000.0f), eng::Vec2(-0.35f, 0.6f)};
}

// Magnification divides the tangent of the half angle, not the angle itself. At 1 the view is 72
// degrees; at 4 it is 2 * atan(0.727 / 4), about 20.6 degrees. Values under 1 count as 1.
float Tank::fov_for(float mag) { return 2.0f * std::atan(std::tan(36.0f * DEG) / std::max(mag, 1.0f)) / DEG; }

std::optional<SeatView> Tank::seat_view(const std::string& seat_id) const {
    // No view is returned while the sight is off or the seat has no gun.
    if (!sight_on || !armed(seat_id)) return std::nullopt;
    SeatView v;
    if (const eng::Node3D* s = _sight.get())
        v.origin = s->global_position();
    else if (const eng::Node3D* t = _turret.get())
        v.origin = t->global_transform().xform(eng::Vec3(0.6f, 0.6f, 1.0f));
    else
        v.origin = global_position() + eng::Vec3(0, 2.4f, 0);
    v.fov = fov_for(sight_mag);
    return v;
}

void Tank::zoom_by(float k) {
    if (!std::isfinite(k) || k <= 0.0f) return;
    // Only the target magnification changes here; sight_step() lets the visible one follow
    // smoothly.
    sight_mag_to = std::clamp(sight_mag_to * k, MAG_MIN, MAG_MAX);
}

std::string Tank::gun_status() const {
    if (weapon == 1) return eng::tr("TANK_MG_READY");
    if (loaded) return eng::tr("TANK_LOADED");
    // Seconds left are rounded up, so 2.3 shows as 3. The small subtraction keeps a rounding error
    // such as 3.00001 from showing as 4.
    return eng::trf("TANK_LOADING", {int64_t(std::ceil(std::max(0.0f, RELOAD - reload_t) - 1e-4f))});
}

SeatHudState Tank::seat_hud(const std::string& seat_id) const {
    SeatHudState s;
    if (!armed(seat_id)) return s;
    s.weapon = weapon == 1 ? "WPN_TANK_MG" : "WPN_TANK_GUN";
    s.status = gun_status();
    return s;
}

void Tank::pose_turret() {
    if (eng::Node3D* t = _turret.get()) t->set_transform(eng::Transform(_turret_rest.basis * about_y(turret_yaw), _turret_rest.origin));
    // The elevation is negated because a positive turn about x tips the forward axis down, while
    // gun_el counts upwards.
    if (eng::Node3D* g = _gun.get()) g->set_transform(eng::Transform(_gun_rest.basis * about_x(-gun_el), _gun_rest.origin));
}

void Tank::mg_stop() {
    mg_firing = false;
    if (eng::AudioPlayer3D* s = _mg_loop.get(); s && s->is_playing()) s->stop();
}

void Tank::tick(double delta) {
    const float dt = float(delta);
    if (net_puppet) puppet_step(delta);
    // A puppet's angles come from the network, and a wreck neither aims nor reloads. Recoil
    // further down runs for both.
    if (!net_puppet && !wrecked() && _turret.valid()) {
        // The reload runs whether or not anyone holds the trigger.
        if (!loaded) {
            reload_t += dt;
            if (reload_t >= RELOAD) loaded = true;
        }
        SeatPtr g = seat("gunner");
        // Follows the rule of armed(): once a gunner sits, the driver's slot is no longer read,
        // even if it is still set.
        const int firing = g && !g->free() ? 1 : 0;
        const Trigger& tr = _trig[size_t(firing)];
        if (!tr.set) {
            mg_stop();
            _prev_trigger = false;
        } else {
            last_aim = tr.aim;
            const eng::Transform tt = global_transform().orthonormalized();
            const eng::Vec3 local = tt.xform_inv(tr.aim);
            // Measured in the hull's frame, so zero is straight ahead and positive is to the left:
            // a point 10 m ahead and 10 m left gives PI / 4.
            const float want_yaw = std::atan2(local.x, local.z);
            // Wrapping the difference makes the turret take the short way round: from 3.0 to -3.0
            // is not -6.0 but about 0.28.
            const float d_yaw = wrap(want_yaw - turret_yaw);
            turret_yaw = wrap(turret_yaw + std::clamp(d_yaw, -TURRET_SPEED * dt, TURRET_SPEED * dt));
            // Posed already here, because the elevation below is measured in the frame of the
            // turret as it now stands.
            pose_turret();
            if (eng::Node3D* turret = _turret.get(); turret && _gun.valid()) {
                const eng::Vec3 rel = turret->global_transform().orthonormalized().xform_inv(tr.aim) - _gun_rest.origin;
                const float d = std::sqrt(rel.x * rel.x + rel.z * rel.z);
                float allow = 0.0f;
                // The shell falls on its way, so the gun is raised by the angle of that fall over
                // the flight time. The machine gun gets no allowance, nor does an aim point within
                // 1 m.
                if (weapon == 0 && d > 1.0f) {
                    const float t = d / TankShell::SPEED;
                    allow = std::atan2(0.5f * TankShell::GRAVITY * t * t, d);
                }
                // A point beyond the limits leaves the gun resting at the nearer one.
                const float want = std::clamp(std::atan2(rel.y, d) + allow, el_limits.x, el_limits.y);
                gun_el = toward(gun_el, want, GUN_SPEED * dt);
                pose_turret();
            }
            if (weapon == 0) {
                mg_stop();
                // Fires on the press, not while held. A press made during loading is not
                // remembered: the trigger must be let go and pressed again once the shell is in.
                if (tr.on && !_prev_trigger && loaded) fire_cannon();
            } else if (tr.on) {
                _mg_wait -= dt;
                // A tick longer than the gap between rounds fires several at once, and the
                // remainder is carried over, so the mean rate does not depend on the tick length.
                while (_mg_wait <= 0.0f) {
                    _mg_wait += 1.0f / MG_RATE;
                    fire_mg();
                }
                mg_firing = true;
                if (eng::AudioPlayer3D* s = _mg_loop.get(); s && s->stream() && !s->is_playing()) s->play();
            } else {
                mg_stop();
            }
            _prev_trigger = tr.on;
        }
    }
    // Recoil, also on a puppet.
    recoil = std::max(0.0f, recoil - 1.6f * dt);
    // The barrel stays back at first and then slides home ever faster: at recoil 1 the full
    // stroke, at 0.5 still 1 - 0.5^2.5, about 82% of it, at 0 none.
    const float back = RECOIL_BACK * (1.0f - std::pow(1.0f - recoil, 2.5f));
    auto kick = [back](eng::Node3D* n, const eng::Transform& rest) {
        if (n) n->set_transform(eng::Transform(rest.basis, rest.origin - glm::normalize(rest.basis[2]) * back));
    };
    kick(_barrel.get(), _barrel_rest);
    kick(_breech.get(), _breech_rest);
}

void Tank::muzzle_fx(const eng::Vec3& at, const eng::Vec3& dir) {
    eng::Node* world = parent();
    if (!world) return;
    Fx::flash(world, at + dir, 8.0f, 16.0f, 0.12f);
    Fx::explosion(world, at + dir * 1.5f, 0.8f);
    // Hung under the tank's parent, so the sound stays where the shot was fired while the tank
    // drives on. It frees itself when done, or at once below if it cannot be loaded.
    auto* snd = world->add<eng::AudioPlayer3D>("TankCannon");
    snd->set_position(at);
    if (snd->load("assets/sounds/tank_cannon.wav")) {
        snd->set_reference_distance(60.0f);
        snd->set_max_db(10.0f);
        snd->set_free_when_done(true);
        snd->play();
    } else {
        snd->queue_free();
    }
}

void Tank::fire_cannon() {
    loaded = false;
    reload_t = 0.0f;
    recoil = 1.0f;
    ++shots;
    // Without a muzzle the shot leaves from 2 m above the tank, in the direction the hull faces.
    eng::Transform mt = _muzzle.valid() ? _muzzle->global_transform().orthonormalized()
                                        : eng::Transform(global_transform().orthonormalized().basis, global_position() + eng::Vec3(0, 2, 0));
    const eng::Vec3 dir = glm::normalize(mt.basis[2]);
    if (eng::Node* world = parent()) TankShell::fire(world, mt.origin + dir * 0.3f, dir, linear_velocity(), {instance_id()});
    muzzle_fx(mt.origin, dir);
    if (NetLink* net = NetLink::online_of(this)) {
        eng::Variant fx = eng::Variant::dict();
        fx.set("e", int64_t(net->eid_of(this)));
        fx.set("f", Weapons::v3a(mt.origin));
        fx.set("d", eng::Variant(eng::Variant::Array{double(dir.x), double(dir.y), double(dir.z)}));
        net->queue_fx("tgun", std::move(fx));
    }
    const eng::Vec3 at = _turret.valid() ? _turret->global_position() : global_position();
    // Scaled by mass, so the shot changes the tank's speed by 0.35 m/s whatever it weighs. Acting
    // at the turret and not at the origin, it can rock the hull too.
    apply_impulse(-dir * (0.35f * mass()), at - global_position());
}

void Tank::fire_mg() {
    eng::Node3D* m = _muzzle_mg.valid() ? _muzzle_mg.get() : _muzzle.get();
    eng::Node* world = parent();
    if (!m || !world) return;
    const eng::Transform mt = m->global_transform().orthonormalized();
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const eng::Vec3 jitter(u(_rng), u(_rng), u(_rng));
    // Each axis is off by at most 0.004, which is up to about 0.4 m at 100 m.
    const eng::Vec3 dir = glm::normalize(glm::normalize(mt.basis[2]) + jitter * 0.004f);
    ++mg_rounds;
    // The last argument is true for every third round.
    Weapons::bullet(world, mt.origin, dir, MG_DMG, {instance_id()}, mg_rounds % 3 == 0);
}

// Shows a shot without firing one: recoil, flash and sound, but no shell, and the reload is left
// as it is. A direction too short or not finite becomes zero, which puts the effects at the
// muzzle.
void Tank::remote_shot(const eng::Vec3& muzzle, const eng::Vec3& dir) {
    recoil = 1.0f;
    const float l = glm::length(dir);
    muzzle_fx(muzzle, l > 1e-4f && std::isfinite(l) ? dir / l : eng::Vec3(0.0f));
}

// Estimates where the gun points now, not where it is meant to point. It goes along the barrel as
// far as the last aim point lies, at least 5 m, and lowers the cannon's point by the shell's fall.
// Nothing is cast, so obstacles on the way do not shorten it.
eng::Vec3 Tank::gun_impact() const {
    const eng::Node3D* m = _muzzle.valid() ? _muzzle.get() : _gun.get();
    if (!m) return last_aim;
    const eng::Transform mt = m->global_transform().orthonormalized();
    const float d = std::max(glm::length(last_aim - mt.origin), 5.0f);
    eng::Vec3 p = mt.origin + glm::normalize(mt.basis[2]) * d;
    if (weapon == 0) {
        const float t = d / TankShell::SPEED;
        p.y -= 0.5f * TankShell::GRAVITY * t * t;
    }
    return p;
}

// ---- network

std::array<float, 2> Tank::movers() const {
    const float span = std::max(el_limits.y - el_limits.x, 0.01f);
    // Both angles travel as shares from 0 to 1. A yaw of 0 becomes 0.5 and a quarter turn to the
    // left 0.75; the elevation is its place between the limits, whose span is kept above zero for
    // the division.
    return {wrap(turret_yaw) / (2.0f * eng::PI) + 0.5f, std::clamp((gun_el - el_limits.x) / span, 0.0f, 1.0f)};
}

// The inverse of movers(). Both ends need the same elevation limits, or the same share gives
// another angle.
void Tank::set_movers(float yaw_share, float el_share) {
    if (!std::isfinite(yaw_share) || !std::isfinite(el_share)) return;
    turret_yaw = wrap((std::clamp(yaw_share, 0.0f, 1.0f) - 0.5f) * 2.0f * eng::PI);
    gun_el = el_limits.x + std::clamp(el_share, 0.0f, 1.0f) * (el_limits.y - el_limits.x);
    pose_turret();
}

VehicleNetState Tank::net_state() const {
    VehicleNetState s = VehicleNetState::pose_of(*this);
    s.axes[0] = steer_input;
    s.axes[1] = drive_input;
    // This slot carries the machine gun's sound; net_apply() reads anything over 0.5 as firing.
    s.axes[3] = mg_firing ? 1.0f : 0.0f;
    s.rpm = std::clamp(get_engine_rpm() / 3000.0f, 0.0f, 1.0f);
    s.flags = (engine_on ? VF_ENGINE : 0) | (driven ? VF_DRIVEN : 0) | (lights_on() ? VF_LIGHTS : 0);
    const auto m = movers();
    s.movers = {m[0], m[1]};
    return s;
}

void Tank::net_apply(const VehicleNetState& s) {
    _net = s;
    engine_on = s.has(VF_ENGINE);
    _lights.set(s.has(VF_LIGHTS));
    if (s.movers.size() >= 2) set_movers(s.movers[0], s.movers[1]);
    if (eng::AudioPlayer3D* mg = _mg_loop.get(); mg && mg->stream()) {
        const bool on = s.axes[3] > 0.5f;
        // States arrive again and again, so the loop is started and stopped only on a change; a
        // restart with each state would break up the sound.
        if (on && !mg->is_playing()) mg->play();
        if (!on && mg->is_playing()) mg->stop();
    }
}

void Tank::set_puppet(bool on) {
    net_puppet = on;
    // The stowage reads this entry by name to tell whether a body is a puppet, so it must follow
    // the flag.
    set_meta("net_puppet", on);
    set_puppet_body(on);
    if (on) {
        driven = false;
        drive_input = steer_input = 0.0f;
    } else {
        // A tank that is simulated here again must not go on using the last state received.
        _net.reset();
    }
}

// ---- wreck

void Tank::hold_wrecked() {
    engine_on = false;
    drive_input = 0.0f;
}

void Tank::on_destroyed() {
    engine_on = false;
    driven = false;
    drive_input = steer_input = 0.0f;
    // Needed here because tick() skips the gun step for a wreck, so nothing there would end the
    // loop.
    mg_stop();
}

// ---- per frame

void Tank::sight_step(double delta) {
    const float dt = float(delta);
    World* w = World::of(this);
    const LocalPlayer* lp = w ? w->local_player.get() : nullptr;
    // Stays empty unless the local player sits in one of the seats.
    SeatPtr mine;
    for (const SeatPtr& s : seats.list)
        if (s && lp && s->who.valid() && dynamic_cast<const LocalPlayer*>(s->who.get()) == lp) mine = s;
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = a && a->modal;
    const bool z = in && in->is_key_pressed(SDL_SCANCODE_Z);
    if (!mine) {
        sight_toggle = false;
    } else if (z && !_z_was && !modal) {
        sight_toggle = !sight_toggle;
    }
    // Stored on every frame, also while a menu is open, so a key pressed there and still held does
    // not switch the sight when the menu closes.
    _z_was = z;
    const bool captured = in && in->mouse_mode() == eng::InputMap::MouseMode::Captured;
    const bool right = captured && in->is_mouse_button_pressed(3);
    // A seat is found only when there is a local player, so lp needs no test of its own. The sight
    // shows while it is toggled on or the right button is held.
    const bool on = mine && armed(mine->id) && lp->first_person() && (sight_toggle || right);
    if (on != sight_on) {
        sight_on = on;
        // The barrel is hidden while looking through the sight, so that it does not stand in the
        // picture.
        if (eng::Node3D* b = _barrel.get()) b->set_visible(!on);
    }
    if (sight_on && in && !modal) {
        // The exponential makes zooming independent of the frame rate: half a second multiplies by
        // e^0.7, about 2, however many frames it takes.
        if (in->is_key_pressed(SDL_SCANCODE_EQUALS) || in->is_key_pressed(SDL_SCANCODE_KP_PLUS)) zoom_by(std::exp(1.4f * dt));
        if (in->is_key_pressed(SDL_SCANCODE_MINUS) || in->is_key_pressed(SDL_SCANCODE_KP_MINUS)) zoom_by(std::exp(-1.4f * dt));
    }
    // Eased on a logarithmic scale, so doubling looks equally quick at low and high magnification.
    // After 0.125 s about 37% of the gap is left. Both values must stay above zero.
    const float lm = std::log(sight_mag), lt = std::log(sight_mag_to);
    sight_mag = std::exp(lm + (lt - lm) * (1.0f - std::exp(-8.0f * dt)));
}

void Tank::frame(double delta) {
    const float dt = float(delta);
    sight_step(delta);
    if (EngineSound* es = _engine.get()) es->update(get_engine_rpm(), get_load(), engine_on);
    const float b0 = std::fabs(get_belt(0)), b1 = std::fabs(get_belt(1));
    // A puppet's speed for the gauge is taken from the mean of its two belts instead of from its
    // body.
    const float v = net_puppet ? 0.5f * (b0 + b1) : std::fabs(forward_speed());
    const float bv = std::max(b0, b1);
    if (eng::AudioPlayer3D* r = _rumble.get(); r && r->stream()) {
        if (bv > 0.4f) {
            if (!r->is_playing()) r->play();
            // Pitch and volume follow the faster belt, so turning on the spot is heard too. At 9
            // m/s the pitch is 0.45 + 0.5 = 0.95 and the volume about -0.9 dB; the floor of 0.08
            // is about -22 dB.
            r->set_pitch(std::clamp(0.45f + bv / 18.0f, 0.45f, 1.2f));
            r->set_volume_db(20.0f * std::log10(std::clamp(bv / 10.0f, 0.08f, 1.0f)));
        } else if (r->is_playing()) {
            r->stop();
        }
    }
    // Creeps by 0.4 a second, so warming from 40 to 85 takes a little under two minutes.
    temperature = toward(temperature, engine_on ? 85.0f : 40.0f, 0.4f * dt);
    GaugeValues g;
    g["car_speed"] = v * 3.6f;
    g["car_rpm"] = get_engine_rpm() / 1000.0f;
    g["car_fuel"] = 0.8f;
    g["car_temp"] = temperature;
    gauges.update(g, dt);
}

void Tank::_process(double delta) { frame(delta); }

}  // namespace game
