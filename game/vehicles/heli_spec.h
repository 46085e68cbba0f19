#pragma once
// A helicopter model's sheet, read once at build into typed values with their defaults:
// mass and balance, the moving parts (doors, canopy, ramp, floor hatches), the cabin and hold,
// the landing gear, the seat and ladder points and the door-gun stations. A key that is
// missing or malformed takes its default.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

struct HeliSpec {
    struct Door {
        std::string name;
        float travel = -1.5f;  // m along the body's Z
        float y_from = 1.0f, y_to = 2.6f, z_from = 0.0f, z_to = 1.0f;  // the opening
        float origin_x = 1.5f;  // its distance from the centre line
        int side() const { return !name.empty() && name.back() == 'L' ? 1 : -1; }
    };
    struct Hatch {
        std::string name;
        float open_deg = 90.0f;
    };
    struct Leg {
        std::string key;   // "nose", "main_left", "main_right"
        float radius = 0.4f;
        std::string node;  // "Gear_Nose", "Gear_ML", "Gear_MR"
        std::optional<eng::Vec3> pos;
        std::string wheel;  // "GearWheel_" and the node's part after "Gear_"
    };

    float mass = 9000.0f;
    eng::Vec3 center_of_mass{0.0f, 1.8f, 0.0f};
    std::vector<Door> doors;
    bool canopy = false;
    std::string canopy_node = "Canopy";
    float canopy_deg = 70.0f;
    bool ramp = false;
    float ramp_deg = -30.0f;
    std::vector<Hatch> hatches;
    std::optional<float> cabin_width;
    float hold_width = 2.64f, hold_z_from = -3.0f, hold_z_to = 7.0f;
    bool has_hold = false;
    bool bay = false;
    float bay_half_x = 0.45f, bay_z_from = -0.7f, bay_z_to = 0.7f;
    std::optional<float> floor_y;
    std::optional<float> cockpit_floor_y;
    bool steps = false;
    eng::Vec3 ladder_pilot{0.68f, 1.85f, 4.0f};
    eng::Vec3 ladder_gunner{-0.68f, 1.85f, 4.0f};
    float height = 4.5f;
    std::vector<Leg> gear;
    // Seat points by key ("eye_pilot", "seat_copilot", ...), where the sheet gives them.
    std::vector<std::pair<std::string, eng::Vec3>> points;
    eng::Vec3 exit_left{1.75f, 0.0f, 4.5f};
    std::vector<std::string> miniguns;

    static HeliSpec parse(const eng::Variant& sheet);
    // A seat point from the sheet, else nothing.
    std::optional<eng::Vec3> point(const std::string& key) const;
    // The door probes' width: the cabin's, else the hold floor's, else 2.4.
    float probe_width() const;
};

}  // namespace game
