#pragma render blend_alpha depth_write_off
// Windows and canopies: a tinted pane that mirrors the sky more at grazing angles.
uniform vec4 tint;

void fragment(inout Surface s) {
    float ndv = clamp(dot(normalize(s.normal), s.view_dir), 0.0, 1.0);
    float fresnel = pow(1.0 - ndv, 4.0);
    s.albedo = srgb_to_linear(tint.rgb) * 0.3;
    s.alpha = mix(0.5, 0.95, fresnel);
    s.roughness = 0.05;
    s.metallic = 0.0;
}
