#pragma once
// A large multimesh's instances grouped by ground cells, so a view or a shadow cascade draws
// only the cells it sees (grass around the player, fences around an airfield) instead of the
// whole list. Internal to engine/render.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/resources.h"

namespace eng {

struct InstanceCells {
    // Fewer instances, or a smaller spread, are drawn whole.
    static constexpr int MIN_INSTANCES = 256;
    static constexpr float MIN_SPREAD = 40.0f;  // metres across the ground
    static constexpr int CELLS_ACROSS = 8;

    struct Cell {
        Aabb box;  // in the multimesh's own space
        int first = 0, count = 0;  // instances, in `data`
    };
    std::vector<Cell> cells;
    std::vector<float> data;  // the instances cell by cell, in the multimesh's stride
    int stride = 12;

    // Cells for a multimesh, rebuilt after it changes; none when it is drawn whole.
    static const InstanceCells* of(const MultiMesh& mm);

private:
    uint64_t _key = 0;
    void build(const MultiMesh& mm);
};

}  // namespace eng
