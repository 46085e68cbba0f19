#pragma once
// What the heads-up display reads of a vehicle: the drive seat's panel (hud_state) and the
// weapon line of another seat (seat_hud).
#include <optional>
#include <string>

#include "game/combat/launcher.h"

namespace game {

// The panel for the drive seat. "kind" selects it: "car", "tank", "aa", "heli" or "plane";
// each kind fills its own fields and leaves the rest at their defaults.
struct VehicleHudState {
    std::string kind;

    // car, tank
    float speed = 0.0f;   // km/h, absolute forward speed
    int gear = 0;         // negative in reverse (car)
    // armed seats (aa truck driver, tank driver, aa gun, helicopter pilot)
    std::string weapon;   // translation key, "" for none
    std::optional<int> ammo;          // -1 unlimited
    std::optional<std::string> status;  // a shown text (tank)
    std::optional<int> list;          // helicopter pilot weapons
    // heli, plane
    float ias = 0.0f;     // km/h
    float alt = 0.0f;     // m, world height
    float agl = 0.0f;     // m above ground (heli)
    float vs = 0.0f;      // m/s
    float coll = 0.0f;    // collective -1..1 (heli)
    float rpm = 0.0f;     // rotor 0..1 (heli)
    float lift = 0.0f;    // rotor lift in multiples of the weight (heli)
    bool ground = false;  // standing on the ground (heli)
    bool engines = false;
    bool acro = false;
    std::optional<int> winch;       // 0 up, 1 down, 2 raising, 3 slung (cargo heli)
    std::optional<float> winch_len;  // m
    float thr = 0.0f;               // plane throttle 0..1
    float flaps = 0.0f;
    std::string gear_state;          // plane: "up", "down" or "moving"
    bool stall = false;
    bool slow = false;
    bool reverse = false;
    // rocket and missile trucks: the launcher's status record
    std::optional<LauncherHud> launcher;

    bool empty() const { return kind.empty(); }
};

// A seat's weapon line: empty (no weapon) when `weapon` is "".
struct SeatHudState {
    std::string weapon;               // translation key of the weapon name
    std::optional<int> ammo;          // rounds left, -1 unlimited
    std::optional<int> list;          // number of pilot weapons (helicopter pilot)
    std::optional<std::string> status;  // shown text (tank)

    bool empty() const { return weapon.empty(); }
};

}  // namespace game
