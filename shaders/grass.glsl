#pragma render alpha_cut cull_none
// Grass blades: the picture's cut-out, lit mostly as the ground below them is.
uniform sampler2D tex;
uniform float lod_max;
uniform float lod_band;
// A near field split in two: the full tufts draw nearer than lod_until, the plainer ones from
// lod_from on (0: unset), each tuft by its own distance, so exactly one of them draws it.
uniform float lod_from;
uniform float lod_until;
uniform vec3 g_view_pos;
uniform float g_lod_fade;

#pragma stage vertex
void vertex(inout Vertex v) {
    v.custom.x = distance(v.model[3].xz, g_view_pos.xz);
    // The other half of the split draws this tuft: folded to a point, it is never rasterised.
    if (v.custom.x < lod_from || (lod_until > 0.0 && v.custom.x >= lod_until)) v.position = v.model[3].xyz;
}

#pragma stage fragment
void fragment(inout Surface s) {
    if (lod_max > 0.0) {
        float f = 1.0 - smoothstep(lod_max - 0.5 * lod_band, lod_max + 0.5 * lod_band, s.custom.x);
        if (g_lod_fade < 0.5) f = s.custom.x > lod_max ? 0.0 : 1.0;
        float n = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
        if (f < 0.999 && f <= n) discard;
    }
    vec4 c = texture(tex, s.uv);
    c.rgb *= srgb_to_linear(s.color.rgb);
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.roughness = 0.9;
    s.metallic = 0.0;
    s.normal = normalize(mix(s.normal, vec3(0.0, 1.0, 0.0), 0.6));
}
