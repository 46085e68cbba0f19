// Forward lighting: sun with cascaded shadows, omni and spot lights, ambient and reflections
// from the blurred sky, decals, exponential fog with sun scatter. SHADOW_PASS only discards.
in vec3 v_world_pos;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_custom;
in vec4 v_tangent;
in float v_view_depth;

out vec4 o_color;

uniform sampler2DArrayShadow u_shadow_map;
uniform sampler2D u_sky_map;  // the sky as longitude/latitude, mipmapped
uniform sampler2D u_irradiance;  // light from the whole sky on a surface facing each way
uniform sampler2D u_decal_atlas;
// The view's decals, eight texels each in lines of 2048: the world-to-box matrix's columns,
// the atlas rectangle (x, y, w, h), modulate, (albedo mix, normal fade, upper fade, lower
// fade) and the box's up.
uniform sampler2D u_decal_data;
#ifdef DECALS
flat in ivec4 v_decals;  // the draw's or the instance's decals, -1 past the last
#endif
uniform float u_alpha_cut;
uniform int u_unshaded;
uniform int u_receive_shadows;
uniform int u_fog;

struct Surface {
    vec3 albedo;
    float alpha;
    float roughness;
    float metallic;
    vec3 emission;  // linear, added after lighting
    vec3 normal;    // world space, towards the viewer's side
    float ao;
    float sun;      // share of sunlight that reaches the surface besides the shadow maps
    vec3 world_pos;
    vec2 uv;
    vec4 color;     // vertex colour times the instance colour
    vec4 custom;    // instance custom data
    vec3 view_dir;  // from the surface towards the camera
    vec4 tangent;
};

MATERIAL_COMMON
MATERIAL_FRAGMENT

const float PI_F = 3.14159265;

vec3 sky_sample(vec3 dir, float lod) {
    vec2 uv = vec2(atan(dir.z, dir.x) / (2.0 * PI_F) + 0.5, acos(clamp(dir.y, -1.0, 1.0)) / PI_F);
    return textureLod(u_sky_map, uv, lod).rgb;
}

float shadow_cascade(int c, vec3 pos, vec3 n) {
    float texel = u_cascade_texel[c];
    vec3 p = pos + n * (u_shadow_params.y * texel) + u_sun_dir.xyz * (u_shadow_params.x * texel * 4.0);
    vec4 lp = u_shadow_mat[c] * vec4(p, 1.0);
    vec3 uvz = lp.xyz / lp.w * 0.5 + 0.5;
    if (uvz.x < 0.0 || uvz.x > 1.0 || uvz.y < 0.0 || uvz.y > 1.0 || uvz.z > 1.0) return 1.0;
    vec2 ts = vec2(max(u_env.y, 0.25)) / vec2(textureSize(u_shadow_map, 0).xy);  // blur widens the taps
    float s = 0.0;
    s += texture(u_shadow_map, vec4(uvz.xy + vec2(-0.5, -0.5) * ts, float(c), uvz.z));
    s += texture(u_shadow_map, vec4(uvz.xy + vec2(0.5, -0.5) * ts, float(c), uvz.z));
    s += texture(u_shadow_map, vec4(uvz.xy + vec2(-0.5, 0.5) * ts, float(c), uvz.z));
    s += texture(u_shadow_map, vec4(uvz.xy + vec2(0.5, 0.5) * ts, float(c), uvz.z));
    return s * 0.25;
}

