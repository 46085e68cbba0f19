#pragma once
// Grass around a moving focus: one instanced mesh whose tufts sit on a seeded jittered grid of
// `cell` metres, each grid cell grown with probability `density`, within `radius` of the focus
// and only in its biome and outside exclusions. The pattern is fixed in the world, so moving the
// focus only adds and drops tufts at the edge.
#include <memory>

#include "engine/render/render_nodes.h"
#include "native/vegetation/veg_scatter.h"

namespace native {

class GrassField : public eng::MultiMeshInstance {
public:
    explicit GrassField(std::string name = "Grass");

    float radius = 60.0f;
    float cell = 1.35f;
    float density = 0.8f;
    int seed = 7;
    int biome = 0;  // 0 desert, 1 jungle

    // (Re)builds the field with that mesh around the last focus.
    void setup(eng::MeshPtr mesh, std::shared_ptr<const VegScatter> scatter);
    void set_focus(const eng::Vec3& p) { set_focus(p, true); }
    // may_rebuild false only follows the focus; a field never built builds regardless.
    void set_focus(const eng::Vec3& p, bool may_rebuild);
    // Whether the focus has moved far enough for a rebuild.
    bool due(const eng::Vec3& p) const;

    int instance_count() const { return multimesh ? multimesh->instance_count() : 0; }
    int rebuilds() const { return _rebuilds; }
    // The field is rebuilt once the focus moves this far from where it was last built.
    float refresh_step() const;

private:
    void rebuild(const eng::Vec3& p);

    std::shared_ptr<const VegScatter> _scatter;
    eng::Vec3 _built_at{0.0f};
    eng::Vec3 _focus{0.0f};
    bool _has_focus = false;
    bool _built = false;
    int _rebuilds = 0;
};

}  // namespace native
