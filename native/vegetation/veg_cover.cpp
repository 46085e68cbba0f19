/*
 * Files plants as discs in a hash map of square cells and answers which ones stand near a point.
 * Adding, removing and searching share the same cell_of and edge, so a search needs to open only
 * the cells its circle's bounding square touches. The distance test then runs on spot centres,
 * leaving each spot's own radius to the caller.
 */
#include "native/vegetation/veg_cover.h"

#include <algorithm>
#include <cmath>

#include "native/vegetation/veg_builder.h"

namespace native {

void VegCover::add(const VegPoints& points, float radius, bool solid) {
    if (!(radius > 0.0f) || !std::isfinite(radius)) return;
    // An incomplete record at the end of the list is skipped.
    for (size_t i = 0; i + VEG_STRIDE <= points.size(); i += VEG_STRIDE) {
        const float* p = &points[i];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !(p[3] > 0.0f) || !std::isfinite(p[3])) continue;
        _cells[VegBuilder::cell_of(p[0], p[1], CELL)].push_back(Spot{p[0], p[1], radius * p[3], solid});
        ++_count;
    }
}

int VegCover::remove_near(float x, float z, float r) {
    if (!std::isfinite(x) || !std::isfinite(z) || !(r >= 0.0f)) return 0;
    int gone = 0;
    const VegCell lo = VegBuilder::cell_of(x - r, z - r, CELL), hi = VegBuilder::cell_of(x + r, z + r, CELL);
    for (int32_t cx = lo.x; cx <= hi.x; ++cx)
        for (int32_t cz = lo.z; cz <= hi.z; ++cz) {
            auto it = _cells.find(VegCell{cx, cz});
            if (it == _cells.end()) continue;
            auto& list = it->second;
            const size_t before = list.size();
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const Spot& s) { return (s.x - x) * (s.x - x) + (s.z - z) * (s.z - z) <= r * r; }),
                       list.end());
            gone += int(before - list.size());
        }
    _count -= size_t(gone);
    return gone;
}

void VegCover::near(float x, float z, float r, std::vector<Spot>& out) const {
    if (!std::isfinite(x) || !std::isfinite(z) || !(r >= 0.0f) || !std::isfinite(r)) return;
    // With r = 5 at x = 30 the span is 25 to 35, which covers cells 1 and 2.
    const VegCell lo = VegBuilder::cell_of(x - r, z - r, CELL), hi = VegBuilder::cell_of(x + r, z + r, CELL);
    // Cells are looked up by rising x, then z, and spots come in the order they were added, so the
    // map's own iteration order does not reach the result.
    for (int32_t cx = lo.x; cx <= hi.x; ++cx)
        for (int32_t cz = lo.z; cz <= hi.z; ++cz) {
            auto it = _cells.find(VegCell{cx, cz});
            if (it == _cells.end()) continue;
            for (const Spot& s : it->second)
                if ((s.x - x) * (s.x - x) + (s.z - z) * (s.z - z) <= r * r) out.push_back(s);
        }
}

}  // namespace native
