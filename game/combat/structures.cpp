#include "game/combat/structures.h"

#include <limits>

#include "game/core/world.h"

namespace game {

Structures* Structures::of(const eng::Node* node) {
    World* w = World::of(node);
    return w ? &w->get<Structures>() : nullptr;
}

void Structures::add(eng::Node3D* model, std::vector<int> shapes, eng::StaticBody* statics) {
    Record r{model, std::move(shapes), statics};
    if (statics && !r.shapes.empty()) {
        const float inf = std::numeric_limits<float>::infinity();
        r.lo = eng::Vec3(inf);
        r.hi = eng::Vec3(-inf);
        const eng::Transform body = statics->global_transform();
        for (int i : r.shapes) {
            const eng::Shape* s = statics->shape(i);
            if (!s) continue;
            const eng::Transform t = body * statics->shape_transform(i);
            const eng::Vec3 h = 0.5f * eng::Vec3(s->params);
            for (int c = 0; c < 8; ++c) {
                eng::Vec3 corner((c & 1) ? h.x : -h.x, (c & 2) ? h.y : -h.y, (c & 4) ? h.z : -h.z);
                eng::Vec3 w = t.xform(corner);
                r.lo = glm::min(r.lo, w);
                r.hi = glm::max(r.hi, w);
            }
        }
    }
    list.push_back(std::move(r));
}

}  // namespace game
