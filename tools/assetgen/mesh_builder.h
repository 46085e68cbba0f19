#pragma once
// Builds meshes from shaped primitives at true scale (metres, +Y up). Each primitive names
// its material; vertices take the current colour and skin binding.
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ag {

using glm::mat4;
using glm::quat;
using glm::vec2;
using glm::vec3;
using glm::vec4;

struct Vertex {
    vec3 pos{0.0f};
    vec3 normal{0.0f, 1.0f, 0.0f};
    vec2 uv{0.0f};
    vec4 color{1.0f};
    glm::u16vec4 joints{0};
    vec4 weights{1.0f, 0.0f, 0.0f, 0.0f};
};

struct MeshPart {
    std::string material;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

// A placement: translate, then rotate, then scale (like a node's TRS).
mat4 place(const vec3& pos, const quat& rot = quat(1, 0, 0, 0), const vec3& scale = vec3(1.0f));
// Rotation by Euler angles in radians about X, then Y, then Z... composed as Y * X * Z.
quat euler(float pitch_x, float yaw_y, float roll_z = 0.0f);

class MeshBuilder {
public:
    using SkinFn = std::function<void(const vec3& pos, glm::u16vec4& joints, vec4& weights)>;

    // Vertex colour for what follows (white by default).
    void set_color(const vec4& c) { _color = c; }
    // Binds what follows rigidly to one joint of the skin.
    void set_joint(int joint);
    // Binds what follows by a function of the final vertex position.
    void set_skin(SkinFn fn) { _skin = std::move(fn); _skinned = true; }
    void clear_skin();
    bool skinned() const { return _skinned; }
    // Texture coordinates of what follows: shapes give metres in their own frame (a box's
    // +Z face: x right, y up); this maps them by uv * scale + offset.
    void set_uv_transform(const vec2& scale, const vec2& offset = vec2(0.0f)) {
        _uv_scale = scale;
        _uv_offset = offset;
    }

    // Centred on the origin unless noted; `at` places the shape.
    void box(const std::string& material, const vec3& size, const mat4& at = mat4(1.0f));
    // A box with its edges cut at 45 degrees by `bevel`.
    void bevel_box(const std::string& material, const vec3& size, float bevel, const mat4& at = mat4(1.0f));
    // Along Y, centred.
    void cylinder(const std::string& material, float radius, float height, int segments = 16, const mat4& at = mat4(1.0f));
    // Along Y, centred: radius r0 at the bottom, r1 at the top; an open tube without caps.
    void frustum(const std::string& material, float r0, float r1, float height, int segments = 16,
                 const mat4& at = mat4(1.0f), bool caps = true);
    // Base at -height/2, apex at +height/2.
    void cone(const std::string& material, float radius, float height, int segments = 16, const mat4& at = mat4(1.0f));
    void sphere(const std::string& material, float radius, int segments = 16, int rings = 8, const mat4& at = mat4(1.0f));
    // Along Y, total height including the caps.
    void capsule(const std::string& material, float radius, float height, int segments = 16, const mat4& at = mat4(1.0f));
    // A ramp: full height at -Z falling to nothing at +Z.
    void wedge(const std::string& material, const vec3& size, const mat4& at = mat4(1.0f));
    // A simple polygon in XY (counter-clockwise) extruded along Z, centred.
    void extrusion(const std::string& material, const std::vector<vec2>& outline, float depth,
                   const mat4& at = mat4(1.0f));
    // A profile of (radius, y) points turned about Y.
    void lathe(const std::string& material, const std::vector<vec2>& profile, int segments = 16,
               const mat4& at = mat4(1.0f));

    // Raw faces (counter-clockwise seen from the front), flat-shaded.
    void triangle(const std::string& material, const vec3& a, const vec3& b, const vec3& c, const mat4& at = mat4(1.0f));
    void quad(const std::string& material, const vec3& a, const vec3& b, const vec3& c, const vec3& d,
              const mat4& at = mat4(1.0f));

    const std::vector<MeshPart>& parts() const { return _parts; }
    bool empty() const { return _parts.empty(); }
    void bounds(vec3& lo, vec3& hi) const;

private:
    MeshPart& part(const std::string& material);
    uint32_t add_vertex(MeshPart& p, const vec3& pos, const vec3& normal, const vec2& uv, const mat4& at);

    std::vector<MeshPart> _parts;
    vec4 _color{1.0f};
    vec2 _uv_scale{1.0f}, _uv_offset{0.0f};
    bool _skinned = false;
    SkinFn _skin;
};

}  // namespace ag
