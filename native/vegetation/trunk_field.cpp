/*
 * Keeps a box for each planted tree in a map of square cells and gives physics shapes only to the
 * cells near a moving centre. The add method files boxes by cell, update turns cells live or drops
 * them as the centre moves, and remove_near deletes boxes for good. A live cell has a static body
 * as a child node and its key in _live, and dropping it leaves its boxes in the map to be used
 * again. Boxes added to a live cell get their shapes at once.
 */
#include "native/vegetation/trunk_field.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/collision_object.h"
#include "native/vegetation/veg_builder.h"

namespace native {

TrunkField::TrunkField(std::string name) : eng::Node(std::move(name)) {}

TrunkField::~TrunkField() = default;

void TrunkField::add(const VegPoints& points, const eng::Vec3& size, const eng::Transform& xform, float cell) {
    // The stored boxes are keyed by this edge, so it is fixed by the first positive value; until
    // then update and remove_near do nothing.
    if (_cell <= 0.0f) {
        if (!(cell > 0.0f)) return;
        _cell = cell;
    }
    const size_t n = points.size() / VEG_STRIDE;
    // The box's own scale moves into its half extents; the basis stays a pure rotation.
    const eng::Vec3 model_scale = xform.scale();
    const eng::Transform unit = xform.orthonormalized();
    const eng::Vec3 half = 0.5f * glm::abs(size) * model_scale;
    std::vector<std::pair<VegCell, size_t>> touched;  // live cells and their first new box
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !(p[3] > 0.0f)) continue;
        eng::Transform tree = VegBuilder::tree_transform(p[0], p[1], p[2], 1.0f, 0.0f);
        Box b;
        b.xform.basis = tree.basis * unit.basis;
        // The tree transform is built at scale 1, so the point's scale is applied here to the
        // offset and below to the half extents. A box centred 1.5 m up a model ends at 3 m for a
        // point of scale 2.
        b.xform.origin = tree.basis * (unit.origin * p[3]) + tree.origin;
        b.half = half * p[3];
        b.tree_x = p[0];
        b.tree_z = p[1];
        VegCell key = VegBuilder::cell_of(p[0], p[1], _cell);
        Cell& c = _cells[key];
        if (c.live) touched.emplace_back(key, c.boxes.size());
        c.boxes.push_back(b);
        ++_total;
    }
    // Sorting puts each cell's lowest new index first, and the loop below uses only that entry. A
    // live cell of 5 boxes that gains 2 has entries 5 and 6, and one add_shapes call from 5
    // attaches both; a second call would attach box 6 twice.
    std::sort(touched.begin(), touched.end(), [](auto& a, auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    for (size_t i = 0; i < touched.size(); ++i)
        if (i == 0 || !(touched[i].first == touched[i - 1].first)) add_shapes(_cells[touched[i].first], touched[i].second);
}

void TrunkField::add_shapes(Cell& c, size_t from) {
    if (!c.body) return;
    for (size_t i = from; i < c.boxes.size(); ++i) {
        Box& b = c.boxes[i];
        b.shape = c.body->add_shape(eng::Shape::box(2.0f * b.half), b.xform);
    }
}

void TrunkField::bring_in(const VegCell& key, Cell& c) {
    if (c.live) return;
    _live.push_back(key);
    c.live = true;
    c.body = eng::Node::add<eng::StaticBody>("TrunkCell");
    c.body->set_collision_layer(1);
    // The body must be set by now, since add_shapes returns without one.
    add_shapes(c, 0);
}

// Leaves the key in _live; update, which calls this, takes it out by rebuilding that list.
void TrunkField::drop(Cell& c) {
    if (!c.live) return;
    c.live = false;
    // The indices belong to the body about to go and mean nothing in the next one.
    for (Box& b : c.boxes) b.shape = -1;
    if (c.body) remove_child(c.body);
    c.body = nullptr;
}

eng::StaticBody* TrunkField::cell_body(const VegCell& c) const {
    auto it = _cells.find(c);
    return it == _cells.end() ? nullptr : it->second.body;
}

void TrunkField::update(const eng::Vec3& center, float radius) {
    if (_cell <= 0.0f || !std::isfinite(center.x) || !std::isfinite(center.z) || !std::isfinite(radius)) return;
    auto near_enough = [&](const VegCell& k) {
        // Distance from the centre to the cell's square.
        float x0 = k.x * _cell, z0 = k.z * _cell;
        // Zero when the centre lies within the cell's span. With an edge of 16, cell 1 spans 16 to
        // 32, so a centre at 10 gives 6.
        float dx = std::max({x0 - center.x, 0.0f, center.x - (x0 + _cell)});
        float dz = std::max({z0 - center.z, 0.0f, center.z - (z0 + _cell)});
        return dx * dx + dz * dz <= radius * radius;
    };
    std::vector<VegCell> keep;
    for (const VegCell& k : _live) {
        auto it = _cells.find(k);
        if (it == _cells.end()) continue;
        if (near_enough(k)) keep.push_back(k);
        else drop(it->second);
    }
    // This must come before the loop below, as bring_in appends to _live and a later assignment
    // would lose those keys.
    _live = std::move(keep);
    VegCell lo = VegBuilder::cell_of(center.x - radius, center.z - radius, _cell);
    VegCell hi = VegBuilder::cell_of(center.x + radius, center.z + radius, _cell);
    for (int32_t x = lo.x; x <= hi.x; ++x)
        for (int32_t z = lo.z; z <= hi.z; ++z) {
            VegCell k{x, z};
            auto it = _cells.find(k);
            // The range is a square, so its corner cells can still lie outside the circle.
            if (it == _cells.end() || it->second.live || !near_enough(k)) continue;
            bring_in(k, it->second);
        }
}

int TrunkField::remove_near(float x, float z, float r) {
    if (_cell <= 0.0f || !std::isfinite(x) || !std::isfinite(z) || !(r >= 0.0f)) return 0;
    int removed = 0;
    VegCell lo = VegBuilder::cell_of(x - r, z - r, _cell), hi = VegBuilder::cell_of(x + r, z + r, _cell);
    for (int32_t cx = lo.x; cx <= hi.x; ++cx)
        for (int32_t cz = lo.z; cz <= hi.z; ++cz) {
            auto it = _cells.find(VegCell{cx, cz});
            if (it == _cells.end()) continue;
            Cell& c = it->second;
            size_t before = c.boxes.size();
            // The test runs once per box, so its side effect of removing the shape happens once
            // too. Distance is taken from the tree's point rather than the box centre, so an
            // offset box goes with its tree. An emptied cell stays in the map and, if live, keeps
            // its body.
            c.boxes.erase(std::remove_if(c.boxes.begin(), c.boxes.end(),
                                         [&](const Box& b) {
                                             float dx = b.tree_x - x, dz = b.tree_z - z;
                                             if (dx * dx + dz * dz > r * r) return false;
                                             if (c.body && b.shape >= 0) c.body->remove_shape(b.shape);
                                             return true;
                                         }),
                          c.boxes.end());
            size_t gone = before - c.boxes.size();
            removed += int(gone);
            _total -= gone;
        }
    return removed;
}

size_t TrunkField::live_box_count() const {
    size_t n = 0;
    for (const VegCell& k : _live) {
        auto it = _cells.find(k);
        if (it != _cells.end()) n += it->second.boxes.size();
    }
    return n;
}

bool TrunkField::cell_live(const VegCell& c) const {
    auto it = _cells.find(c);
    return it != _cells.end() && it->second.live;
}

// The callback runs while _live and the boxes are being walked, so it must not call add, update or
// remove_near on this field.
void TrunkField::for_each_live(const std::function<void(const Box&)>& fn) const {
    for (const VegCell& k : _live) {
        auto it = _cells.find(k);
        if (it == _cells.end()) continue;
        for (const Box& b : it->second.boxes) fn(b);
    }
}

}  // namespace native
