#pragma once
// One airfield's layout file, read once: strips, buildings, props, items, named spawns, bot
// pads, vegetation exclusions and palms. The raw dictionary is kept for readers that take it
// as it is (the terrain's dirt strips, the map).
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

struct VegSite;

struct AirfieldLayout {
    // A line or strip making more pieces than this is left out with a warning: a fence with a
    // millimetre step would hold up start-up for a minute and take gigabytes.
    static constexpr int MAX_PIECES = 4096;
    static constexpr float STRIP_CELL = 30.0f;  // a strip's surface is made in squares of this side

    // (x, z) on the ground and a heading in degrees that turns +Z toward +X.
    struct Place {
        float x = 0.0f, z = 0.0f, rot = 0.0f;
    };
    struct Strip {
        std::string name;
        float length = 1000.0f;
        float width = 30.0f;
        int mode = 0;  // 3: dirt; anything else: paved
        eng::Vec2 center{0.0f};
        float rot = 0.0f;
        bool dirt() const { return mode == 3; }
        // Squares of its surface; 0 for more than MAX_PIECES.
        int cells() const;
    };
    struct Building {
        std::string model;
        eng::Vec2 pos{0.0f};
        float rot = 0.0f;
    };
    struct PropGroup {
        std::string node;
        std::vector<Place> at;
    };
    struct PropLine {
        std::string node;
        eng::Vec2 from{0.0f}, to{0.0f};
        float step = 1.0f;
        // Copies along it: one at `from` and one each step toward `to`; 0 without a positive
        // step or for more than MAX_PIECES.
        int pieces() const;
    };
    struct ItemGroup {
        std::string kind;
        std::vector<Place> at;
    };

    std::vector<Strip> strips;
    std::vector<Building> buildings;
    std::vector<PropGroup> props;
    std::vector<PropLine> lines;
    std::vector<ItemGroup> items;
    std::vector<std::pair<std::string, Place>> spawn;  // in file order
    std::vector<Place> bot_spawns;
    std::vector<std::array<float, 5>> exclusions;  // centre x, z, width, length, degrees
    std::vector<eng::Vec2> palms;
    eng::Variant raw = eng::Variant::dict();

    bool empty() const { return raw.size() == 0; }
    const Place* find_spawn(const std::string& name) const;

    // A layout from its dictionary. A required key missing or of the wrong kind gives an empty
    // layout and a warning naming `what`; a malformed entry is left out with a warning.
    static AirfieldLayout parse(const eng::Variant& v, const std::string& what = "layout");
    // Reads a file found through Paths::resource (or as given); missing or malformed: empty.
    static AirfieldLayout read(const std::string& path);
    // What the vegetation takes of a layout.
    VegSite veg_site() const;
};

}  // namespace game
