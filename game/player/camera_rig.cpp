/*
 * Places the camera once a frame: _process calls place_now, which picks a view from the inspect,
 * third_person and seat state, eases the field of view and sets the transform. Outside views go
 * through place, which cuts the line to the camera short at obstacles, while the on-foot eye goes
 * through probe_eye. follow_vehicle and follow_player switch between seat and foot, and both pass
 * the view on to the player's body. The player's yaw and pitch are shared state: in a seat they
 * are measured from the vehicle, and place_now itself clamps or recentres them.
 */
#include "game/player/camera_rig.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/player/player.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {
constexpr eng::Vec3 UP{0.0f, 1.0f, 0.0f};
}

CameraRig::CameraRig() : eng::Camera("CameraRig") {
    set_perspective(FOV, NEAR, FAR);
    set_process_priority(100);  // after the player's own frame update (touch look)
}

void CameraRig::setup(Player* p) {
    set_perspective(FOV, NEAR, FAR);
    make_current();
    follow_player(p);
    if (p) p->rig = this;
    set_process(true);
}

// The chase heading starts at the vehicle's own, so the first chase frame is already behind it
// instead of swinging round from an old heading.
void CameraRig::follow_vehicle(eng::Node3D* v, SeatPtr s) {
    if (v) _vehicle_yaw = yaw_of(v->global_transform().orthonormalized().basis);
    vehicle = v;
    seat = std::move(s);
    if (Player* p = player.get()) p->set_first_person(!third_person, true);
}

void CameraRig::follow_player(Player* p) {
    player = p;
    vehicle.reset();
    seat.reset();
    if (p) p->set_first_person(!third_person, false);
}

// Entering saves the player's view mode and forces third person on both rig and player; leaving
// restores both from _tp_before. The half turn added to his yaw puts the orbit camera in front of
// him, facing him.
void CameraRig::toggle_inspect() {
    Player* p = player.get();
    if (!inspect) {
        _tp_before = p ? p->third_person : third_person;
        inspect = true;
        third_person = true;
        if (p) {
            p->third_person = true;
            orbit_yaw = p->yaw + eng::PI;
        }
        orbit_pitch = -0.12f;
    } else {
        inspect = false;
        third_person = _tp_before;
        if (p) p->third_person = _tp_before;
    }
}

void CameraRig::orbit(float dx, float dy) {
    orbit_yaw -= dx;
    orbit_pitch = std::clamp(orbit_pitch - dy, -1.3f, 1.2f);
}

void CameraRig::inspect_zoom(float factor) { inspect_dist = std::clamp(inspect_dist * factor, 0.5f, 9.0f); }

void CameraRig::zoom(float direction) { dist_scale = std::clamp(dist_scale * (1.0f + 0.12f * direction), 0.3f, 5.0f); }

int CameraRig::inside_of(const eng::Camera* camera, const eng::Node3D* vehicle) {
    auto* rig = dynamic_cast<const CameraRig*>(camera);
    if (!rig || !rig->player.valid()) return -1;
    if (rig->third_person || rig->inspect) return 0;
    if (!vehicle) return 0;
    // A player without a seat still counts as inside when the vehicle is his carrier.
    if (rig->seat && rig->vehicle.get() == vehicle) return 1;
    return rig->player->carrier.get() == vehicle ? 1 : 0;
}

float CameraRig::yaw_of(const eng::Mat3& basis) { return std::atan2(basis[2].x, basis[2].z); }

// Closes a share k * t of the remaining gap, so the approach slows near the target. With k = 14
// and a frame of 1/60 s that is about 23 percent.
void CameraRig::ease_fov(float target, float k, double t) {
    // Clamped: one long frame lands on the target instead of overshooting it.
    fov += (target - fov) * std::clamp(k * float(t), 0.0f, 1.0f);
}

void CameraRig::_process(double delta) { place_now(delta); }

