#pragma render blend_alpha depth_write_off no_shadows
// Burnt ground: a plane just above the ground shows the tile's burn picture, looked up by the
// fragment's world position so it lines up with the map.
uniform sampler2D burn;
uniform vec2 tile_origin;
uniform float tile_size;
uniform float fade;

void fragment(inout Surface s) {
    vec2 uv = (s.world_pos.xz - tile_origin) / tile_size;
    vec4 t = texture(burn, uv);
    s.albedo = t.rgb;
    s.alpha = t.a * fade;
    s.roughness = 1.0;
    s.metallic = 0.0;
}
