// The sky behind everything; SKY_MAP renders it into the longitude/latitude map instead.
in vec2 v_uv;
#ifndef SKY_MAP
in vec3 v_ray;  // SKY_RAY in the vertex stage
#endif
out vec4 o_color;
const float PI_S = 3.14159265;

MATERIAL_FRAGMENT

void main() {
#ifdef SKY_MAP
    float lon = (v_uv.x - 0.5) * 2.0 * PI_S;
    float lat = v_uv.y * PI_S;
    vec3 dir = vec3(sin(lat) * cos(lon), cos(lat), sin(lat) * sin(lon));
    o_color = vec4(sky(dir), 1.0);
#else
    vec3 dir = normalize(v_ray);
    vec3 c = sky(dir);
    // Fog reaches into the sky near the horizon.
    if (u_fog_params.w > 0.5) {
        vec3 fogc = u_fog_color.rgb + u_sun_color.rgb * pow(max(dot(dir, u_sun_dir.xyz), 0.0), 8.0) * u_fog_params.x;
        float h = 1.0 - clamp(abs(dir.y) * 4.0, 0.0, 1.0);
        c = mix(c, fogc, u_fog_params.z * h);
    }
    o_color = vec4(c, 1.0);
#endif
}
