/*
 * Builds a truck with the twin gun on its bed and splits the work: driving stays with the truck
 * classes, while gun matters go to the station. The station's trigger, sight and weapon-line calls
 * ask back through armed, which decides between gunner and driver. In build the order matters: the
 * mount supplies the yaw pivot for a missing eye, and the gunner's way in is worked out from that
 * eye. Each frame then moves the way in again.
 */
#include "game/vehicles/aa_truck.h"

#include <algorithm>
#include <cmath>

#include "game/combat/aa_mount.h"
#include "game/combat/damage.h"
#include "game/core/model_kit.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/car_contract.h"

namespace game {

using eng::Vec3;

AATruck::AATruck(std::string name) : Truck(std::move(name)) {
    model_name = "aa_truck";
    top_speed_ms = 24.0f;
    title_key = "AA_UNIT";
    enter_hint = "HINT_ENTER_JEEP";
}

bool AATruck::_keep_box(const BoxRecord& box) const {
    // A launcher's boxes, should the model carry one, go with the turret the gun replaces.
    return box.parent != "Turret" && box.parent != "Launcher";
}

void AATruck::build() {
    Jeep::build();
    set_meta("net_sub", std::string("aa_truck"));
    eng::Node3D* root = model.get();

    // The gun's pivot is where the model's turret stood; the turret goes.
    Vec3 pivot = PIVOT;
    if (eng::Node3D* t = ModelKit::find(root, "Turret")) {
        // The position is read before the turret is removed, while it still hangs under the model
        // root.
        pivot = ModelKit::rel(root, t).origin;
        if (t->parent()) t->parent()->remove_child(t);
    }

    std::unique_ptr<eng::Node3D> g = ModelKit::exists("aa_gun") ? ModelKit::load_model("aa_gun") : nullptr;
    if (!g) g = AAGun::placeholder();
    // No sandbags on a truck; of the gun's boxes only those of its base ride along.
    if (eng::Node3D* s = ModelKit::find(g.get(), "Sandbags"); s && s->parent()) s->parent()->remove_child(s);
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(g.get());
    std::erase_if(boxes, [](const BoxRecord& b) { return !b.parent.empty(); });
    // The base boxes are in the gun's frame and are shifted to the bed: with the default pivot, a
    // box at (0, 0.5, 0) lands at (0, 1.95, -2.45).
    for (BoxRecord& b : boxes) b.xform = eng::Transform(eng::Mat3(1.0f), pivot) * b.xform;
    ModelKit::add_boxes(this, boxes, "*");
    g->set_position(pivot);
    eng::Node3D* gun = root->add_child(std::move(g));
    gun_model = gun;

    AAMount* m = station.make(this, gun);
    mount = m;

    eng::Node3D* eye = ModelKit::find(gun, "Eye_Gunner");
    if (!eye) {
        // Under the yaw pivot the eye swings round with the gun; the gun root is the fallback when
        // the mount has no such pivot.
        eye = (m->yaw_node.valid() ? m->yaw_node.get() : gun)->add<eng::Node3D>("Eye_Gunner");
        eye->set_position(Vec3(0.55f, 1.6f, -0.3f));
    }
    gunner_eye = eye;
    // The way in is the truck's own marker: it moves round the bed with the gun.
    auto* entry = add<eng::Node3D>("Enter_Gunner");
    gunner_entry = entry;
    entry->set_position(gunner_entry_spot());
    seats.add("gunner", eye, entry, 1.6f, "HINT_ENTER_AA", false, "sit_drive", entry);
}

// The spot lies 0.6 m outside the body on the eye's side, with z held between half a metre from
// the rear end and the middle. For a body 2.4 m wide and 7 m long, an eye at (-0.5, 3, -4) gives
// (-1.8, 0.05, -3). The body must be at least 1 m long, or the clamp's bounds cross.
Vec3 AATruck::gunner_entry_spot() const {
    const eng::Node3D* eye = gunner_eye.get();
    const Vec3 l = eye ? ModelKit::rel(this, eye).origin : Vec3(0.55f, 1.6f, -0.3f);
    const float x = body_size.x * 0.5f + 0.6f;
    return Vec3(l.x >= 0.0f ? x : -x, 0.05f, std::clamp(l.z, -body_size.z * 0.5f + 0.5f, 0.0f));
}

bool AATruck::offers(VehicleOp op) const { return AAStation::offers(op) || Truck::offers(op); }

bool AATruck::armed(const std::string& seat_id) const {
    if (wrecked || Damage::wrecked(this)) return false;
    if (seat_id == "gunner") return true;
    const SeatPtr g = seat("gunner");
    // A missing gunner seat counts as unmanned, so the driver keeps the gun.
    return seat_id == "driver" && (!g || g->free());
}

void AATruck::set_trigger(const std::string& seat_id, bool on, const Vec3& aim) {
    station.set_trigger(this, *this, seat_id, on, aim);
}

void AATruck::remote_trigger(const std::string& seat_id, bool on, const Vec3& aim) { station.remote_trigger(*this, seat_id, on, aim); }

std::optional<LookLimits> AATruck::look_limits(const std::string& seat_id) const { return AAStation::look_limits(seat_id); }

std::optional<SeatView> AATruck::seat_view(const std::string& seat_id) const { return station.seat_view(*this, seat_id); }

SeatHudState AATruck::seat_hud(const std::string& seat_id) const { return AAStation::seat_hud(*this, seat_id); }

Vec3 AATruck::vacate(const std::string& id) {
    if (id != "gunner") return Truck::vacate(id);
    SeatPtr s = seat(id);
    if (!s) return global_position();
    s->who.reset();
    eng::Node3D* e = gunner_entry.get();
    return e ? e->global_position() : global_position();
}

bool AATruck::can_exit(const std::string& id) const {
    // At 5 m/s the gunner may step off while the driver, limited to 4, may not.
    return CarContract::can_exit(*this, id == "gunner" ? GUNNER_EXIT_SPEED : CarContract::EXIT_SPEED);
}

VehicleHudState AATruck::hud_state() const {
    VehicleHudState h = Truck::hud_state();
    if (armed("driver")) {
        h.weapon = AAMount::WEAPON;
        h.ammo = -1;
    }
    return h;
}

VehicleNetState AATruck::net_state() const {
    VehicleNetState s = Truck::net_state();
    // The station writes last because it sets axis 3 and replaces the movers.
    station.fill(s);
    return s;
}

void AATruck::net_apply(const VehicleNetState& s) {
    Truck::net_apply(s);
    station.apply(s);
}

void AATruck::set_puppet(bool on) {
    Truck::set_puppet(on);
    station.set_puppet(on);
}

void AATruck::on_destroyed() {
    Truck::on_destroyed();
    station.stop();
}

void AATruck::frame(double delta) {
    Jeep::frame(delta);
    station.frame(this, *this);
    if (eng::Node3D* e = gunner_entry.get()) e->set_position(gunner_entry_spot());
}

void AATruck::_process(double delta) { frame(delta); }

}  // namespace game
