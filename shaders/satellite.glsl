// The satellite view's filter: a cold grey veil, faint scan lines and a grain that changes with
// "seed" every frame, darker towards the corners.
uniform float seed;

float sat_hash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec4 overlay(vec2 uv) {
    float aspect = u_screen_size.x / max(u_screen_size.y, 1.0);
    vec2 d = (uv - 0.5) * vec2(aspect, 1.0);
    float vignette = smoothstep(0.35, 1.05, length(d)) * 0.5;
    vec2 px = floor(uv * u_screen_size);
    float n = sat_hash(px + vec2(seed * 13.0, seed * 7.0)) - 0.5;
    float scan = step(0.5, fract(px.y * 0.5)) * 0.05;
    float veil = 0.3 + scan + abs(n) * 0.12;
    vec3 grey = mix(vec3(0.46, 0.49, 0.5), vec3(0.02), vignette / max(veil + vignette, 1e-4));
    return vec4(grey + n * 0.08, veil + vignette);
}
