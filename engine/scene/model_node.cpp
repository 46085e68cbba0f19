#include "engine/scene/model_node.h"

#include "engine/anim/skeleton.h"

namespace eng {

const std::string& MeshPrimitive::material_name() const {
    static const std::string none;
    return material ? material->name : none;
}

void ModelNode::set_skin(std::shared_ptr<const SkinData> skin, Skeleton* skeleton) {
    _skin = std::move(skin);
    _skeleton = skeleton;
    _joint_bones.clear();
    if (_skin && skeleton)
        for (auto& j : _skin->joints) _joint_bones.push_back(skeleton->find_bone(j));
    _matrices_pose = 0;
}

const std::vector<Mat4>& ModelNode::skin_matrices() const {
    Skeleton* sk = _skeleton.get();
    if (!_skin || !sk) {
        _matrices.clear();
        return _matrices;
    }
    if (_matrices_pose == sk->pose_version() && _matrices_xf == transform_version() &&
        _matrices_skel_xf == sk->transform_version() && !_matrices.empty())
        return _matrices;
    _matrices_pose = sk->pose_version();
    _matrices_xf = transform_version();
    _matrices_skel_xf = sk->transform_version();
    Mat4 to_mesh = (global_transform().inverse() * sk->global_transform()).to_mat4();
    _matrices.resize(_skin->joints.size());
    for (size_t j = 0; j < _matrices.size(); ++j) {
        int b = j < _joint_bones.size() ? _joint_bones[j] : -1;
        Mat4 ibm = j < _skin->inverse_bind.size() ? _skin->inverse_bind[j] : Mat4(1.0f);
        _matrices[j] = b >= 0 ? to_mesh * sk->bone_global_pose(b).to_mat4() * ibm : Mat4(1.0f);
    }
    return _matrices;
}

std::vector<Vec3> ModelNode::skinned_positions(size_t primitive) const {
    std::vector<Vec3> out;
    if (!_mesh || primitive >= _mesh->primitives.size()) return out;
    const MeshPrimitive& p = _mesh->primitives[primitive];
    const auto& m = skin_matrices();
    if (!p.skinned() || m.empty()) return p.positions;
    out.resize(p.positions.size());
    for (size_t v = 0; v < p.positions.size(); ++v) {
        Vec4 acc(0.0f);
        Vec4 pos(p.positions[v], 1.0f);
        for (int k = 0; k < 4; ++k) {
            float w = p.weights[v][k];
            unsigned j = p.joints[v][k];
            if (w > 0.0f && j < m.size()) acc += w * (m[j] * pos);
        }
        out[v] = acc.w > 1e-6f ? Vec3(acc) / acc.w : p.positions[v];
    }
    return out;
}

}  // namespace eng
