// One triangle over the whole target; v_uv runs 0..1 across it.
out vec2 v_uv;
#ifdef SKY_RAY
// The view ray from the near plane to the far one: across the screen it changes linearly, so
// the corners' rays interpolate to every pixel's.
out vec3 v_ray;
#endif
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
#ifdef SKY_RAY
    vec4 a = u_inv_view_proj * vec4(p * 2.0 - 1.0, -1.0, 1.0);
    vec4 b = u_inv_view_proj * vec4(p * 2.0 - 1.0, 1.0, 1.0);
    v_ray = b.xyz / b.w - a.xyz / a.w;
#endif
}
