#pragma once
// What stands in a walking soldier's way: the static world's boxes, cylinders and capsules
// that reach into the band from 0.3 m to 1.9 m above the ground plane, as plain boxes, and the
// part of them around each side's base that the brain's path grid covers.
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "native/bots/bot_brain.h"

namespace eng {
class Node;
struct Shape;
}  // namespace eng

namespace game {

class NavObstacles {
public:
    static constexpr float BAND_LOW = 0.3f;
    static constexpr float BAND_HIGH = 1.9f;
    static constexpr float MAX_HALF = 400.0f;  // wider than this in x or z: ground, not a wall
    static constexpr float REACH = 900.0f;     // from a base, in x/z
    static constexpr float MARGIN = 30.0f;
    static constexpr float CELL = 1.0f;

    struct Box {
        eng::Transform xf;
        eng::Vec3 half{0.0f};
    };
    struct Area {
        native::NavRect rect;  // grown by MARGIN
        std::vector<Box> boxes;
    };

    // The half extents a shape stands for: a box's, (r, h/2, r) for a cylinder or a capsule;
    // none for any other shape.
    static std::optional<eng::Vec3> half_of(const eng::Shape& shape);
    // Whether a box placed so is an obstacle: in the band, and no wider than MAX_HALF.
    static bool blocks(const eng::Transform& xf, const eng::Vec3& half);
    // Every obstacle among the enabled shapes of static bodies on layer bit 1 below root.
    static std::vector<Box> scan(const eng::Node* root);
    // The obstacles within REACH of a base and the rectangle that holds them; none without any.
    static std::optional<Area> around(const std::vector<Box>& all, const eng::Vec3& base);
};

}  // namespace game