void CameraRig::place_now(double t) {
    Player* p = player.get();
    if (!p) return;
    const bool seated = seat && vehicle.valid();
    p->set_first_person(!third_person, seated);
    if (auto* in = tree() ? eng::InputMap::of(tree()) : nullptr) {
        // Mouse travel is divided by the frame time so the idle test does not depend on frame
        // rate; a zero-length frame counts as no motion.
        double speed = t > 0.0 ? double(glm::length(in->mouse_motion())) / t : 0.0;
        _idle = speed > 1.0 ? 0.0 : _idle + t;
    } else {
        _idle += t;
    }
    const eng::Vec3 feet = p->render_position();

    if (!seated) {
        if (inspect) {
            ease_fov(60.0f, 6.0f, t);
            eng::Vec3 centre = feet + UP * std::max(p->eye_h - 0.55f, 0.3f);
            eng::Vec3 wanted = centre + Player::look_basis(orbit_yaw, orbit_pitch) * eng::Vec3(0.0f, 0.0f, inspect_dist);
            place(centre, wanted, {p->instance_id()});
        } else if (!third_person) {
            float z = p->view_zoom();
            // Zoom divides the tangent of the half angle, not the angle, so z is true
            // magnification on screen. At z = 4, tan 37.5 = 0.767 becomes 0.192, a half angle of
            // 10.9 and a field of view of about 21.7 degrees.
            if (z > 1.0f)
                ease_fov(2.0f * glm::degrees(std::atan(std::tan(glm::radians(37.5f)) / z)), 14.0f, t);
            else
                ease_fov(75.0f, 8.0f, t);
            set_global_transform(probe_eye(p->eye_transform()));
        } else {
            ease_fov(70.0f, 6.0f, t);
            // The sight line starts at the shoulder point, so the obstacle ray in place runs from
            // there to the camera.
            eng::Vec3 target = feet + UP * 1.55f + eng::Transform::from_yaw(p->yaw).basis * eng::Vec3(0.45f, 0.0f, 0.0f);
            eng::Vec3 wanted = target + Player::look_basis(p->yaw, p->pitch) * eng::Vec3(0.0f, 0.15f, 3.2f * dist_scale);
            place(target, wanted, {p->instance_id()});
        }
        return;
    }

    eng::Node3D* v = vehicle.get();
    const VehicleInterface* vi = VehicleInterface::of(v);
    eng::Transform vt = v->global_transform().orthonormalized();
    if (!third_person) {
        // The first pair bounds yaw and the second pitch. Without limits from the vehicle only yaw
        // is held, to 2.6 radians (about 149 degrees) either way.
        std::optional<LookLimits> limits;
        if (vi && vi->offers(VehicleOp::LookLimits)) limits = vi->look_limits(seat->id);
        if (limits) {
            p->yaw = std::clamp(p->yaw, (*limits)[0].x, (*limits)[0].y);
            p->pitch = std::clamp(p->pitch, (*limits)[1].x, (*limits)[1].y);
        } else {
            p->yaw = std::clamp(p->yaw, -2.6f, 2.6f);
        }
        // Vehicles face +Z while a look basis looks along -Z, so this half turn makes seat yaw 0
        // look straight ahead.
        eng::Mat3 half = eng::Transform::from_yaw(eng::PI).basis;
        eng::Transform cam(vt.basis * half * Player::look_basis(p->yaw, p->pitch),
                           seat->eye.valid() ? seat->eye->global_position() : vt.origin);
        std::optional<SeatView> view;
        if (vi && vi->offers(VehicleOp::SeatView)) view = vi->seat_view(seat->id);
        // One ease a frame: toward the sight's view, else back to the seat's.
        if (view) {
            cam.origin = view->origin;
            ease_fov(view->fov, 14.0f, t);
        } else {
            ease_fov(72.0f, 6.0f, t);
        }
        set_global_transform(cam);
        return;
    }
    ease_fov(70.0f, 6.0f, t);
    float vyaw = yaw_of(vt.basis);
    // After 1.5 s without mouse motion in a moving vehicle the look drifts back to straight ahead.
    // Wrapping sends it to the nearest full turn: a yaw of 6.5 settles at 6.28, not at 0.
    if (_idle > 1.5 && glm::length(Player::velocity_of(v)) > 3.0f)
        p->yaw += (0.0f - eng::wrap_angle(p->yaw)) * std::clamp(1.5f * float(t), 0.0f, 1.0f);
    // The difference is wrapped so the camera takes the short way round: from 3.1 to -3.1 it turns
    // about +0.08, not -6.2.
    _vehicle_yaw += eng::wrap_angle(vyaw - _vehicle_yaw) * std::clamp(4.0f * float(t), 0.0f, 1.0f);
    float d = (vi ? vi->camera_distance() : 6.0f) * dist_scale;
    eng::Mat3 orbit_b = Player::look_basis(_vehicle_yaw + eng::PI + p->yaw, std::clamp(p->pitch - 0.22f, -1.3f, 0.9f));
    eng::Vec3 centre = vt.xform(eng::Vec3(0.0f, 0.12f * d + 1.0f, 0.0f));
    place(centre, centre + orbit_b * eng::Vec3(0.0f, 0.0f, d), {p->instance_id(), v->instance_id()});
}

// A hit brings the camera to the obstacle and then up to 0.25 back toward the target, never past
// it. The exclude list must hold the followed bodies, or the ray could stop on them. Height is
// floored at 0.25 before the camera is aimed, so it still looks at the target.
void CameraRig::place(const eng::Vec3& target, const eng::Vec3& wanted, const std::vector<uint64_t>& exclude) {
    eng::Vec3 at = wanted;
    eng::PhysicsWorld* w = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (w) {
        eng::RayQuery q(target, wanted, PLACE_MASK);
        q.exclude = exclude;
        if (eng::RayHit h = w->ray_cast(q)) {
            eng::Vec3 back = target - h.point;
            float l = glm::length(back);
            at = l > 1e-5f ? h.point + back / l * std::min(0.25f, l) : h.point;
        }
    }
    at.y = std::max(at.y, 0.25f);
    set_global_transform(eng::Transform(eng::Mat3(1.0f), at).looking_at(target, UP));
}

// Sweeps a sphere from chest to eye and stops 0.02 of the path before contact, keeping the look
// direction. With safe = 0.6 the eye ends at 0.58 of the way. A free path, or an eye practically
// at the chest, returns the eye unchanged.
eng::Transform CameraRig::probe_eye(const eng::Transform& eye) const {
    Player* p = player.get();
    eng::PhysicsWorld* w = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!p || !w) return eye;
    eng::Vec3 chest = p->render_position() + UP * 1.15f;
    eng::Vec3 motion = eye.origin - chest;
    if (glm::dot(motion, motion) < 1e-10f) return eye;
    eng::ShapeQuery q(eng::Shape::sphere(PROBE), eng::Transform(chest), 1 | 4 | 8);
    q.exclude = {p->instance_id()};
    auto hit = w->cast_shape(q, motion);
    if (!hit || hit->safe >= 1.0f) return eye;
    return eng::Transform(eye.basis, chest + motion * std::max(hit->safe - 0.02f, 0.0f));
}

}  // namespace game
