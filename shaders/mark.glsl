#pragma render blend_alpha depth_write_off no_shadows
// Bullet holes and scorches: the mark's picture tinted by its instance colour, whose alpha
// fades the mark out.
uniform sampler2D tex;

void fragment(inout Surface s) {
    vec4 t = texture(tex, s.uv);
    s.albedo = t.rgb * s.color.rgb;
    s.alpha = t.a * s.color.a;
    s.roughness = 0.95;
    s.metallic = 0.0;
}
