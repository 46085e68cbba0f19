/*
 * Keeps one soldier's hit points and its standing, down and dead states, and turns the last pose
 * it was handed into figure animation and a network state. Damage enters through hit, which may
 * put the soldier down; from there revive stands it up or die ends it, and respawn starts it
 * afresh. Each of these changes the flags and the figure together, and all but respawn then tell
 * the bot manager. On a puppet, net_apply takes the place of hits and sets the same flags and
 * pose.
 */
#include "game/bots/trooper.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/bots/bots.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "net_protocol/codec.h"
#include "game/net/net_player.h"
#include "game/net/nick_label.h"
#include "game/player/avatar.h"

namespace game {

Trooper::Trooper() : eng::CharacterBody("Trooper") {}
Trooper::~Trooper() = default;

void Trooper::build(int s, int n) {
    side = s;
    number = n;
    set_name(eng::strfmt("Trooper_%d_%d", {s, n}));
    set_meta("side", s);
    // Seeded from side and number alone, so a given soldier draws the same random sequence in each
    // run while its squadmates draw different ones.
    _rng = 0x9E3779B9u ^ uint32_t(s * 7919 + n * 104729);
    seated_physics(false);
    floor_snap_length = 0.4f;
    max_slides = 3;
    // The capsule is raised by half its height, 0.9, which puts the body's origin at the feet;
    // positions given to respawn are therefore ground points.
    add_shape(eng::Shape::capsule(RADIUS, HEIGHT), eng::Transform(eng::Mat3(1.0f), eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f)));

    auto* av = add<Avatar>();
    av->build();
    av->set_first_person(false, false);
    av->stand();
    avatar = av;
    if (av->model.valid()) {
        Sides::sleeves(av->model.get(), side);
        Blood::mark(av->model.get());
    }
    auto* l = add<NickLabel>(std::string(), NICK_RANGE);
    l->set_position(eng::Vec3(0.0f, LABEL_Y, 0.0f));
    label = l;
    // Must follow the assignment of label, since refresh_label returns at once without it and the
    // text would stay empty.
    refresh_label();
}

// With layer and mask both zero a seated soldier neither blocks nor is blocked, so it can sit
// inside a vehicle's shapes. Passing false restores both.
void Trooper::seated_physics(bool on) {
    set_collision_layer(on ? 0u : LAYER);
    set_collision_mask(on ? 0u : MASK);
}

// Built from the current squad and number at each call; after a squad change the label keeps its
// old text until refresh_label runs.
std::string Trooper::nick() const { return eng::trf("BOT_NICK", {squad, number}); }

void Trooper::refresh_label() {
    NickLabel* l = label.get();
    if (!l) return;
    l->set_text(nick());
    int local = Sides::player_side(this);
    l->set_color(side == local ? NetPlayer::COL_OWN : NetPlayer::COL_ENEMY);
    _label_local_side = local;
}

float Trooper::armor_share(const std::string& kind) {
    if (kind == "bullet") return 0.7f;
    if (kind == "blast") return 0.4f;
    return 0.0f;
}

// Takes effect only on a standing soldier simulated here, so a downed one cannot be hurt further.
// The negated comparison also rejects NaN. With 20 armour, a bullet of 40 offers the vest 28, the
// vest absorbs its last 20 and hit points lose the other 20.
void Trooper::hit(float amount, const eng::Vec3& from, const std::string& kind, const std::string& by, int by_slot) {
    if (!alive() || !(amount > 0.0f) || !std::isfinite(amount) || net_puppet) return;
    float absorbed = std::min(armor, amount * armor_share(kind));
    armor -= absorbed;
    hp -= amount - absorbed;
    last_by = by;
    last_by_slot = by_slot;
    last_kind = kind;
    World* w = World::of(this);
    Bots* bots = w ? w->bots.get() : nullptr;
    // Sent for each accepted hit, before the down state is set, so during this call the soldier
    // still counts as alive even if hp is already zero or less.
    if (bots) bots->hit_notice(*this, from);
    if (hp > 0.0f) return;
    hp = 0.0f;
    down = true;
    down_t = 0.0f;
    lie(true);
    if (bots) bots->on_down(*this);
}

