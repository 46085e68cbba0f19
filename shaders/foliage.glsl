#pragma render alpha_cut
// Leaves and bark of trees and bushes. Leaves sway a little in the wind, each plant in its own
// phase, more toward the top; bark (trunk = 1) stands still. Cut-out leaf pictures cast cut-out
// shadows.
uniform sampler2D tex;
uniform vec4 tint;
uniform float trunk;
#include "lod_band"

#pragma stage vertex
void vertex(inout Vertex v) {
    v.custom.x = distance(v.model[3].xz, g_view_pos.xz);
    if (lod_outside(v.custom.x)) {
        v.position = v.model[3].xyz;
        return;
    }
    if (trunk > 0.5) return;
    float t = u_camera_pos.w;
    vec3 base = v.model[3].xyz;
    float phase = dot(base.xz, vec2(0.131, 0.173));
    float h = max(a_position.y, 0.0);
    v.position.xz += vec2(sin(t * 1.3 + phase), cos(t * 1.07 + phase * 1.3)) * (0.012 * h);
}

#pragma stage fragment
void fragment(inout Surface s) {
    // Dissolved over the band, so one level hands over to the next without a pop.
    if (lod_dissolved(lod_weight(s.custom.x), gl_FragCoord.xy)) discard;
    vec4 c = texture(tex, s.uv) * vec4(srgb_to_linear(tint.rgb), tint.a);
    c.rgb *= srgb_to_linear(s.color.rgb);
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.metallic = 0.0;
    if (trunk > 0.5) {
        s.roughness = 0.95;
    } else {
        s.roughness = 0.8;
        // Sunlight through the leaves when looking toward the sun.
        float back = pow(max(dot(-s.view_dir, u_sun_dir.xyz), 0.0), 3.0);
        s.emission = c.rgb * u_sun_color.rgb * (0.06 + 0.2 * back) * u_sun_dir.w;
    }
}
