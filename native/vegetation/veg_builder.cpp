#include "native/vegetation/veg_builder.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "native/vegetation/veg_math.h"

namespace native {

VegCell VegBuilder::cell_of(float x, float z, float cell) {
    double inv = 1.0 / double(cell);
    return {int32_t(VegMath::floor_i(double(x) * inv)), int32_t(VegMath::floor_i(double(z) * inv))};
}

eng::Transform VegBuilder::tree_transform(float x, float z, float rotation, float scale, float y_offset) {
    double s, c;
    VegMath::sincos(rotation, s, c);
    float cs = float(c) * scale, sn = float(s) * scale;
    eng::Mat3 b;
    b[0] = eng::Vec3(cs, 0.0f, -sn);
    b[1] = eng::Vec3(0.0f, scale, 0.0f);
    b[2] = eng::Vec3(sn, 0.0f, cs);
    return {b, eng::Vec3(x, y_offset, z)};
}

VegCellBuffers VegBuilder::buffers(const VegPoints& points, float cell, const eng::Transform& xform,
                                   float y_offset) {
    VegCellBuffers out;
    for (auto& [key, parts] : part_buffers(points, cell, std::span<const eng::Transform>(&xform, 1), y_offset))
        out.emplace(key, std::move(parts[0]));
    return out;
}

VegCellPartBuffers VegBuilder::part_buffers(const VegPoints& points, float cell, std::span<const eng::Transform> xforms,
                                            float y_offset) {
    VegCellPartBuffers out;
    if (!(cell > 0.0f) || xforms.empty()) return out;
    const size_t n = points.size() / VEG_STRIDE;
    if (n == 0) return out;
    // First each point's cell, numbered in the order cells are first met, and how many points
    // each holds, so every buffer is allocated once. The cells are numbered through a dense
    // window over the points' extent when it is small enough, else through a map.
    std::vector<VegCell> keys(n);
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, z0 = INT32_MAX, z1 = INT32_MIN;
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        const VegCell k = cell_of(p[0], p[1], cell);
        keys[i] = k;
        x0 = std::min(x0, k.x);
        x1 = std::max(x1, k.x);
        z0 = std::min(z0, k.z);
        z1 = std::max(z1, k.z);
    }
    constexpr uint32_t NONE = UINT32_MAX;
    constexpr int64_t DENSE_MAX = int64_t(1) << 22;
    const int64_t nx = int64_t(x1) - x0 + 1, nz = int64_t(z1) - z0 + 1;
    std::vector<uint32_t> dense(nx * nz <= DENSE_MAX ? size_t(nx * nz) : 0, NONE);
    std::unordered_map<VegCell, uint32_t, VegCellHash> sparse;
    std::vector<uint32_t> slot_of(n);
    std::vector<size_t> counts;
    // The map of counts as it was filled point by point (the same distinct cells in the same
    // order), so the buffers' map is filled in the same order and iterates the same.
    std::unordered_map<VegCell, size_t, VegCellHash> first_met;
    for (size_t i = 0; i < n; ++i) {
        const VegCell k = keys[i];
        uint32_t* slot;
        if (!dense.empty()) {
            slot = &dense[size_t((int64_t(k.z) - z0) * nx + (int64_t(k.x) - x0))];
        } else {
            slot = &sparse.try_emplace(k, NONE).first->second;
        }
        if (*slot == NONE) {
            *slot = uint32_t(counts.size());
            counts.push_back(0);
            first_met.emplace(k, *slot);
        }
        ++counts[*slot];
        slot_of[i] = *slot;
    }
    std::vector<std::vector<VegInstances>*> lists(counts.size());
    out.reserve(first_met.size());
    for (const auto& [key, s] : first_met) {
        std::vector<VegInstances>& list = out[key];
        list.resize(xforms.size());
        for (VegInstances& b : list) b.reserve(counts[s] * 12);
        lists[s] = &list;
    }
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        std::vector<VegInstances>* list = lists[slot_of[i]];
        double sd, cd;
        VegMath::sincos(p[2], sd, cd);
        const float sc = p[3], c = float(cd) * sc, s = float(sd) * sc;
        for (size_t pi = 0; pi < xforms.size(); ++pi) {
            const eng::Mat3& pb = xforms[pi].basis;
            const eng::Vec3& po = xforms[pi].origin;
            // Tree basis columns: X (c, 0, -s), Y (0, sc, 0), Z (s, 0, c); times the part's transform.
            float m[3][4];
            for (int col = 0; col < 3; ++col) {
                const eng::Vec3& v = pb[col];
                m[0][col] = c * v.x + s * v.z;
                m[1][col] = sc * v.y;
                m[2][col] = -s * v.x + c * v.z;
            }
            m[0][3] = c * po.x + s * po.z + p[0];
            m[1][3] = sc * po.y + y_offset;
            m[2][3] = -s * po.x + c * po.z + p[1];
            VegInstances& buf = (*list)[pi];
            buf.insert(buf.end(), &m[0][0], &m[0][0] + 12);
        }
    }
    return out;
}

}  // namespace native
