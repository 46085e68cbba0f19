#pragma render no_shadows
// Paved strips: concrete slabs with joints, tyre streaks and sand blown onto the edges.
// mode 1: runway (white edge lines, centre dashes, threshold bars and aiming blocks at both
// ends); mode 2: taxiway (yellow centre line, yellow edges); other values: plain apron.
// uv: metres across from the centre line, metres along from the strip's start.
uniform sampler2D g_noise;
uniform int mode;
uniform float strip_len;
uniform float strip_w;
uniform float edge_w;   // width of the sandy border in metres

#pragma stage vertex
// Pulled a little toward the eye along its own view ray: the strip stays where it is on screen
// but wins the depth test against the ground 5 cm below it, also far away.
void vertex(inout Vertex v) { v.position = u_camera_pos.xyz + (v.position - u_camera_pos.xyz) * 0.999; }

#pragma stage fragment
float cn(vec2 p) { return texture(g_noise, p).r; }

// A line of width w (m) every period (m) along x.
float grid_line(float x, float period, float w) {
    float d = abs(fract(x / period + 0.5) - 0.5) * period;
    return 1.0 - smoothstep(w * 0.5, w * 0.5 + 0.03, d);
}

// 1 inside [a, b], soft by a few centimetres so lines don't shimmer.
float band(float x, float a, float b) { return smoothstep(a - 0.04, a + 0.04, x) * (1.0 - smoothstep(b - 0.04, b + 0.04, x)); }

void fragment(inout Surface s) {
    vec2 uv = s.uv;
    float across = uv.x;
    float along = uv.y;
    float half_w = strip_w * 0.5;
    vec2 p = s.world_pos.xz;

    float broad = cn(p * (1.0 / 180.0) + vec2(0.2, 0.6));
    float fine = cn(p * (1.0 / 9.0) + vec2(0.5, 0.1));
    float grain = cn(p * (1.0 / 1.3) + vec2(0.9, 0.3));
    vec3 c = mix(vec3(0.43, 0.43, 0.41), vec3(0.52, 0.51, 0.48), broad);
    c *= 0.9 + 0.12 * fine + 0.08 * grain;

    // Slab joints every 7.5 m along and 5 m across; slabs differ a little in shade.
    vec2 slab = vec2(across / 5.0, along / 7.5);
    // Thin joints shimmer far off: they fade out with distance.
    float near = 1.0 - smoothstep(25.0, 70.0, length(s.world_pos - u_camera_pos.xyz));
    float joint = max(grid_line(across, 5.0, 0.05), grid_line(along, 7.5, 0.05)) * near;
    c *= 1.0 - 0.08 * (cn(floor(slab) * 0.137) - 0.5);
    c = mix(c, c * 0.62, joint * 0.8);

    vec3 white = vec3(0.93, 0.93, 0.9);
    vec3 yellow = vec3(0.9, 0.72, 0.18);
    float m = 0.0;
    vec3 paint = white;
    if (mode == 1) {
        // Rubber from landings near both ends, in the middle of the strip.
        float ends = max(1.0 - smoothstep(150.0, 600.0, along), 1.0 - smoothstep(150.0, 600.0, strip_len - along));
        float rubber = ends * (1.0 - smoothstep(half_w * 0.15, half_w * 0.55, abs(across))) * (0.5 + 0.5 * fine);
        c = mix(c, vec3(0.2, 0.2, 0.2), rubber * 0.55);
        float d_end = min(along, strip_len - along);
        // Edge lines and centre dashes (30 m dash, 20 m gap) between the thresholds.
        m = max(m, band(abs(across), half_w - 2.2, half_w - 1.3) * step(6.0, d_end));
        float dash = step(fract((along - 60.0) / 50.0), 0.6) * step(60.0, d_end);
        m = max(m, band(abs(across), 0.0, 0.5) * dash);
        // Threshold bars: eight on each side of the centre line, 30 m long.
        float bars = band(d_end, 6.0, 36.0) * step(fract((abs(across) - 1.5) / 2.6), 0.6) *
                     band(abs(across), 1.5, half_w - 3.5);
        m = max(m, bars);
        // Aiming blocks 300 m in.
        m = max(m, band(d_end, 300.0, 345.0) * band(abs(across), 4.0, 9.0));
    } else if (mode == 2) {
        paint = yellow;
        m = max(m, band(abs(across), 0.0, 0.18));
        m = max(m, band(abs(across), half_w - 0.9, half_w - 0.6));
    }
    // Worn paint.
    m *= 0.75 + 0.25 * smoothstep(0.3, 0.6, grain);
    c = mix(c, paint, m);

    // Sand drifting onto the edges and ends.
    float edge = max(edge_w, 0.5) * 0.5;
    float border = min(half_w - abs(across), min(along, strip_len - along));
    float sand = 1.0 - smoothstep(0.0, edge, border + (fine - 0.5) * edge);
    c = mix(c, vec3(0.7, 0.6, 0.45), sand * 0.8);

    s.albedo = srgb_to_linear(c);
    s.roughness = 0.9 - 0.2 * m;
}