float sun_shadow(vec3 pos, vec3 n, float depth) {
#ifdef NO_SUN_SHADOW
    // The planner found every pixel of the draw past the shadows (branches cost as if taken).
    return 1.0;
#else
    if (u_shadow_misc.z < 0.5 || u_receive_shadows == 0) return 1.0;
    float range = u_shadow_params.w;
    if (depth >= range) return 1.0;
    int count = int(u_shadow_misc.x);
    int c = 0;
    for (int i = 0; i < 4; ++i) {
        if (i < count - 1 && depth > u_cascade_far[i]) c = i + 1;
    }
    float s = shadow_cascade(c, pos, n);
    // Blend into the next cascade over the last tenth of this one.
    if (u_shadow_misc.y > 0.5 && c < count - 1) {
        float start = c == 0 ? 0.0 : u_cascade_far[c - 1];
        float end = u_cascade_far[c];
        float t = (depth - (end - 0.1 * (end - start))) / (0.1 * (end - start));
        if (t > 0.0) s = mix(s, shadow_cascade(c + 1, pos, n), clamp(t, 0.0, 1.0));
    }
    float fade = smoothstep(u_shadow_params.z, range, depth);
    return mix(s, 1.0, fade);
#endif
}

vec3 brdf(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 albedo, float rough, float metal) {
    float ndl = max(dot(n, l), 0.0);
    if (ndl <= 0.0) return vec3(0.0);
    vec3 h = normalize(l + v);
    float ndh = max(dot(n, h), 0.0);
    float ndv = max(dot(n, v), 1e-3);
    float a = max(rough * rough, 0.02);
    float a2 = a * a;
    float q = ndh * ndh * (a2 - 1.0) + 1.0;
    float d = a2 / (PI_F * q * q);
    float k = (rough + 1.0) * (rough + 1.0) / 8.0;
    float g = (ndv / (ndv * (1.0 - k) + k)) * (ndl / (ndl * (1.0 - k) + k));
    vec3 f0 = mix(vec3(0.04), albedo, metal);
    float m = 1.0 - max(dot(h, v), 0.0), m2 = m * m;
    vec3 f = f0 + (1.0 - f0) * (m2 * m2 * m);
    vec3 spec = d * g * f / max(4.0 * ndv * ndl, 1e-3);
    vec3 diff = (1.0 - f) * (1.0 - metal) * albedo / PI_F;
    return (diff * PI_F + spec * PI_F) * radiance * ndl;
}

vec4 decal_texel(int i, int k) {
    int t = i * 8 + k;
    return texelFetch(u_decal_data, ivec2(t % 2048, t / 2048), 0);
}

#ifdef DECALS
void apply_decals(inout Surface s) {
    for (int k = 0; k < 4; ++k) {
        int i = v_decals[k];
        if (i < 0) break;
        mat4 inv = mat4(decal_texel(i, 0), decal_texel(i, 1), decal_texel(i, 2), decal_texel(i, 3));
        vec3 lp = (inv * vec4(s.world_pos, 1.0)).xyz;
        if (any(greaterThan(abs(lp), vec3(0.5)))) continue;
        vec4 r = decal_texel(i, 4);
        vec2 uv = r.xy + (vec2(lp.x, lp.z) + 0.5) * r.zw;
        vec4 c = texture(u_decal_atlas, uv) * decal_texel(i, 5);
        float a = c.a;
        vec4 pr = decal_texel(i, 6);
        if (pr.y > 0.0) a *= smoothstep(pr.y, pr.y + (1.0 - pr.y) * 0.5 + 1e-3, dot(s.normal, decal_texel(i, 7).xyz));
        float y = lp.y + 0.5;  // 0 at the bottom of the box, 1 at the top
        if (pr.z > 0.0) a *= clamp((1.0 - y) / (pr.z * 0.5), 0.0, 1.0);
        if (pr.w > 0.0) a *= clamp(y / (pr.w * 0.5), 0.0, 1.0);
        s.albedo = mix(s.albedo, srgb_to_linear(c.rgb), clamp(a * pr.x, 0.0, 1.0));
    }
}
#endif

