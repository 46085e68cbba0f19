#pragma once
// Records shared by the native vegetation classes.
#include <cstdint>
#include <functional>
#include <vector>

namespace native {

// Four floats per point: x, z, rotation about +Y (radians), uniform scale.
using VegPoints = std::vector<float>;
constexpr int VEG_STRIDE = 4;
// Twelve floats per instance: the three rows of a 3x4 transform, origin at 3, 7 and 11.
using VegInstances = std::vector<float>;
constexpr int INSTANCE_STRIDE = 12;

// A square cell: (floor(x / cell), floor(z / cell)).
struct VegCell {
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const VegCell& o) const { return x == o.x && z == o.z; }
    bool operator<(const VegCell& o) const { return x != o.x ? x < o.x : z < o.z; }
};

struct VegCellHash {
    size_t operator()(const VegCell& c) const {
        uint64_t k = (uint64_t(uint32_t(c.x)) << 32) | uint32_t(c.z);
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return size_t(k);
    }
};

// A CPU picture, rows of width * channels bytes, row 0 first.
struct VegImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> data;
};

}  // namespace native