// Works only from down, never from dead. Armour stays as the hits left it.
void Trooper::revive() {
    if (!down || dead) return;
    down = false;
    hp = REVIVE_HP;
    lie(false);
    if (Avatar* av = avatar.get()) Blood::clear(av->model.get());
    World* w = World::of(this);
    if (Bots* bots = w ? w->bots.get() : nullptr) bots->on_revived(*this);
}

// Accepts a standing soldier as well as a downed one. Clearing down keeps the two states
// exclusive, and a second call does nothing, so the manager hears of a death once.
void Trooper::die() {
    if (dead) return;
    down = false;
    dead = true;
    dead_t = 0.0f;
    lie(true);
    World* w = World::of(this);
    if (Bots* bots = w ? w->bots.get() : nullptr) bots->on_dead(*this);
}

void Trooper::respawn(const eng::Vec3& at, float yaw) {
    dead = down = false;
    hp = MAX_HP;
    armor = 0.0f;
    set_global_position(at);
    velocity = eng::Vec3(0.0f);
    lie(false);
    if (Avatar* av = avatar.get()) Blood::clear(av->model.get());
    // A fresh pose carrying only the yaw replaces the old one, so the figure does not go on with
    // the movement it had before death.
    native::HivePose p;
    p.yaw = yaw;
    _pose = p;
}

BotNetState Trooper::net_state() const {
    BotNetState s;
    s.pos = global_position();
    s.vel = velocity;
    if (_pose) {
        s.yaw = _pose->yaw;
        s.pitch = _pose->pitch;
    }
    if (seated()) {
        s.anim = netp::A_SIT_DRIVE;
    } else if (_pose) {
        // Speed picks the gait: 0.2 idles, 2.0 walks and 5.0 runs. A stance then overrides it,
        // with prone tested first because its value also passes the crouch test.
        s.anim = _pose->speed < 0.3f ? netp::A_IDLE : _pose->speed < 3.6f ? netp::A_WALK : netp::A_RUN;
        if (_pose->stance >= 2.0f) s.anim = netp::A_PRONE;
        else if (_pose->stance >= 1.0f) s.anim = netp::A_CROUCH;
    }
    s.flags = (side + 1) << netp::PF_SIDE_SHIFT;
    // Down and dead share one flag, so the receiver cannot tell them apart.
    if (down || dead) s.flags |= netp::PF_DEAD;
    // Comes last so that an open canopy wins over the seated and walking animations.
    if (chute) {
        s.anim = netp::A_CHUTE;
        s.flags |= netp::PF_CHUTE_OPEN;
    }
    s.gun = Gear::net_index(weapon);
    return s;
}

void Trooper::net_apply(const BotNetState& s) {
    const bool out = (s.flags & netp::PF_DEAD) != 0;
    // Acts only on a change, so repeated states do not lay the figure down or stand it up again.
    if (out != (down || dead)) {
        down = out;
        dead = false;
        lie(out);
    }
    std::string gun = Gear::net_id(s.gun);
    // An index without a known weapon leaves the current one in hand.
    if (!gun.empty()) weapon = gun;
    chute = s.anim == netp::A_CHUTE && (s.flags & netp::PF_CHUTE_OPEN);
    // The seat decides where a seated puppet is, so the received position and pose are dropped;
    // the down flag, weapon and canopy above have already been applied.
    if (seated()) return;
    const bool finite = std::isfinite(s.pos.x) && std::isfinite(s.pos.y) && std::isfinite(s.pos.z);
    // A position with a non-finite part is ignored and the puppet stays where it was; bad angles
    // and speeds below become zero.
    if (finite) set_global_position(s.pos);
    native::HivePose p;
    p.yaw = std::isfinite(s.yaw) ? s.yaw : 0.0f;
    p.pitch = std::isfinite(s.pitch) ? s.pitch : 0.0f;
    // Only horizontal velocity counts: (3, 9, 4) gives a speed of 5, so falling does not look like
    // running.
    p.speed = std::isfinite(s.vel.x) && std::isfinite(s.vel.z) ? glm::length(eng::Vec2(s.vel.x, s.vel.z)) : 0.0f;
    p.stance = s.anim == netp::A_CROUCH ? 1.0f : s.anim == netp::A_PRONE ? 2.0f : 0.0f;
    _pose = p;
}

