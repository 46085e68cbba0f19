#pragma once
// A node holding a mesh (several primitives, each with its material), optionally skinned to
// a skeleton.
#include <memory>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/scene/mesh_data.h"

namespace eng {

class Skeleton;

class ModelNode : public Node3D {
public:
    explicit ModelNode(std::string name = {}) : Node3D(std::move(name)) {}

    const std::shared_ptr<const MeshData>& mesh() const { return _mesh; }
    void set_mesh(std::shared_ptr<const MeshData> mesh) { _mesh = std::move(mesh); }

    const std::shared_ptr<const SkinData>& skin() const { return _skin; }
    Skeleton* skeleton() const { return _skeleton.get(); }
    void set_skin(std::shared_ptr<const SkinData> skin, Skeleton* skeleton);

    // One matrix per skin joint, taking rest-pose mesh-space vertices to posed ones in this
    // node's space. Empty when not skinned.
    const std::vector<Mat4>& skin_matrices() const;
    // CPU skinning of one primitive (tests and picking): posed positions in this node's space.
    std::vector<Vec3> skinned_positions(size_t primitive) const;

    bool cast_shadows() const { return _cast_shadows; }
    void set_cast_shadows(bool on) { _cast_shadows = on; }
    bool shadows_only() const { return _shadows_only; }
    void set_shadows_only(bool on) { _shadows_only = on; }

private:
    std::shared_ptr<const MeshData> _mesh;
    std::shared_ptr<const SkinData> _skin;
    NodeRef<Skeleton> _skeleton;
    std::vector<int> _joint_bones;
    mutable std::vector<Mat4> _matrices;
    mutable uint64_t _matrices_pose = 0;
    mutable uint64_t _matrices_xf = 0;
    mutable uint64_t _matrices_skel_xf = 0;
    bool _cast_shadows = true;
    bool _shadows_only = false;
};

}  // namespace eng
