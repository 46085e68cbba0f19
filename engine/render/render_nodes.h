#pragma once
// Scene nodes that draw: mesh instances, multimesh instances, cameras, lights, decals and
// full-screen overlays (particles are in particles.h, viewports in viewport.h). Each one
// registers with the render world of its tree (or of the nearest viewport that has a world of
// its own) while it is inside the tree.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/render/resources.h"

namespace eng {

class RenderWorld;
class Renderer;
class Viewport;

// Anything drawn in 3D: render layers (bit i = layer i + 1) and a distance range.
class VisualInstance : public Node3D {
public:
    explicit VisualInstance(std::string name = {}) : Node3D(std::move(name)) {}
    uint32_t layers = 1;
    void set_layer(int layer, bool on);  // layer 1..32
    bool in_layer(int layer) const { return layer >= 1 && layer <= 32 && (layers >> (layer - 1)) & 1u; }
    // Drawn only between these camera distances (end 0: no limit).
    float visibility_begin = 0.0f;
    float visibility_end = 0.0f;
    // Left out of a view where its bounds span fewer window pixels than this (0: a pixel of
    // the 3D view, so what a software renderer would pay for in triangles and show in a stray
    // pixel or none; negative: always drawn); it follows the camera's field of view, so a
    // zoomed view keeps it farther out. A multimesh's instances each span a pixel, or their
    // cells are left out, unless the multimesh has level distances of its own.
    float min_screen_pixels = 0.0f;
    RenderWorld* world() const { return _world; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    virtual int kind() const = 0;

private:
    friend class RenderWorld;
    RenderWorld* _world = nullptr;
    int _slot = -1;  // index in its render world's list, so leaving costs no search
};

class MeshInstance : public VisualInstance {
public:
    enum class Shadow { Off, On, Only };
    explicit MeshInstance(std::string name = {}, MeshPtr m = nullptr) : VisualInstance(std::move(name)), mesh(std::move(m)) {}
    MeshPtr mesh;
    MaterialPtr material_override;  // wins over every surface material
    Shadow cast_shadow = Shadow::On;
    void set_surface_override(size_t i, MaterialPtr m);
    MaterialPtr surface_override(size_t i) const;
    // The material a surface draws with.
    MaterialPtr active_material(size_t i) const;
    // The shader's instance custom data for this node (Vertex.custom and Surface.custom), as a
    // multimesh instance has it: equal meshes and materials with values of their own still
    // draw as one instanced call.
    Vec4 instance_custom{0.0f};

    // Skinning: one matrix per joint, taking mesh space to mesh space (joint pose times its
    // inverse bind matrix). The anim module writes them each frame; empty draws the rest pose.
    void set_bone_matrices(std::vector<Mat4> m);
    const std::vector<Mat4>& bone_matrices() const { return _bones; }
    uint64_t bones_version() const { return _bones_version; }
    // When valid, culling uses this box (in this node's space) instead of the mesh's: skinned
    // meshes set one that holds every pose.
    Aabb custom_aabb;

    Aabb world_aabb() const;

protected:
    int kind() const override;

private:
    std::vector<MaterialPtr> _overrides;
    std::vector<Mat4> _bones;
    uint64_t _bones_version = 0;
};

class MultiMeshInstance : public VisualInstance {
public:
    explicit MultiMeshInstance(std::string name = {}, MultiMeshPtr m = nullptr)
        : VisualInstance(std::move(name)), multimesh(std::move(m)) {}
    MultiMeshPtr multimesh;
    MaterialPtr material_override;
    MeshInstance::Shadow cast_shadow = MeshInstance::Shadow::On;
    // The instances draw only between these distances across the ground from the world's level
    // focus (end 0: no limit); the renderer leaves out whole cells outside them, so a level's
    // shader never has to fold those instances away one by one.
    float lod_begin = 0.0f;
    float lod_end = 0.0f;
    Aabb world_aabb() const;

protected:
    int kind() const override;
};

class Camera : public Node3D {
public:
    enum class Projection { Perspective, Orthographic };
    explicit Camera(std::string name = {}) : Node3D(std::move(name)) {}
    Projection projection = Projection::Perspective;
    float fov = 70.0f;   // vertical, degrees
    float size = 10.0f;  // orthographic: the visible height in metres
    float near = 0.05f;
    float far = 4000.0f;
    uint32_t cull_mask = 0xffffffffu;
    void set_perspective(float fov_deg, float near_m, float far_m);
    void set_orthographic(float size_m, float near_m, float far_m);
    // The camera its viewport (or the main view) draws with.
    void make_current();
    bool is_current() const;
    Mat4 projection_matrix(float aspect) const;
    Mat4 view_matrix() const;
    // A point in the world to pixel coordinates of a view of this size (z: behind when < 0).
    Vec3 unproject_dir(const Vec2& pixel, const Vec2& view_size) const;
    Vec3 project(const Vec3& world, const Vec2& view_size) const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    RenderWorld* _world = nullptr;
    Viewport* _viewport = nullptr;
};

struct ShadowSettings {
    bool enabled = true;
    int cascades = 4;                           // 1, 2 or 4
    float splits[3] = {0.06f, 0.25f, 0.45f};    // where cascades end, as fractions of the range
                                                // (two cascades use the first only)
    float range = 180.0f;
    float bias = 0.03f;
    float normal_bias = 1.2f;
    float fade_start = 0.85f;                   // fraction of the range
    bool blend_cascades = true;
    float blur = 1.0f;
};

class Light : public VisualInstance {
public:
    explicit Light(std::string name = {}) : VisualInstance(std::move(name)) {}
    Color color{1.0f};
    float energy = 1.0f;
};

// The sun: light along its -Z axis; the first one in a world lights it.
class DirectionalLight : public Light {
public:
    explicit DirectionalLight(std::string name = {}) : Light(std::move(name)) {}
    ShadowSettings shadow;
    Vec3 direction() const;  // the way the light travels

protected:
    int kind() const override;
};

class OmniLight : public Light {
public:
    explicit OmniLight(std::string name = {}) : Light(std::move(name)) {}
    float range = 5.0f;
    float attenuation = 1.0f;  // falloff exponent

protected:
    int kind() const override;
};

// A cone along -Z.
class SpotLight : public OmniLight {
public:
    explicit SpotLight(std::string name = {}) : OmniLight(std::move(name)) {}
    float angle = 45.0f;  // half angle, degrees
    float angle_attenuation = 1.0f;

protected:
    int kind() const override;
};

// A box projected down its -Y axis onto what lies inside it (meshes with standard materials
// on the layers of cull_mask).
class Decal : public VisualInstance {
public:
    explicit Decal(std::string name = {}) : VisualInstance(std::move(name)) {}
    Vec3 size{2.0f, 2.0f, 2.0f};
    TexturePtr texture;
    Color modulate{1.0f};
    float albedo_mix = 1.0f;
    float normal_fade = 0.0f;  // 0: no fade; towards 1 only faces square to the projection
    float upper_fade = 0.3f;
    float lower_fade = 0.3f;
    uint32_t cull_mask = 0xffffffffu;
    Aabb world_aabb() const;

protected:
    int kind() const override;
};

// A full-screen rectangle between the 3D view and the screens above its layer. With a shader
// material, shaders/<name>.glsl gives `vec4 overlay(vec2 uv)`; else it is filled with color.
class ScreenOverlay : public Node {
public:
    explicit ScreenOverlay(std::string name = {}) : Node(std::move(name)) {}
    MaterialPtr material;
    Color color{0, 0, 0, 0};
    int layer = -1;
    bool visible = true;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    Renderer* _renderer = nullptr;
};

}  // namespace eng
