#pragma render no_shadows
// Desert sand for the ground and the far hills: broad light and dark drifts, reddish patches,
// wind ripples and grain near the eye, darker soil toward the jungle, trodden dirt under the
// airfields' dirt strips, bare rock on the high slopes of the hills.
uniform sampler2D g_noise;
uniform sampler2D g_cells;
uniform vec4 g_biome;      // jungle centre x, z, full radius, outer radius
uniform vec4 dirt_a[16];   // centre x, centre z, half width, half length
uniform vec2 dirt_r[16];   // cos, sin of the strip's rotation
uniform int dirt_n;
uniform float dirt_edge;   // width of the soft border in metres
uniform sampler2D g_canopy;  // crown shade baked for the whole map: 0 sun, 1 shade
uniform vec4 g_canopy_rect;  // corner x, z and inverse size of that picture
uniform float g_canopy_on;   // 1 while trees cast no real shadows

float ground_noise(vec2 p) { return texture(g_noise, p).r; }

// How much of a point lies on a dirt strip: 1 inside, fading over the soft border.
float ground_dirt(vec2 p, float wobble) {
    float k = 0.0;
    float edge = max(dirt_edge, 0.05);
    for (int i = 0; i < 16; ++i) {
        if (i >= dirt_n) break;
        vec2 d = p - dirt_a[i].xy;
        vec2 cs = dirt_r[i];
        // Into the strip's frame: its length runs along local z, turned from +z toward +x.
        vec2 l = vec2(d.x * cs.x - d.y * cs.y, d.x * cs.y + d.y * cs.x);
        vec2 q = abs(l) - dirt_a[i].zw;
        float outside = max(q.x, q.y);
        k = max(k, 1.0 - smoothstep(-0.35 * edge, edge, outside + wobble * edge));
    }
    return k;
}

void fragment(inout Surface s) {
    vec2 p = s.world_pos.xz;
    float dist = length(s.world_pos - u_camera_pos.xyz);
    float broad = ground_noise(p * (1.0 / 2600.0));
    float mid = ground_noise(p * (1.0 / 340.0) + vec2(0.37, 0.11));
    float fine = ground_noise(p * (1.0 / 29.0) + vec2(0.71, 0.53));
    float grain = ground_noise(p * (1.0 / 2.7) + vec2(0.13, 0.89));
    float cells = texture(g_cells, p * (1.0 / 61.0)).r;

    // Colours as on screen; made linear at the end.
    vec3 sand_light = vec3(0.78, 0.67, 0.5);
    vec3 sand_dark = vec3(0.64, 0.52, 0.37);
    vec3 sand_red = vec3(0.75, 0.56, 0.4);
    vec3 c = mix(sand_dark, sand_light, smoothstep(0.25, 0.75, broad));
    c = mix(c, sand_red, smoothstep(0.35, 0.95, mid) * 0.5);
    c = mix(c, sand_light * 1.05, smoothstep(0.4, 0.1, mid) * 0.3);
    c *= 0.9 + 0.2 * fine;

    // Ripples and grain only where they can be seen; far off they would shimmer.
    float near = 1.0 - smoothstep(20.0, 90.0, dist);
    float ripple = sin(dot(p, vec2(0.83, 0.56)) * 3.6 + fine * 2.5 + mid * 9.0);
    // Sharp crests, wide troughs, as wind leaves them.
    ripple = ripple * ripple * ripple;
    c *= 1.0 + ripple * 0.07 * near * (0.4 + 0.6 * fine);
    c *= mix(1.0, 0.86 + 0.28 * grain, 1.0 - smoothstep(10.0, 50.0, dist));
    // Thin crusted seams between wind-blown cells.
    float seam = smoothstep(0.09, 0.0, cells) * smoothstep(0.45, 0.7, fine);
    c = mix(c, c * 0.86, seam * 0.6 * (1.0 - smoothstep(25.0, 80.0, dist)));

    // Darker, greener soil toward the jungle, with a ragged border.
    float jd = length(p - g_biome.xy) + (mid - 0.5) * 400.0 + (broad - 0.5) * 900.0;
    float jungle = g_biome.w > g_biome.z ? 1.0 - smoothstep(g_biome.z, g_biome.w, jd) : 0.0;
    vec3 soil = mix(vec3(0.38, 0.31, 0.2), vec3(0.31, 0.33, 0.19), smoothstep(0.3, 0.7, fine));
    c = mix(c, soil * (0.9 + 0.2 * grain), jungle * 0.85);

    // Packed dirt under the strips.
    float dirt = ground_dirt(p, (fine - 0.5) * 0.9);
    vec3 trodden = mix(vec3(0.58, 0.46, 0.33), vec3(0.5, 0.39, 0.28), smoothstep(0.3, 0.7, mid));
    trodden *= 0.92 + 0.16 * grain;
    c = mix(c, trodden, dirt);

    // The hills: rock shows where they rise and steepen.
    float high = smoothstep(15.0, 220.0, s.world_pos.y + (broad - 0.5) * 60.0);
    float steep = 1.0 - smoothstep(0.75, 0.95, s.normal.y);
    vec3 rock = mix(vec3(0.55, 0.43, 0.32), vec3(0.44, 0.35, 0.28), fine);
    c = mix(c, rock, clamp(high * 0.6 + steep * 0.5, 0.0, 1.0));

    s.albedo = srgb_to_linear(c);
    s.roughness = mix(0.95, 0.8, dirt);

    // Without real tree shadows the baked crown shade keeps the sun off the ground under trees.
    if (g_canopy_on > 0.5) {
        vec2 cuv = (p - g_canopy_rect.xy) * g_canopy_rect.zw;
        if (cuv.x >= 0.0 && cuv.x <= 1.0 && cuv.y >= 0.0 && cuv.y <= 1.0)
            s.sun = 1.0 - 0.85 * texture(g_canopy, cuv).r;
    }
}
