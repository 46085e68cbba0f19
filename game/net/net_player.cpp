#include "game/net/net_player.h"

#include <algorithm>
#include <cmath>

#include "engine/core/strfmt.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/items/gear.h"
#include "game/player/avatar.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

NetPlayer::NetPlayer(int s, std::string n) : eng::CharacterBody(eng::strfmt("NetPlayer_%d", {s})), slot(s), nick(std::move(n)) {
    set_collision_layer(LAYER);
    set_collision_mask(0);
    add_shape(eng::Shape::capsule(RADIUS, HEIGHT), eng::Transform(eng::Mat3(1.0f), eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f)));
    set_meta("person", true);
    set_physics_process(true);
    set_process(true);
    paint(-1);
}

void NetPlayer::_ready() {
    auto* av = add<Avatar>();
    av->build();
    if (!av->model.valid()) {
        // No soldier model: the plain figure stays.
        av->queue_free();
        return;
    }
    avatar = av;
    av->set_first_person(false, false);
    av->stand();
    if (auto* fig = _figure.get()) fig->queue_free();
}

namespace {

bool long_gun(const std::string& id) {
    static const char* LONG[] = {"rifle", "smg", "sniper", "mg", "launcher", "guided"};
    std::string k = id.empty() ? std::string() : Gear::kind(id);
    for (const char* l : LONG)
        if (k == l) return true;
    return false;
}

}  // namespace

void NetPlayer::paint(int s) {
    if (avatar.valid()) {
        if (s != _sleeves && avatar->model.valid()) Sides::sleeves(avatar->model.get(), s);
        _sleeves = s;
        return;
    }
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
    using K = netp::State;
    if (s.has_key(K::FLAGS)) {
        side = ((s.flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT) - 1;
        paint(side);
    }
    if (s.has_key(K::YAW)) {
        yaw = s.yaw;
        pitch = s.pitch;
    }
    anim = s.has_key(K::ANIM) ? s.anim : 0;
    speed = s.has_key(K::VEL) ? glm::length(eng::Vec2(s.vel.x, s.vel.z)) : 0.0f;
    Avatar* av = avatar.get();
    bool was_dead = dead;
    dead = s.has_key(K::FLAGS) && (s.flags & netp::PF_DEAD) != 0;
    if (was_dead && !dead && av && av->model.valid()) Blood::clear(av->model.get());
    if (av && av->lying != dead) av->lie(dead);
    if (seated()) {
        if (av) av->hold("");
        return;
    }
    eng::Transform t = eng::Transform::from_yaw(av ? 0.0f : yaw, s.pos);
    if (!av && dead) t.basis = t.basis * eng::Mat3(glm::rotate(glm::mat4(1.0f), -1.5707963f, eng::Vec3(1, 0, 0)));
    set_global_transform(eng::Transform(av ? eng::Mat3(1.0f) : t.basis, s.pos));
    int bits = s.has_key(K::ACT) ? s.act : 0;
    if (dead) {
        if (av) av->hold("");
        acts = 0;
        return;
    }
    if (!av) return;
    std::string gun = s.has_key(K::GUN) ? Gear::net_id(s.gun) : std::string();
    av->hold(gun, (bits & 1) != 0);
    av->aim_pitch = pitch;
    av->stance = anim == netp::A_CROUCH ? 1 : anim == netp::A_PRONE ? 2 : 0;
    // The first state only sets what the bits mean now: no act plays for what happened before.
    if (_applied) {
        if ((bits & 2) && !(acts & 2) && long_gun(gun)) av->act("reload");
        if ((bits & 4) && !(acts & 4)) av->act("heal");
        if (!(bits & 4) && (acts & 4) && av->model.valid()) Blood::clear(av->model.get());
        if ((bits & 0xF0) != (acts & 0xF0)) av->act(!gun.empty() && Gear::kind(gun) == "melee" ? "knife" : "throw");
    }
    _applied = true;
    acts = bits;
    if (anim == netp::A_AIR || anim == netp::A_CHUTE) av->walking(s.pos, yaw, speed, false);
    else av->walking(s.pos, yaw, anim == netp::A_CLIMB ? 0.0f : speed, true);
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
    if (Avatar* av = avatar.get()) av->stand();
}

void NetPlayer::_process(double) {
    Avatar* av = avatar.get();
    if (!av || seat_id.empty()) return;
    VehicleInterface* vi = VehicleInterface::of(seat_vehicle.get());
    SeatPtr seat = vi ? vi->seat(seat_id) : nullptr;
    if (!seat) return;
    std::string pose = seat->pose.empty() ? "sit_drive" : seat->pose;
    if (pose == "stand" || !seat->eye.valid()) av->stand();
    else av->seated(seat->eye->global_transform(), pose);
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
