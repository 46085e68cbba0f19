#pragma render alpha_cut cull_none
// Flat pictures of distant trees and grass on upright quads that turn toward the viewer (the
// material turns them). Each draws between lod_min and lod_max from the streaming focus and
// dissolves over its bands when fading is on.
uniform sampler2D tex;
uniform float grass;
#include "lod_band"

#pragma stage vertex
void vertex(inout Vertex v) {
    vec3 base = v.model[3].xyz;
    v.custom = vec4(distance(base.xz, g_view_pos.xz), 0.0, 0.0, 0.0);
    if (lod_outside(v.custom.x)) {
        v.position = base;
        return;
    }
    // Lit like a crown seen from the side, not like a wall.
    v.normal = normalize(mix(v.normal, vec3(0.0, 1.0, 0.0), grass > 0.5 ? 0.8 : 0.45));
}

#pragma stage fragment
void fragment(inout Surface s) {
    vec4 c = texture(tex, s.uv);
    if (lod_dissolved(lod_weight(s.custom.x), gl_FragCoord.xy)) discard;
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.roughness = 0.9;
    s.metallic = 0.0;
}
