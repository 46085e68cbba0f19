#pragma render alpha_cut no_shadows
// A live cockpit dial over its drawn face. Needle angles are radians from straight up,
// clockwise as seen on the face. mode 0: one needle; 1: two; 2: artificial horizon from
// pitch and roll; 3: compass card with a pointer at the heading.
// The values are the dial's own instance data: x the first needle, the pitch or the heading;
// y the second needle or the roll.
uniform int mode;
uniform sampler2D face;

// Coverage of a needle from the hub along angle a, from -tail to len, half width w.
float needle_cover(vec2 p, float a, float len, float tail, float w) {
    vec2 d = vec2(sin(a), cos(a));
    float t = clamp(dot(p, d), -tail, len);
    float taper = mix(1.0, 0.45, clamp(t / len, 0.0, 1.0));
    float dist = length(p - d * t);
    return 1.0 - smoothstep(w * taper - 0.008, w * taper + 0.008, dist);
}

void fragment(inout Surface s) {
    float a1 = s.custom.x, a2 = s.custom.y;
    float pitch = s.custom.x, roll = s.custom.y, heading = s.custom.x;
    vec4 f = texture(face, s.uv);
    // Face coordinates: x right, y up, the rim at 1.
    vec2 p = vec2(s.uv.x - 0.5, 0.5 - s.uv.y) * 2.0;
    float r = length(p);
    vec3 col = f.rgb;
    float alpha = f.a;
    if (mode == 2) {
        float th = roll;
        vec2 n = vec2(-sin(th), cos(th));
        float h = -pitch / 0.61;  // 35 degrees of pitch moves the horizon to the rim
        float side = dot(p, n) - h;
        vec3 sky = vec3(0.05, 0.22, 0.6);
        vec3 ground = vec3(0.25, 0.12, 0.04);
        vec3 ball = side > 0.0 ? sky : ground;
        ball = mix(ball, vec3(0.9), 1.0 - smoothstep(0.008, 0.02, abs(side)));
        // Pitch ladder every 10 degrees.
        float along = dot(p, vec2(n.y, -n.x));
        for (int k = -2; k <= 2; ++k) {
            if (k == 0) continue;
            float rung = abs(side - float(k) * 0.1745 / 0.61);
            float half_len = (k == 1 || k == -1) ? 0.18 : 0.28;
            if (abs(along) < half_len) ball = mix(ball, vec3(0.85), 1.0 - smoothstep(0.006, 0.014, rung));
        }
        // The fixed aircraft symbol.
        float wing = step(abs(p.y), 0.022) * step(0.14, abs(p.x)) * step(abs(p.x), 0.46);
        float dot_c = 1.0 - smoothstep(0.035, 0.05, r);
        ball = mix(ball, vec3(1.0, 0.6, 0.15), max(wing, dot_c));
        float inside = 1.0 - smoothstep(0.93, 0.95, r);
        col = mix(ball, f.rgb, f.a);
        alpha = max(inside, f.a);
    } else {
        vec3 hand = vec3(0.98, 0.95, 0.85);
        if (mode == 3) {
            float c = needle_cover(p, heading, 0.62, 0.32, 0.05);
            col = mix(col, vec3(1.0, 0.6, 0.15), c);
        } else {
            if (mode == 1) col = mix(col, vec3(1.0, 0.55, 0.15), needle_cover(p, a2, 0.78, 0.14, 0.028));
            col = mix(col, hand, needle_cover(p, a1, 0.8, 0.16, 0.03));
        }
        // The hub.
        col = mix(col, vec3(0.18, 0.18, 0.17), 1.0 - smoothstep(0.06, 0.075, r));
    }
    s.albedo = col;
    s.alpha = alpha;
    s.roughness = 0.55;
    s.metallic = 0.0;
    // Luminous paint: readable in the cockpit's shade.
    s.emission = col * 0.18;
}
