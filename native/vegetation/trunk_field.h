#pragma once
// Trunk and stone colliders: a solid box per planted point, grouped in square cells; only the
// cells near the viewer hold live bodies.
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "native/vegetation/veg_points.h"

namespace eng {
class StaticBody;
}

namespace native {

class TrunkField : public eng::Node {
public:
    struct Box {
        eng::Transform xform;  // orthonormal basis, world origin
        eng::Vec3 half;        // half extents, tree scale included
        float tree_x = 0, tree_z = 0;
        int shape = -1;  // index in the cell's body while it is live
    };

    explicit TrunkField(std::string name = "Trunks");
    ~TrunkField() override;

    // size and xform are the box in model space; cell is the grouping edge (the first call's
    // cell holds for the field).
    void add(const VegPoints& points, const eng::Vec3& size, const eng::Transform& xform, float cell);
    // Brings in the cells within radius of center and drops the others.
    void update(const eng::Vec3& center, float radius);
    // Every box of a tree standing within r of (x, z) is gone for good. Returns how many.
    int remove_near(float x, float z, float r);

    size_t box_count() const { return _total; }
    size_t live_box_count() const;
    bool cell_live(const VegCell& c) const;
    float cell_size() const { return _cell; }
    // Visits the boxes of the live cells.
    void for_each_live(const std::function<void(const Box&)>& fn) const;

    // The static body (layer 1) of a live cell, or null.
    eng::StaticBody* cell_body(const VegCell& c) const;

private:
    struct Cell {
        std::vector<Box> boxes;
        bool live = false;
        eng::StaticBody* body = nullptr;  // our child while live
    };
    void bring_in(const VegCell& key, Cell& c);
    void add_shapes(Cell& c, size_t from);
    void drop(Cell& c);

    float _cell = 0.0f;
    size_t _total = 0;
    std::unordered_map<VegCell, Cell, VegCellHash> _cells;
    std::vector<VegCell> _live;
};

}  // namespace native
