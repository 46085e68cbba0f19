#pragma render unshaded blend_alpha cull_none depth_write_off no_shadows
// The heavy missile's smoke column: a band along its centre line (the tangent in the normal,
// the side -1/+1 and the width in the texture coordinate) turned to face the camera, soft at
// its edges, lit a little by the sun's side; the vertex colour's alpha is the smoke's opacity.
#pragma stage vertex
void vertex(inout Vertex v) {
    vec3 t = normalize(v.normal);
    vec3 to_cam = u_camera_pos.xyz - v.position;
    vec3 side = cross(t, to_cam);
    float l = length(side);
    side = l > 1e-4 ? side / l : vec3(1.0, 0.0, 0.0);
    v.position += side * (v.uv.x * v.uv.y * 0.5);
}
#pragma stage fragment
void fragment(inout Surface s) {
    float across = abs(s.uv.x);
    float soft = 1.0 - smoothstep(0.35, 1.0, across);
    // Lumps along the band, fixed to the world so they drift with the smoke.
    float lump = 0.85 + 0.15 * sin(s.world_pos.y * 0.11 + s.world_pos.x * 0.05) * sin(s.world_pos.z * 0.07);
    vec3 grey = srgb_to_linear(vec3(0.62, 0.6, 0.57));
    s.albedo = grey * lump;
    s.alpha = s.color.a * soft * lump;
}
