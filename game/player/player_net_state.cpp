// The player's one state record for the network.
#include <glm/glm.hpp>

#include "game/combat/sides.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/core/net_link.h"
#include "game/player/arms.h"
#include "game/player/camera_rig.h"
#include "game/player/parachute.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "net_protocol/codec.h"

namespace game {

netp::State Player::net_state() const {
    netp::State s;
    s.has = netp::State::POS | netp::State::VEL | netp::State::YAW | netp::State::PITCH | netp::State::ANIM |
            netp::State::FLAGS | netp::State::GUN | netp::State::ACT | netp::State::CARRIER;
    const PlayerSeats* ps = seats.get();
    const bool sat = ps && ps->seated();
    const bool sky = in_sky();
    const Parachute* chute = Parachute::of(this);
    const float hv = glm::length(eng::Vec2(velocity.x, velocity.z));
    if (sat) {
        const std::string& pose = ps->seat()->pose;
        s.anim = pose == "stand" ? netp::A_STAND : pose == "sit_pilot" ? netp::A_SIT_PILOT : netp::A_SIT_DRIVE;
    } else if (sky) {
        s.anim = netp::A_CHUTE;
    } else if (climbing) {
        s.anim = netp::A_CLIMB;
    } else if (!is_on_floor()) {
        s.anim = netp::A_AIR;
    } else if (stance == 1) {
        s.anim = netp::A_CROUCH;
    } else if (stance == 2) {
        s.anim = netp::A_PRONE;
    } else {
        s.anim = hv < 0.3f ? netp::A_IDLE : hv < 3.6f ? netp::A_WALK : netp::A_RUN;
    }
    if (sky && chute && chute->is_open()) s.flags |= netp::PF_CHUTE_OPEN;
    if (third_person) s.flags |= netp::PF_THIRD;
    if (dead()) s.flags |= netp::PF_DEAD;
    const int side = Sides::player_side(this);
    if (side >= 0) s.flags |= ((side + 1) << netp::PF_SIDE_SHIFT) & netp::PF_SIDE_MASK;
    if (const Arms* a = arms.get()) {
        if (!sat) s.gun = Gear::net_index(a->held_id());
        s.act = a->net_act() & 0xFF;
    }
    s.pos = global_position();
    s.vel = sat ? eng::Vec3(0.0f) : velocity;
    s.yaw = yaw;
    s.pitch = pitch;
    // Riding a cabin on foot, the walk is already relative to it (the carrier holds the feet
    // and adds its own velocity only when he steps off): the record turns it into the
    // carrier's axes and the receiver adds the carrier's velocity back.
    eng::Node3D* c = carrier.get();
    const World* w = World::of(this);
    const NetLink* net = w ? w->net_link.get() : nullptr;
    if (c && !sat && net)
        if (int eid = net->eid_of(c); eid > 0 && eid <= 0xFFFF) {
            const eng::Transform ct = c->global_transform().orthonormalized();
            s.carrier = eid;
            s.pos = ct.xform_inv(s.pos);
            s.vel = glm::transpose(ct.basis) * s.vel;
            s.yaw = eng::wrap_angle(yaw - CameraRig::yaw_of(ct.basis));
        }
    return s;
}

}  // namespace game
