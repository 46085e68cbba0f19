#pragma once
// Models loaded from glTF 2.0 files (.glb and .gltf), cached by name. Each instance is a
// fresh node tree: node names and hierarchy as in the file (siblings may share a name),
// ModelNode for meshes, a Skeleton per skin (its joints become bones; nodes hanging from a
// joint sit under a BoneAttachment named after that joint), and an "AnimationPlayer" child
// of the root holding the clips (their bone tracks drive the first skeleton).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/core/node3d.h"
#include "engine/render/resources.h"
#include "engine/scene/mesh_data.h"

namespace eng {

struct ModelAsset {
    enum class Kind { Plain, Mesh, Skeleton, Attachment };
    struct NodeDesc {
        std::string name;
        Kind kind = Kind::Plain;
        Transform local;
        int mesh = -1;
        int skin = -1;
        int skeleton = -1;  // Kind::Skeleton: which one
        std::string bone;   // Kind::Attachment: the bone followed
        std::vector<int> children;
    };
    struct SkeletonDesc {
        std::vector<std::string> bones;
        std::vector<int> parents;
        std::vector<Transform> rests;
    };

    std::string name;
    std::vector<NodeDesc> nodes;
    std::vector<int> roots;
    std::vector<std::shared_ptr<const MeshData>> meshes;
    std::vector<std::shared_ptr<Mesh>> render_meshes;  // one per mesh, shared by instances
    std::vector<std::shared_ptr<const SkinData>> skins;
    std::vector<int> skin_skeleton;  // skeleton of each skin
    std::vector<SkeletonDesc> skeletons;
    std::vector<std::shared_ptr<const AnimationClip>> clips;

    // A new node tree named after the asset.
    std::unique_ptr<Node3D> instantiate() const;
    const AnimationClip* clip(const std::string& name) const;
};

class Models {
public:
    // Loads a model by resource name ("assets/models/jeep.glb") or absolute path, once. A missing
    // or broken file gives null and a warning (also cached, so it warns once).
    static std::shared_ptr<const ModelAsset> get(const std::string& name);
    // A new instance, or null (with a warning) when the model cannot be loaded.
    static std::unique_ptr<Node3D> instance(const std::string& name);
    static void clear_cache();

    // Uncached parsing. error receives why a load failed.
    static std::shared_ptr<const ModelAsset> load_file(const std::string& path, std::string* error = nullptr);
    static std::shared_ptr<const ModelAsset> load_memory(const std::vector<uint8_t>& bytes, const std::string& name,
                                                         const std::string& base_dir, std::string* error = nullptr);
};

}  // namespace eng
