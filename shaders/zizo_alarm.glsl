// The heavy-missile alarm over the screen: the picture washes out toward a pale grey as "gray"
// rises (all of it at 1: the burst's flash), a coarse flicker of grain and bands follows
// "noise", and "shake" throws the grain and the darkened edges aside for a jolt.
uniform float gray;
uniform float noise;
uniform vec2 shake;
uniform float seed;

float alarm_hash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec4 overlay(vec2 uv) {
    vec2 p = uv + shake;
    float g = clamp(gray, 0.0, 1.0);
    float n = clamp(noise, 0.0, 1.0);
    // Grain in blocks of two pixels, new every frame with the seed.
    vec2 cell = floor(p * u_screen_size * 0.5);
    float grain = alarm_hash(cell + vec2(seed, seed * 0.37)) - 0.5;
    // A few rolling bands of interference.
    float band = smoothstep(0.6, 1.0, sin(p.y * 38.0 + seed * 0.01) * 0.5 + 0.5);
    // The edges darken and swing with the jolt.
    float aspect = u_screen_size.x / max(u_screen_size.y, 1.0);
    float edge = smoothstep(0.5, 1.05, length((p - 0.5) * vec2(aspect, 1.0))) * 0.35 * g;
    vec3 wash = mix(vec3(0.58, 0.58, 0.57), vec3(0.96, 0.95, 0.92), g * g);
    vec3 rgb = wash + vec3(grain * 0.5 * n) - vec3(band * 0.12 * n);
    float a = clamp(g * 0.95 + n * (abs(grain) * 0.25 + band * 0.08), 0.0, 1.0);
    rgb = mix(rgb, vec3(0.0), edge / max(a + edge, 1e-3));
    return vec4(clamp(rgb, 0.0, 1.0), clamp(a + edge, 0.0, 1.0));
}
