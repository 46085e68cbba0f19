#pragma once
// The combat a bot's events turn into: bullets, rockets, thrown grenades and their sounds. The
// manager holds the game's own; tests put a recording one in its place.
#include <string>

#include "engine/core/math.h"

namespace eng {
class Node;
}

namespace game {

class Trooper;

class BotCombat {
public:
    virtual ~BotCombat() = default;
    virtual void shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, float dmg, Trooper& shooter,
                       bool tracer, const std::string& weapon);
    virtual void rocket(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, Trooper& shooter);
    virtual void grenade(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, Trooper& thrower);
    virtual void sound(eng::Node* world, const eng::Vec3& at, const std::string& name);
};

}  // namespace game
