// Camera-facing quads (or freely turned ones) of a particle pool, one instance each.
layout(location = 0) in vec2 a_corner;   // -0.5..0.5
layout(location = 8) in vec4 a_pos_size; // world position, edge length
layout(location = 9) in vec4 a_color;
layout(location = 10) in vec4 a_rot;     // x angle; yzw: axis of a turned quad
uniform int u_billboard;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world_pos;
out vec3 v_normal;

void main() {
    float c = cos(a_rot.x), s = sin(a_rot.x);
    vec2 q = vec2(c * a_corner.x - s * a_corner.y, s * a_corner.x + c * a_corner.y) * a_pos_size.w;
    vec3 right, up;
    if (u_billboard == 1) {
        right = vec3(u_view[0][0], u_view[1][0], u_view[2][0]);
        up = vec3(u_view[0][1], u_view[1][1], u_view[2][1]);
    } else {
        vec3 ax = normalize(a_rot.yzw);
        right = normalize(cross(ax, abs(ax.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
        up = cross(ax, right);
    }
    vec3 wp = a_pos_size.xyz + right * q.x + up * q.y;
    v_uv = a_corner + 0.5;
    v_color = a_color;
    v_world_pos = wp;
    v_normal = normalize(cross(right, up));
    gl_Position = u_view_proj * vec4(wp, 1.0);
}
