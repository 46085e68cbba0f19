#pragma once
// A model file in the making: named materials, named nodes in a hierarchy, meshes, a skin
// and animation clips; written as binary glTF, byte for byte the same on every run.
#include <map>
#include <string>
#include <vector>

#include "mesh_builder.h"
#include "texture.h"

namespace ag {

struct Material {
    std::string name;
    vec4 color{1.0f};
    float metallic = 0.0f;
    float roughness = 0.8f;
    vec3 emissive{0.0f};
    // Vertex colours on this material reach up to shade times white (a brightness spread about
    // the colour). glTF keeps vertex colours within 0..1, so the file stores them divided by
    // shade and carries the brightness in the base colour instead.
    float shade = 1.0f;
    std::vector<uint8_t> png{};  // base-colour texture, when not empty
};

// One colour per material name across all models, so a name always looks the same.
// Returns false (and says why) when the name already has other values.
bool register_material(const Material& m);

class ModelBuilder {
public:
    explicit ModelBuilder(std::string name) : _name(std::move(name)) {}

    void material(const std::string& name, const vec4& color, float metallic = 0.0f, float roughness = 0.8f,
                  const vec3& emissive = vec3(0.0f), float shade = 1.0f);

    // A base-colour texture for a declared material, embedded in the file (UVs of the
    // shape builders are in metres, and the texture repeats).
    void texture(const std::string& material, const Image& image);

    int node(const std::string& name, int parent = -1, const vec3& pos = vec3(0.0f), const quat& rot = quat(1, 0, 0, 0),
             const vec3& scale = vec3(1.0f));
    void set_mesh(int node, const MeshBuilder& mesh);
    // A collision box: an empty node whose scale is the half size (a unit cube from -1 to
    // +1, scaled), named "COL_" + name.
    int collision_box(const std::string& name, int parent, const vec3& center, const vec3& size,
                      const quat& rot = quat(1, 0, 0, 0));
    // The node's rest transform relative to the model root.
    mat4 global(int node) const;
    int find(const std::string& name) const;

    // Skins the mesh of mesh_node with these joint nodes (joint i = index i in the mesh's
    // skin bindings). Inverse binds come from the joints' rest transforms.
    void skin(int mesh_node, const std::vector<int>& joints);

    struct Channel {
        int node = -1;
        std::string path;  // "translation", "rotation", "scale"
        std::string interpolation = "LINEAR";
        std::vector<float> times;
        std::vector<vec4> values;  // xyz, or quaternion xyzw
    };
    struct Clip {
        std::string name;
        std::vector<Channel> channels;
        void rotation(int node, const std::vector<float>& times, const std::vector<quat>& keys,
                      const std::string& interpolation = "LINEAR");
        void translation(int node, const std::vector<float>& times, const std::vector<vec3>& keys,
                         const std::string& interpolation = "LINEAR");
        void scale(int node, const std::vector<float>& times, const std::vector<vec3>& keys,
                   const std::string& interpolation = "LINEAR");
    };
    Clip& clip(const std::string& name);

    // The .glb bytes, or empty (with a message) when the model is inconsistent.
    std::vector<uint8_t> glb() const;
    const std::string& name() const { return _name; }

private:
    struct Node {
        std::string name;
        int parent = -1;
        vec3 pos{0.0f};
        quat rot{1, 0, 0, 0};
        vec3 scale{1.0f};
        int mesh = -1;
        int skin = -1;
    };
    struct Skin {
        int mesh_node = -1;
        std::vector<int> joints;
    };
    std::string _name;
    std::vector<Material> _materials;
    std::vector<Node> _nodes;
    std::vector<MeshBuilder> _meshes;
    std::vector<Skin> _skins;
    std::vector<Clip> _clips;
    mutable std::string _error;
};

}  // namespace ag
