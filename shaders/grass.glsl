#pragma render alpha_cut cull_none
// Grass blades: the picture's cut-out, lit mostly as the ground below them is.
uniform sampler2D tex;

void fragment(inout Surface s) {
    vec4 c = texture(tex, s.uv);
    c.rgb *= srgb_to_linear(s.color.rgb);
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.roughness = 0.9;
    s.metallic = 0.0;
    s.normal = normalize(mix(s.normal, vec3(0.0, 1.0, 0.0), 0.6));
}
