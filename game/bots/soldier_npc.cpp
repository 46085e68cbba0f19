/*
 * Stands an idle soldier figure before the player and keeps it in step with two things that may
 * change during play: the side in the settings and whether the network is online. build_stage
 * creates the figure at world build, but its place is set only when the world starts or a mode is
 * chosen, since the player is needed for that. From then on _process compares both states with the
 * remembered ones and acts on a difference.
 */
#include "game/bots/soldier_npc.h"

#include <cctype>
#include <cmath>
#include <functional>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/physics/shape.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/core/model_kit.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_world.h"
#include "game/player/avatar.h"
#include "game/player/player.h"

namespace game {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool online(const World* w) {
    const NetWorld* n = w ? w->net.get() : nullptr;
    return n && n->online();
}

}  // namespace

SoldierNpc::SoldierNpc() : eng::StaticBody("SoldierNpc") {}

void SoldierNpc::build() {
    set_name("SoldierNpc");
    // A bullet draws blood on it and hurts nobody.
    set_meta<std::string>("person", "figure");
    std::unique_ptr<eng::Node3D> m = ModelKit::exists(Avatar::MODEL) ? ModelKit::load_model(Avatar::MODEL) : nullptr;
    // Without a model the figure also gets no shape and no processing, so nothing invisible stands
    // in the way.
    if (!m) return;
    model = add_child(std::move(m));
    Blood::mark(model.get());
    dress();
    if (auto* a = model->find_child_of_type<eng::AnimationPlayer>()) {
        anim = a;
        for (const std::string& n : a->clip_names()) {
            std::string l = lower(n);
            // Matches a clip named "idle" or one with a prefix, such as "Armature|Idle". The
            // length test keeps the offset size - 5 from wrapping below zero.
            if (l == "idle" || (l.size() > 5 && l.compare(l.size() - 5, 5, "|idle") == 0)) {
                a->set_loop(n, true);
                a->play(n, 0.0f);
                break;
            }
        }
    }
    // Raised by half its height, so that the node's origin lies at the feet.
    add_shape(eng::Shape::capsule(RADIUS, HEIGHT), eng::Transform(eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f)));
    set_collision_layer(1);
    set_collision_mask(0);
    set_process(true);
}

void SoldierNpc::dress() {
    const Settings* st = Settings::of(this);
    int side = st ? st->side : -1;
    // _side starts at -2, so the first call passes even when there are no settings and side is -1.
    // Later calls do nothing until the side changes.
    if (side == _side || !model.valid()) return;
    _side = side;
    Sides::sleeves(model.get(), side);
}

void SoldierNpc::come_to(const Player& p) {
    float a = p.yaw;
    // Yaw 0 looks along -z: a player at z = 10 gets the figure at z = 7.
    eng::Vec3 at = p.global_position() + 3.0f * eng::Vec3(-std::sin(a), 0.0f, -std::cos(a));
    set_global_transform(eng::Transform::from_yaw(a, at));
}

void SoldierNpc::set_online(bool on) {
    _online = on;
    set_visible(!on);
    set_collision_layer(on ? 0u : 1u);
}

void SoldierNpc::_process(double) {
    // The player's side can change in the settings at any time: the flags follow it.
    dress();
    bool on = online(World::of(this));
    if (on != _online) set_online(on);
}

void SoldierNpc::build_stage(World& w) {
    if (!ModelKit::exists(Avatar::MODEL)) return;
    auto* npc = w.scene().add<SoldierNpc>();
    npc->build();
    // Held weakly, because the handlers may run after the figure is gone; place then does nothing.
    eng::NodeRef<SoldierNpc> ref(npc);
    World* world = &w;
    auto place = [ref, world] {
        SoldierNpc* n = ref.get();
        Player* p = world->player.get();
        if (!n || !p) return;
        n->set_online(online(world));
        n->come_to(*p);
    };
    w.started.connect([place] { place(); }, npc);
    // After the side choice the player stands elsewhere: the figure follows him there.
    w.mode_chosen.connect([place](std::string) { place(); }, npc);
}

}  // namespace game
