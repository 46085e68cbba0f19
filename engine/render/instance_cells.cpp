/*
 * Sorts a large multimesh's instances into a square grid on the XZ plane with a counting sort, and
 * keeps the result on the multimesh itself. of() rebuilds it when its key changes, and turns an
 * empty cell list from build() into null, so the caller draws the whole list.
 */
#include "engine/render/instance_cells.h"

#include <algorithm>
#include <cmath>

namespace eng {

const InstanceCells* InstanceCells::of(const MultiMesh& mm) {
    const int n = mm.drawn_count();
    if (n < MIN_INSTANCES || !mm.mesh || !mm.mesh->aabb().valid) return nullptr;
    const uint64_t key = mm.version() * 1000003ull + uint64_t(n);
    if (!mm.cells.p) mm.cells.p = std::make_shared<InstanceCells>();
    InstanceCells& c = *mm.cells.p;
    if (c._key != key) {
        c.build(mm);
        // Stored even when build() made no cells, so an unsuitable multimesh isn't measured again
        // until it changes.
        c._key = key;
    }
    return c.cells.empty() ? nullptr : &c;
}

void InstanceCells::build(const MultiMesh& mm) {
    cells.clear();
    data.clear();
    stride = mm.stride();
    const Aabb& all = mm.aabb();
    if (!all.valid) return;
    const float spread = std::max(all.max.x - all.min.x, all.max.z - all.min.z);
    // The negated comparison also rejects a NaN spread.
    if (!(spread >= MIN_SPREAD) || !std::isfinite(spread)) return;
    // The small addition keeps the far edge in the last cell: a spread of 80 gives size 10.001,
    // and 80 / 10.001 truncates to 7.
    const float size = spread / float(CELLS_ACROSS) + 1e-3f;
    const int n = mm.drawn_count();
    const std::vector<float>& src = mm.buffer();
    const Aabb& mb = mm.mesh->aabb();
    std::vector<Cell> grid(size_t(CELLS_ACROSS * CELLS_ACROSS));
    std::vector<int> cell_of(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        Transform t = mm.get_transform(i);
        // A zeroed basis hides an instance, as in the multimesh's own bounds.
        if (t.basis[0] == Vec3(0) && t.basis[1] == Vec3(0) && t.basis[2] == Vec3(0)) continue;
        int cx = std::clamp(int((t.origin.x - all.min.x) / size), 0, CELLS_ACROSS - 1);
        int cz = std::clamp(int((t.origin.z - all.min.z) / size), 0, CELLS_ACROSS - 1);
        int k = cz * CELLS_ACROSS + cx;
        cell_of[size_t(i)] = k;
        // The origin picks the cell, but the box takes in the whole transformed mesh, so it may
        // reach past the grid square.
        grid[size_t(k)].box.merge(mb.transformed(t));
        ++grid[size_t(k)].count;
    }
    // Running sum of counts: 3, 0, 2 give firsts 0, 3, 3.
    int first = 0;
    for (auto& g : grid) {
        g.first = first;
        first += g.count;
    }
    data.resize(size_t(first) * size_t(stride));
    std::vector<int> fill(grid.size(), 0);
    for (int i = 0; i < n; ++i) {
        int k = cell_of[size_t(i)];
        if (k < 0) continue;
        size_t at = size_t(grid[size_t(k)].first + fill[size_t(k)]++) * size_t(stride);
        std::copy_n(src.begin() + long(size_t(i) * size_t(stride)), stride, data.begin() + long(at));
    }
    // Dropping empty cells leaves the other ranges in data valid.
    for (auto& g : grid)
        if (g.count > 0) cells.push_back(g);
}

}  // namespace eng
