// Contrast-adaptive sharpening of our own: a negative cross lobe, weaker where the
// neighbourhood is already near black or white so it never clips.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_src;
uniform vec2 u_texel;
uniform float u_sharpness;

void main() {
    vec3 c = texture(u_src, v_uv).rgb;
    vec3 n = texture(u_src, v_uv + vec2(0.0, u_texel.y)).rgb;
    vec3 s = texture(u_src, v_uv - vec2(0.0, u_texel.y)).rgb;
    vec3 e = texture(u_src, v_uv + vec2(u_texel.x, 0.0)).rgb;
    vec3 w = texture(u_src, v_uv - vec2(u_texel.x, 0.0)).rgb;
    vec3 mn = min(c, min(min(n, s), min(e, w)));
    vec3 mx = max(c, max(max(n, s), max(e, w)));
    vec3 amp = sqrt(clamp(min(mn, 1.0 - mx) / max(mx, vec3(1e-3)), 0.0, 1.0));
    vec3 lobe = -amp * mix(0.0, 0.2, u_sharpness);
    vec3 r = (c + lobe * (n + s + e + w)) / (1.0 + 4.0 * lobe);
    o_color = vec4(clamp(r, 0.0, 1.0), 1.0);
}
