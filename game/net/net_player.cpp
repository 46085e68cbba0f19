#include "game/net/net_player.h"

#include <algorithm>
#include <cmath>

#include "engine/core/strfmt.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/combat/sides.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

NetPlayer::NetPlayer(int s, std::string n) : eng::CharacterBody(eng::strfmt("NetPlayer_%d", {s})), slot(s), nick(std::move(n)) {
    set_collision_layer(LAYER);
    set_collision_mask(0);
    add_shape(eng::Shape::capsule(RADIUS, HEIGHT), eng::Transform(eng::Mat3(1.0f), eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f)));
    set_meta("person", true);
    set_physics_process(true);
    paint(-1);
}

void NetPlayer::paint(int s) {
    if (s == _painted) return;
    _painted = s;
    if (auto* old = _figure.get()) old->queue_free();
    auto* fig = add<eng::Node3D>("Figure");
    _figure = fig;
    auto cloth = eng::Material::standard(s >= 0 ? Sides::color(s) : eng::Color(0.55f, 0.52f, 0.42f, 1.0f), 0.9f);
    auto visor = eng::Material::standard(eng::Color(0.08f, 0.09f, 0.1f, 1.0f), 0.4f);
    float mid = HEIGHT - 2.0f * RADIUS;
    auto part = [&](std::shared_ptr<eng::Mesh> mesh, const eng::Vec3& at) {
        fig->add<eng::MeshInstance>("Part", std::move(mesh))->set_position(at);
    };
    part(eng::Mesh::cylinder(RADIUS, RADIUS, mid, 16, cloth), eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f));
    part(eng::Mesh::sphere(RADIUS, 8, 16, cloth), eng::Vec3(0.0f, RADIUS, 0.0f));
    part(eng::Mesh::sphere(RADIUS, 8, 16, cloth), eng::Vec3(0.0f, HEIGHT - RADIUS, 0.0f));
    part(eng::Mesh::box(eng::Vec3(0.36f, 0.1f, 0.1f), visor), eng::Vec3(0.0f, HEIGHT - RADIUS, -RADIUS + 0.02f));
}

void NetPlayer::apply(const netp::State& s) {
    if (s.empty()) return;
    if (s.has_key(netp::State::FLAGS)) {
        side = ((s.flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT) - 1;
        dead = (s.flags & netp::PF_DEAD) != 0;
        paint(side);
    }
    if (s.has_key(netp::State::ANIM)) anim = s.anim;
    // Seated, the seat places the body (the physics tick).
    if (seated()) return;
    float yaw = s.has_key(netp::State::YAW) ? s.yaw : 0.0f;
    eng::Transform t = eng::Transform::from_yaw(yaw, s.pos);
    if (dead) t.basis = t.basis * eng::Mat3(glm::rotate(glm::mat4(1.0f), -1.5707963f, eng::Vec3(1, 0, 0)));
    set_global_transform(t);
}

void NetPlayer::sit(eng::Node3D* vehicle, const std::string& seat) {
    seat_vehicle = vehicle;
    seat_id = seat;
    for (int i : shape_indices()) set_shape_enabled(i, false);
}

void NetPlayer::unseat() {
    seat_vehicle.reset();
    seat_id.clear();
    for (int i : shape_indices()) set_shape_enabled(i, !_stale);
}

void NetPlayer::set_stale(bool on) {
    _stale = on;
    set_visible(!on);
    set_collision_layer(on ? 0 : LAYER);
}

void NetPlayer::_physics_process(double) {
    if (seat_id.empty()) return;
    eng::Node3D* v = seat_vehicle.get();
    VehicleInterface* vi = VehicleInterface::of(v);
    SeatPtr seat = vi ? vi->seat(seat_id) : nullptr;
    if (!seat) {
        // The vehicle went without telling: the body stands where it was.
        unseat();
        return;
    }
    eng::Vec3 eye = seat->eye ? seat->eye->global_position() : v->global_position();
    eng::Vec3 fwd = -v->global_transform().basis[2];
    float yaw = std::atan2(-fwd.x, -fwd.z);
    set_global_transform(eng::Transform::from_yaw(yaw, eye - eng::Vec3(0.0f, EYE, 0.0f)));
}

}  // namespace game
