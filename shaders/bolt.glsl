#pragma render unshaded blend_add cull_none depth_write_off no_shadows no_fog
// A lightning bolt: bands along its centre line (the tangent in the normal, the side -1/+1 and
// the width in the texture coordinate) turned to face the camera, with a white-hot core in a
// blue glow; its brightness "k" is the bolt's instance data.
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
    float k = clamp(s.custom.x, 0.0, 1.0);
    float across = 1.0 - abs(s.uv.x);
    float core = pow(across, 4.0);
    vec3 glow = vec3(0.45, 0.6, 1.0) * across;
    s.albedo = (glow * 1.5 + vec3(1.0, 0.98, 1.0) * core * 3.0) * k;
    s.alpha = 1.0;
}
