// Meshes, skinned meshes and multimesh instances; SHADOW_PASS draws depth only.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_tangent;
layout(location = 5) in vec4 a_joints;
layout(location = 6) in vec4 a_weights;
layout(location = 8) in vec4 a_row0;
layout(location = 9) in vec4 a_row1;
layout(location = 10) in vec4 a_row2;
layout(location = 11) in vec4 a_inst_color;
layout(location = 12) in vec4 a_inst_custom;
layout(location = 13) in float a_bone_base;  // the instance's first matrix in u_bones
layout(location = 14) in vec4 a_decals;  // the decals on the draw or the instance, -1 past the last

uniform mat4 u_model;
uniform int u_billboard;  // 1 faces the camera, 2 turns about +Y only
uniform mat4 u_light_vp;  // shadow pass
uniform sampler2D u_bones;  // every skinned instance's matrices, four texels each, in lines of 2048

out vec3 v_world_pos;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_custom;
out vec4 v_tangent;
out float v_view_depth;
#ifdef DECALS
flat out ivec4 v_decals;
#endif

struct Vertex {
    vec3 local;     // model space, before the model matrix
    vec3 position;  // world space
    vec3 normal;    // world space
    vec2 uv;
    vec4 color;
    vec4 custom;
    mat4 model;
};

MATERIAL_COMMON
MATERIAL_VERTEX

mat4 bone_matrix(float j) {
    int i = (int(a_bone_base + 0.5) + int(j + 0.5)) * 4;
    ivec2 at = ivec2(i % 2048, i / 2048);
    return mat4(texelFetch(u_bones, at, 0), texelFetch(u_bones, at + ivec2(1, 0), 0),
                texelFetch(u_bones, at + ivec2(2, 0), 0), texelFetch(u_bones, at + ivec2(3, 0), 0));
}

void main() {
    mat4 model = u_model;
    vec4 icolor = vec4(1.0);
    // A lone draw's custom data is the mesh instance's own, a fixed attribute.
    vec4 icustom = a_inst_custom;
#ifdef INSTANCED
    // Rows of a 3x4 matrix; GLSL builds matrices by columns.
    model = u_model * transpose(mat4(a_row0, a_row1, a_row2, vec4(0.0, 0.0, 0.0, 1.0)));
    icolor = a_inst_color;
#endif
    vec4 pos = vec4(a_position, 1.0);
    vec3 nrm = a_normal;
    vec3 tan = a_tangent.xyz;
#ifdef SKINNED
    mat4 skin = bone_matrix(a_joints.x) * a_weights.x + bone_matrix(a_joints.y) * a_weights.y +
                bone_matrix(a_joints.z) * a_weights.z + bone_matrix(a_joints.w) * a_weights.w;
    pos = skin * pos;
    nrm = mat3(skin) * nrm;
    tan = mat3(skin) * tan;
#endif
    Vertex v;
    v.local = pos.xyz;
    v.position = (model * pos).xyz;
    v.normal = normalize(mat3(model) * nrm);
    if (u_billboard > 0) {
        // The card's own axes replaced by the camera's, its scale kept.
        vec3 sc = vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
        vec3 right = vec3(u_view[0][0], u_view[1][0], u_view[2][0]);
        vec3 up = u_billboard == 1 ? vec3(u_view[0][1], u_view[1][1], u_view[2][1]) : vec3(0.0, 1.0, 0.0);
        if (u_billboard == 2) right = normalize(vec3(right.x, 0.0, right.z) + vec3(1e-5, 0.0, 0.0));
        vec3 fwd = cross(right, up);
        v.position = model[3].xyz + right * pos.x * sc.x + up * pos.y * sc.y + fwd * pos.z * sc.z;
        v.normal = normalize(fwd);
    }
    v.uv = a_uv;
    v.color = a_color * icolor;
    v.custom = icustom;
    v.model = model;
#ifdef HAS_VERTEX_HOOK
    vertex(v);
#endif
    v_world_pos = v.position;
    v_normal = v.normal;
    v_uv = v.uv;
    v_color = v.color;
    v_custom = v.custom;
    v_tangent = vec4(normalize(mat3(model) * tan), a_tangent.w);
#ifdef DECALS
    v_decals = ivec4(floor(a_decals + 0.5));
#endif
#ifdef SHADOW_PASS
    gl_Position = u_light_vp * vec4(v.position, 1.0);
    v_view_depth = 0.0;
#else
    vec4 view_pos = u_view * vec4(v.position, 1.0);
    v_view_depth = -view_pos.z;
    gl_Position = u_proj * view_pos;
#endif
}
