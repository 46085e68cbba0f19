// The sky by the hour: haze at the horizon deepening to the zenith colour, the sun's disc and
// halo in its light colour (a pale moon at night), stars after dusk, haze below the horizon
// (sunlit sand in the map that ambient light is taken from). Its colours come in linear, worked
// out once on the CPU rather than per pixel; SKY_NO_STARS (sky_day) leaves the stars out while
// night is too faint to show them.
uniform vec3 zenith_linear;
uniform vec3 horizon_linear;
uniform vec3 ground_haze_linear;
uniform float day;
uniform float night;

float sky_hash(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yxz + 33.33);
    return fract((p.x + p.y) * p.z);
}

vec3 sky_stars(vec3 dir) {
    vec3 p = dir * 260.0;
    vec3 cell = floor(p);
    float h = sky_hash(cell);
    if (h < 0.9965) return vec3(0.0);
    // A point inside the cell, so the stars do not sit on a grid.
    vec3 at = cell + 0.5 + (vec3(sky_hash(cell + 1.7), sky_hash(cell + 4.1), sky_hash(cell + 7.3)) - 0.5) * 0.6;
    float d = length(p - at);
    float level = (h - 0.9965) / 0.0035;
    float twinkle = 0.75 + 0.25 * sin(u_camera_pos.w * (1.3 + 2.0 * level) + h * 100.0);
    return vec3(0.8, 0.85, 1.0) * smoothstep(0.35, 0.0, d) * (0.4 + 1.6 * level) * twinkle;
}

vec3 sky(vec3 dir) {
    vec3 z = zenith_linear;
    vec3 h = horizon_linear;
    vec3 g = ground_haze_linear;
    float y = dir.y;
    vec3 c;
    if (y >= 0.0) {
        c = mix(h, z, pow(y, 0.45));
        // A bright band just over the horizon, stronger by day.
        c += h * (0.15 + 0.2 * day) * exp(-y * 28.0);
    } else {
#ifdef SKY_MAP
        // Ambient light reads this map: below the horizon it is the sunlit sand, so whatever
        // faces away from the sun still gets the light thrown back off the ground.
        vec3 sand = vec3(0.3, 0.24, 0.16);
        vec3 lit = u_sun_dir.w > 0.5 ? u_sun_color.rgb * max(u_sun_dir.y, 0.0) : vec3(0.0);
        g = max(g, sand * (lit + mix(h, z, 0.5)));
#endif
        c = mix(h, g, smoothstep(0.0, 0.08, -y));
    }
    if (u_sun_dir.w > 0.5) {
        float cs = max(dot(dir, u_sun_dir.xyz), 0.0);
        vec3 sun = u_sun_color.rgb;
        // The disc (smaller and flat at night), a halo, and a wide glow that warms the sky.
        c += sun * (smoothstep(0.99985, 0.99993, cs) * mix(6.0, 0.9, night));
        c += sun * (pow(cs, 350.0) * 0.35 + pow(cs, 12.0) * 0.05) * (1.0 - 0.7 * night);
    }
#ifdef SKY_MAP
    // The haze scatters sunlight over the whole sky, most of it round the sun: faint to the eye
    // next to the disc, but most of the light that reaches the shade.
    if (u_sun_dir.w > 0.5 && y >= 0.0) {
        float cs = max(dot(dir, u_sun_dir.xyz), 0.0);
        c += u_sun_color.rgb * (0.2 * cs * cs * cs + 0.04) * day;
    }
#endif
#ifndef SKY_NO_STARS
    if (night > 0.01 && y > 0.0) c += sky_stars(dir) * night * smoothstep(0.0, 0.25, y);
#endif
    return c;
}
