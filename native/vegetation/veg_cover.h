#pragma once
// The plants a soldier can get behind: trees, whose trunks stop bullets, and bushes, which only
// hide him. Kept in square cells so the bot brain can ask what stands near a point.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "native/vegetation/veg_points.h"

namespace native {

class VegCover {
public:
    static constexpr float CELL = 16.0f;

    struct Spot {
        float x = 0.0f, z = 0.0f;
        float radius = 0.0f;  // of what stands in the way: a trunk, a bush's leaves
        bool solid = false;   // stops bullets (a trunk), not only sight
    };

    // One spot per point (VegPoints), its radius the given one times the point's scale.
    void add(const VegPoints& points, float radius, bool solid);
    // Every spot within r of (x, z) is gone (a felled tree). Returns how many.
    int remove_near(float x, float z, float r);
    // The spots whose centres lie within r of (x, z), appended to out cell by cell in a fixed
    // order, so the same field answers the same on every run.
    void near(float x, float z, float r, std::vector<Spot>& out) const;
    size_t size() const { return _count; }

private:
    std::unordered_map<VegCell, std::vector<Spot>, VegCellHash> _cells;
    size_t _count = 0;
};

}  // namespace native
