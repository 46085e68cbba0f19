/*
 * Assembles a fixed anti-aircraft gun from its model and connects one gunner's seat to an
 * AAStation. build() prepares the model, collision boxes, frozen body, mount and seat in that
 * order, because the later steps look up nodes made by the earlier ones. Afterwards trigger, view,
 * HUD and network calls are passed on to the station, which is also advanced by frame() from
 * _process().
 */
#include "game/vehicles/aa_gun.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_nodes.h"
#include "game/combat/aa_mount.h"
#include "game/combat/damage.h"
#include "game/core/local_player.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

AAGun::AAGun() : eng::RigidBody("AAGun") {}
AAGun::~AAGun() = default;

bool AAGun::wrecked() const { return Damage::wrecked(this); }

std::unique_ptr<eng::Node3D> AAGun::placeholder() {
    auto root = std::make_unique<eng::Node3D>("aa_gun_placeholder");
    auto olive = eng::Material::standard(eng::Color(0.36f, 0.38f, 0.26f, 1.0f), 0.7f);
    auto dark = eng::Material::standard(eng::Color(0.15f, 0.15f, 0.14f, 1.0f), 0.6f);
    root->add<eng::MeshInstance>("Base", eng::Mesh::cylinder(0.5f, 0.8f, 1.0f, 16, olive))->set_position(Vec3(0, 0.5f, 0));
    auto* yaw = root->add<eng::Node3D>("AA_Yaw");
    yaw->set_position(Vec3(0, 1.0f, 0));
    auto* pitch = yaw->add<eng::Node3D>("AA_Pitch");
    pitch->set_position(Vec3(0, 0.3f, 0));
    for (float x : {0.18f, -0.18f})
        pitch->add<eng::MeshInstance>("Barrel", eng::Mesh::box(Vec3(0.08f, 0.08f, 2.4f), dark))->set_position(Vec3(x, 0, 1.0f));
    pitch->add<eng::Node3D>("Muzzle_AA_L")->set_position(Vec3(0.18f, 0, 2.2f));
    pitch->add<eng::Node3D>("Muzzle_AA_R")->set_position(Vec3(-0.18f, 0, 2.2f));
    yaw->add<eng::Node3D>("Eye_Gunner")->set_position(Vec3(0.55f, 0.6f, -0.3f));
    return root;
}

// Prefers the model's own node; otherwise adds one under the given parent, which must not be null.
// The fallback is in that parent's local space.
eng::Node3D* AAGun::marker(const std::string& name, const Vec3& fallback, eng::Node3D* under) {
    if (eng::Node3D* m = model.valid() ? ModelKit::find(model.get(), name) : nullptr) return m;
    auto* m = under->add<eng::Node3D>(name);
    m->set_position(fallback);
    return m;
}

