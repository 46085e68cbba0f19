#pragma once
// A node holding a mesh (several primitives, each with its material), optionally skinned to
// a skeleton. It draws as a mesh instance: the loaded data stays readable on the CPU (names,
// boxes, picking), the renderer gets a mesh made from it once per model file, and skinned
// nodes hand their joint matrices to the renderer for GPU skinning every frame.
#include <memory>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/render/render_nodes.h"
#include "engine/scene/mesh_data.h"

namespace eng {

class Skeleton;

class ModelNode : public MeshInstance {
public:
    explicit ModelNode(std::string name = {});

    // The loaded data; `mesh` (of MeshInstance) is what draws.
    const std::shared_ptr<const MeshData>& mesh_data() const { return _mesh; }
    void set_mesh_data(std::shared_ptr<const MeshData> data, MeshPtr drawn = nullptr);

    const std::shared_ptr<const SkinData>& skin() const { return _skin; }
    Skeleton* skeleton() const { return _skeleton.get(); }
    void set_skin(std::shared_ptr<const SkinData> skin, Skeleton* skeleton);

    // One matrix per skin joint, taking rest-pose mesh-space vertices to posed ones in this
    // node's space. Empty when not skinned.
    const std::vector<Mat4>& skin_matrices() const;
    // CPU skinning of one primitive (tests and picking): posed positions in this node's space.
    std::vector<Vec3> skinned_positions(size_t primitive) const;

    // Past this distance from the camera a skinned node sends its pose every second frame, past
    // twice it every fourth (0: every frame); a far body's pose moves less than a pixel a frame.
    float pose_lod_distance = 40.0f;
    // How many frames apart the pose is sent at this camera distance.
    int pose_interval(float camera_distance) const;

    // A render mesh of the data (one surface per primitive, materials from the file).
    static MeshPtr make_render_mesh(const MeshData& data);
    // The standard material of a loaded material (its texture made unless given).
    static MaterialPtr make_material(const MaterialData& src, TexturePtr texture = nullptr);
    static TexturePtr make_texture(const TextureData& src);

protected:
    void _process(double delta) override;

private:
    std::shared_ptr<const MeshData> _mesh;
    std::shared_ptr<const SkinData> _skin;
    NodeRef<Skeleton> _skeleton;
    std::vector<int> _joint_bones;
    mutable std::vector<Mat4> _matrices;
    mutable uint64_t _matrices_pose = 0;
    mutable uint64_t _matrices_xf = 0;
    mutable uint64_t _matrices_skel_xf = 0;
    uint64_t _sent_pose = 0, _sent_xf = 0, _sent_skel_xf = 0;
};

}  // namespace eng
