/*
 * Passes each combat event of a bot straight to the game's bullet, rocket, grenade and sound code,
 * keeping no state of its own.
 */
#include "game/bots/bot_combat.h"

#include "game/bots/trooper.h"
#include "game/combat/bullets.h"
#include "game/combat/grenade.h"
#include "game/combat/rocket.h"
#include "game/player/arms.h"

namespace game {

void BotCombat::shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, float dmg, Trooper& shooter,
                      bool tracer, const std::string& weapon) {
    // The shooter goes along as a pointer here, whereas rockets and grenades carry its instance
    // id.
    Bullets::shoot(world, from, vel, dmg, &shooter, tracer, weapon);
    Arms::shot_sound(world, from, weapon);
}

void BotCombat::rocket(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, Trooper& shooter) {
    Rocket::launch(world, from, dir, eng::Vec3(0.0f), false, {shooter.instance_id()});
}

void BotCombat::grenade(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, Trooper& thrower) {
    // The kind is fixed: a throw through this method is a grenade_frag, whatever the thrower
    // holds.
    Grenade::throw_(world, "grenade_frag", from, vel, {thrower.instance_id()});
}

void BotCombat::sound(eng::Node* world, const eng::Vec3& at, const std::string& name) {
    Arms::play_sound(world, at, name, 1.0f, 4.0f);
}

}  // namespace game
