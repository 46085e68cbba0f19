#pragma once
// Per-cell instance buffers for one drawn part of one plant model.
#include <unordered_map>

#include "engine/core/math.h"
#include "native/vegetation/veg_points.h"

namespace native {

using VegCellBuffers = std::unordered_map<VegCell, VegInstances, VegCellHash>;

class VegBuilder {
public:
    // Each point falls in the cell of its own position; its instance transform is
    // (rotation about +Y, uniform scale, origin (x, y_offset, z)) times xform.
    static VegCellBuffers buffers(const VegPoints& points, float cell, const eng::Transform& xform,
                                  float y_offset);
    // The tree transform of one point, as the buffers use it.
    static eng::Transform tree_transform(float x, float z, float rotation, float scale, float y_offset);
    static VegCell cell_of(float x, float z, float cell);
};

}  // namespace native
