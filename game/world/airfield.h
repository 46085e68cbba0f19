#pragma once
// One airfield built from its layout file: paved and dirt strips, buildings with doors, ladders
// and collision, props drawn instanced, carryable items, and named spawn points. The node
// stands at the world origin unrotated, so layout coordinates are world coordinates.
//
// The main scene adds "Airfield" (data/airfield.json) and then "JungleAirfield"
// (data/airfield_jungle.json) and calls build on each, in that order; ladders go to the
// registry of the world the airfield is built in (none outside a world). The buildings it
// keeps in `buildings` and the layout's items are taken up by the subsystems above it
// (Structures::add_airfield, AirfieldItems::place) right after each build, so the buildings'
// registry order, their identity on the network, stays base first, then jungle, layout order.
#include <string>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/physics/collision_object.h"
#include "game/world/airfield_layout.h"

namespace game {

class Airfield : public eng::Node3D {
public:
    static constexpr const char* BASE = "Airfield";
    static constexpr const char* JUNGLE = "JungleAirfield";
    // Strip tops: the first at 0.05 m, each further one lower, so the earlier one shows where
    // strips overlap; never lower than 0.005 m, however many strips there are.
    static constexpr float STRIP_TOP = 0.05f;
    static constexpr float STRIP_STEP = 0.004f;
    static constexpr float STRIP_FLOOR = 0.005f;
    static constexpr float CELL = AirfieldLayout::STRIP_CELL;

    explicit Airfield(std::string name = BASE) : eng::Node3D(std::move(name)) {}

    AirfieldLayout layout;
    eng::NodeRef<eng::StaticBody> statics;
    // Also honoured besides the switches "nobuild" and "noitems".
    bool no_buildings = false;
    bool no_items = false;

    // A building it built with collision: its model and its boxes among the statics' shapes.
    struct Building {
        eng::NodeRef<eng::Node3D> model;
        std::vector<int> shapes;
    };
    // In layout order; buildings without boxes are left out.
    std::vector<Building> buildings;
    // Whether the layout's items are to be placed (neither no_items nor the switch "noitems").
    bool items_wanted() const;

    // Reads the layout (missing or malformed: an empty airfield and a warning) and builds it.
    void build(const std::string& path = "data/airfield.json");
    void build_from(AirfieldLayout parsed);
    // Only reads the layout (the jungle airfield switched off).
    void read_layout(const std::string& path) { layout = AirfieldLayout::read(path); }

    // The named spawn: the heading in degrees at (x, 0, z); the origin, with a warning, when
    // the layout lacks the name.
    eng::Transform spawn(const std::string& name) const;

    // Strip i of n: its top height.
    static float strip_top(int i, int n);
    // Copies of a prop line: their transforms (local x along the line, y up).
    static std::vector<eng::Transform> line_copies(const AirfieldLayout::PropLine& line);
    // Layout heading in degrees to a transform at (x, y, z).
    static eng::Transform placed(float x, float y, float z, float deg);

private:
    void build_strip(const AirfieldLayout::Strip& s, float top);
    void build_building(const AirfieldLayout::Building& b);
    void build_props();
};

}  // namespace game
