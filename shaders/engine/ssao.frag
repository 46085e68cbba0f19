// Ambient occlusion from the depth buffer (half resolution): samples on a spiral around each
// pixel, occlusion where they stand out of the surface towards the viewer.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_depth;
uniform mat4 u_proj_m;
uniform mat4 u_inv_proj;
uniform float u_radius;
uniform float u_intensity;
uniform float u_power;

vec3 view_pos(vec2 uv) {
    float d = texture(u_depth, uv).r;
    vec4 p = u_inv_proj * vec4(uv * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

void main() {
    float d0 = texture(u_depth, v_uv).r;
    if (d0 >= 1.0) {
        o_color = vec4(1.0);
        return;
    }
    vec3 p = view_pos(v_uv);
    vec3 n = normalize(cross(dFdx(p), dFdy(p)));
    if (dot(n, p) > 0.0) n = -n;  // towards the viewer, whichever way the picture runs
    // Radius in texture space at this depth.
    float r_uv = u_radius * u_proj_m[1][1] * 0.5 / max(-p.z, 0.1);
    r_uv = min(r_uv, 0.1);
    float jitter = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) * 6.2831853;
    float occ = 0.0;
    const int N = 8;
    // The spiral turns by the same angle from sample to sample: one sine and cosine for the
    // first, a rotation for each of the others.
    const float STEP = 6.2831853 * 2.5 / float(N);
    const vec2 TURN = vec2(cos(STEP), sin(STEP));
    float a0 = jitter + 0.5 * STEP;
    vec2 cs = vec2(cos(a0), sin(a0));
    for (int i = 0; i < N; ++i) {
        float t = (float(i) + 0.5) / float(N);
        vec2 o = cs * r_uv * t;
        cs = vec2(cs.x * TURN.x - cs.y * TURN.y, cs.x * TURN.y + cs.y * TURN.x);
        vec3 q = view_pos(v_uv + o);
        vec3 v = q - p;
        float vv = dot(v, v);
        float range = 1.0 - clamp(vv / (u_radius * u_radius * 4.0), 0.0, 1.0);
        occ += max(dot(n, v) - 0.02 * -p.z, 0.0) / (vv + 0.01) * range;
    }
    float ao = max(1.0 - u_intensity * occ / float(N), 0.0);
    o_color = vec4(pow(ao, u_power));
}