void AAGun::build(bool with_sandbags) {
    set_name("AAGun");
    set_meta("net_sub", std::string("aa_gun"));
    const eng::Variant spec = ModelKit::sheet("aa_gun");
    std::unique_ptr<eng::Node3D> m = ModelKit::exists("aa_gun") ? ModelKit::load_model("aa_gun") : nullptr;
    if (!m) m = placeholder();
    model = add_child(std::move(m));

    std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
    // The sandbags' boxes and their visible node go together; leaving the boxes would make an
    // invisible obstacle.
    if (!with_sandbags) {
        std::erase_if(boxes, [](const BoxRecord& b) { return b.parent == "Sandbags"; });
        if (eng::Node3D* s = ModelKit::find(model.get(), "Sandbags"); s && s->parent()) s->parent()->remove_child(s);
    }
    // Something to be hit by, even as a placeholder.
    if (boxes.empty()) {
        BoxRecord base;
        base.name = "COL_base";
        // Centred at 0.6 with a height of 1.2, the box stands on the ground.
        base.xform = eng::Transform(Vec3(0, 0.6f, 0));
        base.size = Vec3(1.4f, 1.2f, 1.4f);
        boxes.push_back(base);
    }
    ModelKit::add_boxes(this, boxes, "*");
    const eng::Variant& mass = spec.get("mass");
    // A missing, non-numeric, infinite, NaN, zero or negative mass in the sheet falls back to
    // MASS.
    set_mass(mass.is_number() && std::isfinite(mass.as_float()) && mass.as_float() > 0.0 ? float(mass.as_float()) : MASS);
    set_collision_layer(LAYER);
    set_collision_mask(MASK);
    set_freeze_mode(FreezeMode::Static);
    set_freeze(true);

    AAMount* mt = station.make(this, model.get());
    mount = mt;

    // The eye goes under the yaw node when there is one, so a fallback eye turns with the gun.
    // This needs the mount made above.
    eng::Node3D* eye_under = mt->yaw_node.valid() ? mt->yaw_node.get() : model.get();
    eng::Node3D* eye = marker("Eye_Gunner", Vec3(0.55f, 1.6f, -0.3f), eye_under);
    eng::Node3D* exit = marker("Exit_Gunner", Vec3(0.8f, 0.05f, -2.8f), model.get());
    seats.add("gunner", eye, exit, 1.6f, "HINT_ENTER_AA", true, "sit_drive", exit);
    set_process(true);
}

bool AAGun::offers(VehicleOp op) const { return AAStation::offers(op); }

// An unknown seat id is ignored. A new occupant replaces the one before without a check.
void AAGun::occupy(const std::string& id, eng::Node* who) {
    if (SeatPtr s = seat(id)) s->who = who;
}

// Frees the seat and returns the world position to step out at: the exit marker, or the gun's own
// position if the seat or its marker is missing.
Vec3 AAGun::vacate(const std::string& id) {
    SeatPtr s = seat(id);
    if (!s) return global_position();
    s->who.reset();
    return s->exit.valid() ? s->exit->global_position() : global_position();
}

bool AAGun::armed(const std::string& seat_id) const { return !wrecked() && seat_id == "gunner"; }

void AAGun::set_trigger(const std::string& seat_id, bool on, const Vec3& aim) {
    station.set_trigger(this, *this, seat_id, on, aim);
}

void AAGun::remote_trigger(const std::string& seat_id, bool on, const Vec3& aim) { station.remote_trigger(*this, seat_id, on, aim); }

std::optional<LookLimits> AAGun::look_limits(const std::string& seat_id) const { return AAStation::look_limits(seat_id); }

std::optional<SeatView> AAGun::seat_view(const std::string& seat_id) const { return station.seat_view(*this, seat_id); }

SeatHudState AAGun::seat_hud(const std::string& seat_id) const { return AAStation::seat_hud(*this, seat_id); }

VehicleHudState AAGun::hud_state() const {
    VehicleHudState h;
    h.kind = "aa";
    h.weapon = AAMount::WEAPON;
    h.ammo = -1;
    return h;
}

VehicleNetState AAGun::net_state() const {
    VehicleNetState s;
    // Scale is stripped first, because a rotation can be read properly only from an orthonormal
    // basis.
    const eng::Transform t = global_transform().orthonormalized();
    s.pos = t.origin;
    s.quat = t.rotation();
    station.fill(s);
    return s;
}

// Hands the state to the station alone; this method does not move the body to the received pose.
void AAGun::net_apply(const VehicleNetState& s) { station.apply(s); }

// The flag is kept both as a field and as metadata. Leaving puppet mode restores the static freeze
// that build() set, so the gun stays in place.
void AAGun::set_puppet(bool on) {
    net_puppet = on;
    set_meta("net_puppet", on);
    station.set_puppet(on);
    if (!on) {
        set_freeze_mode(FreezeMode::Static);
        set_freeze(true);
    }
}

void AAGun::on_destroyed() { station.stop(); }

void AAGun::frame() { station.frame(this, *this); }

void AAGun::_process(double /*delta*/) { frame(); }

}  // namespace game
