#pragma once
// One weapon of a helicopter: a gun (hitscan rounds from its muzzles) or rockets (from pod
// muzzles, or from rocket bodies hung on the airframe that leave themselves).
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

struct HeliWeapon {
    std::string name;            // translation key
    bool rockets = false;        // else a gun
    eng::NodeRef<eng::Node3D> node;  // turns when aimed (none: it never turns)
    eng::Transform rest;         // that node's rest, in its parent's frame
    // Missing muzzles stay as empty entries: a round from one leaves nothing.
    std::vector<eng::NodeRef<eng::Node3D>> muzzles;
    float rate = 1.0f;           // rounds a second
    float dmg = 0.0f;            // of one gun round
    int ammo = -1, max = -1;     // -1: unlimited
    eng::NodeRef<eng::Node3D> fixed;  // a fixed gun: rounds leave along its forward axis
    bool limited = false;        // has aiming limits
    eng::Vec2 yaw{0.0f}, el{0.0f};
    bool heavy = false;
    std::vector<eng::NodeRef<eng::Node3D>> bodies;  // heavy rockets that are model nodes

    bool has_rounds() const { return ammo != 0; }
};

}  // namespace game
