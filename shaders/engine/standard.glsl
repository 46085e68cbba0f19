// The standard lit material.
uniform vec4 u_albedo;
uniform sampler2D u_albedo_tex;
uniform int u_has_albedo_tex;
uniform float u_roughness;
uniform float u_metallic;
uniform vec3 u_emission;
uniform vec2 u_uv_scale;
uniform int u_vertex_colors;

void fragment(inout Surface s) {
    vec4 c = u_albedo;
    if (u_has_albedo_tex == 1) c *= texture(u_albedo_tex, s.uv * u_uv_scale);
    if (u_vertex_colors == 1) c *= vec4(srgb_to_linear(s.color.rgb), s.color.a);
    s.albedo = c.rgb;
    s.alpha = c.a;
    s.roughness = u_roughness;
    s.metallic = u_metallic;
    s.emission = u_emission;
}
