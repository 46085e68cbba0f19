#pragma render alpha_cut cull_none
// Flat pictures of distant trees and grass on upright quads that turn toward the viewer (the
// material turns them). Each draws between lod_min and lod_max from the streaming focus and
// dissolves over its bands when fading is on.
uniform sampler2D tex;
uniform float lod_min;
uniform float lod_max;
uniform float lod_band;
uniform float lod_band_in;
uniform float grass;
uniform vec3 g_view_pos;
uniform float g_lod_fade;

#pragma stage vertex
void vertex(inout Vertex v) {
    vec3 base = v.model[3].xyz;
    v.custom = vec4(distance(base.xz, g_view_pos.xz), 0.0, 0.0, 0.0);
    // Lit like a crown seen from the side, not like a wall.
    v.normal = normalize(mix(v.normal, vec3(0.0, 1.0, 0.0), grass > 0.5 ? 0.8 : 0.45));
}

#pragma stage fragment
void fragment(inout Surface s) {
    vec4 c = texture(tex, s.uv);
    float d = s.custom.x;
    float f = 1.0;
    if (lod_max > 0.0) {
        if (g_lod_fade > 0.5) {
            float fin = lod_min > 0.0 ? smoothstep(lod_min - 0.5 * lod_band_in, lod_min + 0.5 * lod_band_in, d) : 1.0;
            float fout = 1.0 - smoothstep(lod_max - 0.5 * lod_band, lod_max + 0.5 * lod_band, d);
            f = fin * fout;
        } else if (d < lod_min || d > lod_max) {
            f = 0.0;
        }
    }
    float n = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    if (f < 0.999 && f <= n) discard;
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.roughness = 0.9;
    s.metallic = 0.0;
}
