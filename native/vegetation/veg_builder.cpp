#include "native/vegetation/veg_builder.h"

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
    // First the cells and how many points each holds, so every buffer is allocated once.
    // Consecutive points tend to share a cell only by chance, so remember the last one.
    std::unordered_map<VegCell, size_t, VegCellHash> counts;
    VegCell last{INT32_MIN, INT32_MIN};
    size_t* count = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        VegCell key = cell_of(p[0], p[1], cell);
        if (!count || !(key == last)) {
            count = &counts[key];
            last = key;
        }
        ++*count;
    }
    out.reserve(counts.size());
    for (const auto& [key, k] : counts) {
        std::vector<VegInstances>& list = out[key];
        list.resize(xforms.size());
        for (VegInstances& b : list) b.reserve(k * 12);
    }
    last = VegCell{INT32_MIN, INT32_MIN};
    std::vector<VegInstances>* list = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        VegCell key = cell_of(p[0], p[1], cell);
        if (!list || !(key == last)) {
            list = &out[key];
            last = key;
        }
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
