#pragma once
// Per-cell instance buffers for one drawn part of one plant model.
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "native/vegetation/veg_points.h"

namespace native {

using VegCellBuffers = std::unordered_map<VegCell, VegInstances, VegCellHash>;
// Every part's buffer of each cell, in the parts' order.
using VegCellPartBuffers = std::unordered_map<VegCell, std::vector<VegInstances>, VegCellHash>;

class VegBuilder {
public:
    // Each point falls in the cell of its own position; its instance transform is
    // (rotation about +Y, uniform scale, origin (x, y_offset, z)) times xform.
    static VegCellBuffers buffers(const VegPoints& points, float cell, const eng::Transform& xform,
                                  float y_offset);
    // The same for several parts of one model at once: each point's cell and turn are found
    // once, and each buffer is sized before it is filled.
    static VegCellPartBuffers part_buffers(const VegPoints& points, float cell, std::span<const eng::Transform> xforms,
                                           float y_offset);
    // The tree transform of one point, as the buffers use it.
    static eng::Transform tree_transform(float x, float z, float rotation, float scale, float y_offset);
    static VegCell cell_of(float x, float z, float cell);
};

}  // namespace native
