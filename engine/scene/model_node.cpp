/*
 * Turns loaded mesh data into a renderer mesh and keeps a skinned node's joint matrices in step
 * with its skeleton. The mesh is set first, since set_skin sizes the culling box from it, maps
 * joints to bones and sends a first set of matrices. After that _process sends new ones when the
 * pose or either transform has changed, less often when far from the camera. Sending and CPU
 * skinning both go through skin_matrices, which caches its result by version numbers.
 */
#include "engine/scene/model_node.h"

#include <map>

#include "engine/anim/skeleton.h"
#include "engine/core/scene_tree.h"
#include "engine/render/renderer.h"

namespace eng {

ModelNode::ModelNode(std::string name) : MeshInstance(std::move(name)) {
    // After animation players and pose edits, and after skeletons moved their attachments.
    set_process_priority(1001);
}

void ModelNode::set_mesh_data(std::shared_ptr<const MeshData> data, MeshPtr drawn) {
    _mesh = std::move(data);
    // Without a ready mesh to share, one is built here from the data; null data with no drawn mesh
    // leaves nothing to draw.
    mesh = drawn ? std::move(drawn) : (_mesh ? make_render_mesh(*_mesh) : nullptr);
}

MeshPtr ModelNode::make_render_mesh(const MeshData& data) {
    auto out = std::make_shared<Mesh>();
    out->name = data.name;
    // Keyed by source pointer, so primitives that share a material, or materials that share an
    // image, get one renderer object between them within this call.
    std::map<const MaterialData*, MaterialPtr> made;
    std::map<const TextureData*, TexturePtr> textures;
    for (const MeshPrimitive& p : data.primitives) {
        MeshArrays a;
        a.positions = p.positions;
        a.normals = p.normals;
        a.uvs = p.uvs;
        a.colors = p.colors;
        // When joint and weight counts differ, both streams are left out and the surface goes to
        // the renderer unskinned.
        if (p.skinned()) {
            a.joints.reserve(p.joints.size());
            for (auto& j : p.joints) a.joints.emplace_back(float(j.x), float(j.y), float(j.z), float(j.w));
            a.weights = p.weights;
        }
        a.indices = p.indices;
        if (a.normals.empty()) a.generate_normals();
        MaterialPtr& m = made[p.material.get()];
        if (!m && p.material) {
            TexturePtr tex;
            if (p.material->base_texture && p.material->base_texture->width > 0) {
                TexturePtr& t = textures[p.material->base_texture.get()];
                if (!t) t = make_texture(*p.material->base_texture);
                tex = t;
            }
            m = make_material(*p.material, tex);
        }
        out->add_surface(std::move(a), m);
    }
    return out;
}

TexturePtr ModelNode::make_texture(const TextureData& src) {
    Image img;
    img.width = src.width;
    img.height = src.height;
    img.pixels = src.rgba;
    return Texture::from_image(std::move(img));
}

MaterialPtr ModelNode::make_material(const MaterialData& src, TexturePtr texture) {
    MaterialPtr m = Material::standard(src.base_color, src.roughness);
    m->name = src.name;
    m->metallic = src.metallic;
    m->emission = src.emissive;
    if (!texture && src.base_texture && src.base_texture->width > 0) texture = make_texture(*src.base_texture);
    m->albedo_texture = std::move(texture);
    if (src.alpha == MaterialData::Alpha::Blend) m->transparency = Material::Transparency::Alpha;
    if (src.alpha == MaterialData::Alpha::Mask) {
        m->transparency = Material::Transparency::AlphaCut;
        m->alpha_cut = src.alpha_cutoff;
    }
    m->set_double_sided(src.double_sided);
    return m;
}

void ModelNode::_process(double) {
    Skeleton* sk = _skeleton.get();
    if (!_skin || !sk) return;
    // The node's own transform counts too, because the matrices are relative to this node's space.
    if (_sent_pose == sk->pose_version() && _sent_xf == transform_version() && _sent_skel_xf == sk->transform_version())
        return;
    if (RenderWorld* w = world(); w && w->camera() && tree()) {
        int every = pose_interval(glm::length(w->camera()->global_position() - global_position()));
        // Each node on frames of its own, so the far ones share the work out.
        if (every > 1 && (tree()->frame_count() + instance_id()) % uint64_t(every) != 0) return;
    }
    _sent_pose = sk->pose_version();
    _sent_xf = transform_version();
    _sent_skel_xf = sk->transform_version();
    set_bone_matrices(skin_matrices());
}

int ModelNode::pose_interval(float camera_distance) const {
    // The negated tests also give 1 for NaN. With the default 40, a distance of 40 gives 1, 80
    // gives 2 and 81 gives 4.
    if (!(pose_lod_distance > 0.0f) || !(camera_distance > pose_lod_distance)) return 1;
    return camera_distance > 2.0f * pose_lod_distance ? 4 : 2;
}

const std::string& MeshPrimitive::material_name() const {
    // Static, so the returned reference stays valid when there is no material.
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
    _sent_pose = 0;
    set_process(_skin && skeleton);
    // A pose can carry vertices out of the rest box (an arm raised, a body lying down): cull
    // by a cube that holds the mesh turned any way about any point inside it.
    custom_aabb = Aabb();
    if (_skin && mesh && mesh->aabb().valid) {
        const Aabb& rest = mesh->aabb();
        // A point in the box is at most half a diagonal from the centre, and a vertex at most one
        // diagonal from that point, hence 1.5. A 2 x 2 x 1 box has diagonal 3, so r is 4.5.
        float r = 1.5f * glm::length(rest.size());
        custom_aabb.expand(rest.center() - Vec3(r));
        custom_aabb.expand(rest.center() + Vec3(r));
    }
    // Drawn in the rest pose until the first frame sends the pose.
    if (_skin && skeleton) set_bone_matrices(skin_matrices());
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
    // Skeleton space to world, then world to this node's space.
    Mat4 to_mesh = (global_transform().inverse() * sk->global_transform()).to_mat4();
    _matrices.resize(_skin->joints.size());
    for (size_t j = 0; j < _matrices.size(); ++j) {
        int b = j < _joint_bones.size() ? _joint_bones[j] : -1;
        Mat4 ibm = j < _skin->inverse_bind.size() ? _skin->inverse_bind[j] : Mat4(1.0f);
        // Read right to left: mesh to bone, bone to skeleton, skeleton to node. A joint without a
        // bone gets identity, so its vertices stay at rest.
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
        // Dividing by w makes up for weights that don't sum to 1: with affine matrices, weights
        // 0.5 and 0.25 give w = 0.75. A vertex with no usable weight keeps its rest position.
        out[v] = acc.w > 1e-6f ? Vec3(acc) / acc.w : p.positions[v];
    }
    return out;
}

}  // namespace eng