vec3 apply_fog(vec3 color, vec3 world_pos) {
    if (u_fog_params.w < 0.5 || u_fog == 0) return color;
    vec3 d = world_pos - u_camera_pos.xyz;
    float dist = length(d);
    float f = 1.0 - exp(-u_fog_color.w * dist);
    vec3 dir = d / max(dist, 1e-3);
    vec3 fogc = u_fog_color.rgb;
    float sun_amount = max(dot(dir, u_sun_dir.xyz), 0.0);
    sun_amount *= sun_amount;
    sun_amount *= sun_amount;
    sun_amount *= sun_amount;
    fogc += u_sun_color.rgb * sun_amount * u_fog_params.x;
    // Aerial perspective: far things take the colour of the sky behind them.
    if (u_fog_params.y > 0.0) fogc = mix(fogc, sky_sample(dir, 3.0), u_fog_params.y * f);
    return mix(color, fogc, clamp(f, 0.0, 1.0));
}

void main() {
    Surface s;
    s.albedo = vec3(1.0);
    s.alpha = 1.0;
    s.roughness = 1.0;
    s.metallic = 0.0;
    s.emission = vec3(0.0);
    s.normal = normalize(v_normal);
    if (!gl_FrontFacing) s.normal = -s.normal;
    s.ao = 1.0;
    s.sun = 1.0;
    s.world_pos = v_world_pos;
    s.uv = v_uv;
    s.color = v_color;
    s.custom = v_custom;
    s.view_dir = normalize(u_camera_pos.xyz - v_world_pos);
    s.tangent = v_tangent;
    fragment(s);
#ifdef ALPHA_CUT
    if (s.alpha < u_alpha_cut) discard;
#endif
#ifdef SHADOW_PASS
    o_color = vec4(1.0);
#else
#ifdef DECALS
    apply_decals(s);
#endif
    vec3 color;
    if (u_unshaded == 1) {
        color = s.albedo;
    } else {
        vec3 n = normalize(s.normal);
        vec3 v = s.view_dir;
        color = vec3(0.0);
        if (u_sun_dir.w > 0.5) {
            float sh = sun_shadow(s.world_pos, n, v_view_depth) * s.sun;
            color += brdf(n, v, u_sun_dir.xyz, u_sun_color.rgb * sh, s.albedo, s.roughness, s.metallic);
        }
#ifndef NO_LIGHTS
        for (int i = 0; i < 8; ++i) {
            if (i >= u_counts.x) break;
            vec3 ld = u_light_pos[i].xyz - s.world_pos;
            float dist = length(ld);
            float range = u_light_pos[i].w;
            if (dist >= range) continue;
            vec3 l = ld / max(dist, 1e-4);
            float att = pow(max(1.0 - dist / range, 0.0), u_light_color[i].w) / (1.0 + dist * dist * 0.1);
            if (u_light_dir[i].w > -1.5) {
                float cd = dot(-l, u_light_dir[i].xyz);
                float cone = clamp((cd - u_light_dir[i].w) / max(1.0 - u_light_dir[i].w, 1e-3), 0.0, 1.0);
                att *= pow(cone, u_light_misc[i].x);
            }
            color += brdf(n, v, l, u_light_color[i].rgb * att, s.albedo, s.roughness, s.metallic);
        }
#endif
        // Ambient light and reflections from the sky (or a flat colour).
        vec2 iuv = vec2(atan(n.z, n.x) / (2.0 * PI_F) + 0.5, acos(clamp(n.y, -1.0, 1.0)) / PI_F);
        vec3 amb = mix(u_ambient.rgb, texture(u_irradiance, iuv).rgb * u_env.x, u_ambient.w);
        vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
        float ndv = max(dot(n, v), 0.0);
        float m = 1.0 - ndv, m2 = m * m;
        vec3 fr = f0 + (max(vec3(1.0 - s.roughness), f0) - f0) * (m2 * m2 * m);
        color += amb * s.albedo * (1.0 - s.metallic) * s.ao;
        // Matte surfaces reflect too little of the sky to be worth the lookup.
        if (s.roughness < 0.9 || s.metallic > 0.1) {
            vec3 refl = sky_sample(reflect(-v, n), s.roughness * 6.0) * u_shadow_misc.w;
            color += refl * fr * s.ao * (1.0 - s.roughness * 0.7);
        }
    }
    color += s.emission;
    color = apply_fog(color, s.world_pos);
    o_color = vec4(color, s.alpha);
#endif
}
