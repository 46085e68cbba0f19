#pragma once
// Mesh data as loaded from model files, independent of any renderer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

// An image in 8-bit RGBA, rows top first.
struct TextureData {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct MaterialData {
    enum class Alpha { Opaque, Mask, Blend };
    std::string name;
    Color base_color{1.0f};
    std::shared_ptr<const TextureData> base_texture;  // may be null
    float metallic = 0.0f;
    float roughness = 1.0f;
    Vec3 emissive{0.0f};
    Alpha alpha = Alpha::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
};

// A triangle list with one material. Optional streams are empty or have one entry per vertex.
struct MeshPrimitive {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Color> colors;
    std::vector<glm::u16vec4> joints;  // indices into the skin's joint list
    std::vector<Vec4> weights;
    std::vector<uint32_t> indices;     // always filled, three per triangle
    std::shared_ptr<const MaterialData> material;  // never null after loading
    Vec3 aabb_min{0.0f};
    Vec3 aabb_max{0.0f};

    const std::string& material_name() const;
    bool skinned() const { return !joints.empty() && joints.size() == weights.size(); }
};

struct MeshData {
    std::string name;
    std::vector<MeshPrimitive> primitives;
};

// Which bones deform a mesh, and their inverse bind matrices (mesh space to bone space).
struct SkinData {
    std::string name;
    std::vector<std::string> joints;  // bone names
    std::vector<Mat4> inverse_bind;   // one per joint
};

}  // namespace eng
