in vec2 v_uv;
in vec4 v_color;
in vec3 v_world_pos;
in vec3 v_normal;
out vec4 o_color;
uniform sampler2D u_tex;
uniform int u_has_tex;
uniform int u_lit;
uniform int u_additive;
uniform float u_alpha_cut;  // below 0: blended
uniform float u_energy;
uniform sampler2D u_irradiance;

vec3 sky_ambient() {
    // Half the sky's light from above and half from the side: a puff is lit from all round.
    return 0.5 * (texture(u_irradiance, vec2(0.5, 0.02)).rgb + texture(u_irradiance, vec2(0.5, 0.5)).rgb);
}

void main() {
    vec4 t;
    if (u_has_tex == 1) {
        t = texture(u_tex, v_uv);
    } else {
        // A soft round puff.
        float r = length(v_uv - 0.5) * 2.0;
        t = vec4(1.0, 1.0, 1.0, clamp(1.0 - r * r, 0.0, 1.0));
    }
    vec4 c = t * vec4(srgb_to_linear(v_color.rgb), v_color.a);
    if (u_alpha_cut >= 0.0) {
        if (c.a < u_alpha_cut) discard;
        c.a = 1.0;
    }
    vec3 rgb = c.rgb;
    if (u_lit == 1) {
        vec3 n = normalize(u_camera_pos.xyz - v_world_pos);
        float ndl = max(dot(n, u_sun_dir.xyz), 0.0) * 0.6 + 0.4;
        vec3 amb = mix(u_ambient.rgb, sky_ambient() * u_env.x, u_ambient.w);
        rgb *= u_sun_color.rgb * ndl * u_sun_dir.w + amb;
    } else {
        rgb *= u_energy;
    }
    if (u_fog_params.w > 0.5) {
        float f = 1.0 - exp(-u_fog_color.w * length(v_world_pos - u_camera_pos.xyz));
        rgb = mix(rgb, u_additive == 1 ? vec3(0.0) : u_fog_color.rgb, f);
    }
    if (u_additive == 1) o_color = vec4(rgb * c.a, 0.0);
    else o_color = vec4(rgb, c.a);
}
