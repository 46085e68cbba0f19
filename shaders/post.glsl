// The film overlay: a soft vignette and a fine moving grain over the 3D view.
float film_hash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec4 overlay(vec2 uv) {
    float aspect = u_screen_size.x / max(u_screen_size.y, 1.0);
    vec2 d = (uv - 0.5) * vec2(aspect, 1.0);
    float vignette = smoothstep(0.45, 1.15, length(d)) * 0.42;
    // New grain a few times a second reads as film, not as flicker.
    float frame = floor(u_time * 24.0);
    float n = film_hash(floor(uv * u_screen_size) + frame * 17.0) - 0.5;
    float grain = abs(n) * 0.07;
    vec3 grain_col = n > 0.0 ? vec3(1.0, 0.95, 0.86) : vec3(0.0);
    float a = vignette + grain;
    vec3 rgb = (vec3(0.03, 0.02, 0.01) * vignette + grain_col * grain) / max(a, 1e-4);
    return vec4(rgb, a);
}
