#pragma once
// The weapon keys of a helicopter model's sheet, read once at build into typed values with
// their defaults: the door guns with their aiming limits, the chin gun's limits, the rockets a
// pod holds and the heavy rocket bodies. A key that is missing or malformed takes its default.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

struct HeliArmsSheet {
    struct DoorGun {
        std::string name;    // the gun's node; its seat id is this in lower case
        std::string muzzle;  // below the gun: "Muzzle_" + name by default
        std::string eye;     // where the gunner's eye is: "Eye_" + name by default
        eng::Vec2 yaw{-1.0f, 1.0f};  // radians, low and high
        eng::Vec2 el{-1.0f, 0.26f};
    };
    struct HeavyBody {
        std::string node;
        std::string muzzle;
    };

    std::vector<DoorGun> door_guns;
    eng::Vec2 chin_yaw{-70.0f, 70.0f};    // degrees as read; radians after parse
    eng::Vec2 chin_pitch{-40.0f, 12.0f};
    int pod_medium = 19;  // rockets a pod
    int pod_heavy = 1;
    std::vector<HeavyBody> heavy_bodies;

    static HeliArmsSheet parse(const eng::Variant& sheet);
    // The seat id of a gun node name.
    static std::string seat_id(const std::string& gun);
};

}  // namespace game
