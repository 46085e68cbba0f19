#pragma render no_shadows
// Dirt strips are drawn by the ground shader; this plain packed earth shows only where a
// strip is made visible on purpose.
uniform int mode;
uniform float strip_len;
uniform float strip_w;

void fragment(inout Surface s) {
    s.albedo = srgb_to_linear(vec3(0.55, 0.44, 0.31));
    s.roughness = 0.95;
}