void Trooper::lie(bool on) {
    Avatar* av = avatar.get();
    if (!av) return;
    if (on) {
        av->lie(true);
    } else {
        av->lie(false);
        av->stand();
    }
}

// The limits are exclusive. At 300 m a standing figure is shown without shadows or animation,
// while a lying one is still animated.
Trooper::Lod Trooper::lod_at(float d, bool lying) {
    Lod l;
    l.shown = d < SHOW_RANGE;
    l.shadows = d < SHADOW_RANGE;
    l.animated = d < ANIM_RANGE || lying;
    return l;
}

void Trooper::apply_lod(float d) {
    Avatar* av = avatar.get();
    if (!av) return;
    Lod next = lod_at(d, down || dead);
    av->set_visible(next.shown);
    // Shadow flags are written only when they change: a mesh's flag is cheap, a walk is not.
    if (next.shadows != _lod.shadows) {
        std::vector<eng::Node*> stack{av};
        while (!stack.empty()) {
            eng::Node* n = stack.back();
            stack.pop_back();
            if (auto* mi = dynamic_cast<eng::MeshInstance*>(n))
                mi->cast_shadow = next.shadows ? eng::MeshInstance::Shadow::On : eng::MeshInstance::Shadow::Off;
            for (const auto& c : n->children()) stack.push_back(c.get());
        }
    }
    if (eng::AnimationPlayer* a = av->anim.get()) a->set_active(next.animated);
    // Stored last, because the shadow test above compares against the level applied before.
    _lod = next;
}

float Trooper::rand01() {
    _rng = _rng * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, so the result runs from 0 up to but
    // never reaching 1.
    return float(_rng >> 8) / float(1u << 24);
}

float Trooper::camera_distance() const {
    const World* w = World::of(this);
    const eng::Camera* cam = w ? w->camera.get() : nullptr;
    if (!cam)
        if (eng::Renderer* r = eng::Renderer::of(this)) cam = r->world().camera();
    // Without any camera the distance is 0, which gives full detail.
    return cam ? glm::length(cam->global_position() - global_position()) : 0.0f;
}

void Trooper::_ready() { set_process(true); }

void Trooper::_process(double delta) {
    Avatar* av = avatar.get();
    if (!av) return;
    _lod_t -= float(delta);
    if (_lod_t <= 0.0f) {
        // The next check falls 0.5 to 0.7 s later, at random, which spreads the soldiers' checks
        // over different frames. The timer starts at zero, so the first frame sets the level at
        // once.
        _lod_t = 0.5f + 0.2f * rand01();
        apply_lod(camera_distance());
        // The player changed side: the labels take the new colours.
        if (Sides::player_side(this) != _label_local_side) refresh_label();
    }
    // A seated soldier's figure is put on its seat by the manager.
    if (down || dead || !_pose || seated()) return;
    // Only a standing, unseated soldier that has been given a pose gets here, so the walking
    // animation never disturbs a lying figure.
    const native::HivePose& p = *_pose;
    av->aim_pitch = p.pitch;
    av->stance = int(p.stance);
    av->hold(weapon, p.raised > 0.5f);
    av->walking(global_position(), p.yaw, p.speed, is_on_floor());
}

}  // namespace game
