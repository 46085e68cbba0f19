// Contrast-adaptive sharpening of our own: a negative cross lobe, weaker where the
// neighbourhood is already near black or white so it never clips.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_src;
uniform float u_sharpness;

void main() {
    // The picture is as large as the target: whole texels, clamped at the edges.
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(u_src, 0) - 1;
    vec3 c = texelFetch(u_src, at, 0).rgb;
    vec3 n = texelFetch(u_src, min(at + ivec2(0, 1), last), 0).rgb;
    vec3 s = texelFetch(u_src, max(at - ivec2(0, 1), ivec2(0)), 0).rgb;
    vec3 e = texelFetch(u_src, min(at + ivec2(1, 0), last), 0).rgb;
    vec3 w = texelFetch(u_src, max(at - ivec2(1, 0), ivec2(0)), 0).rgb;
    vec3 mn = min(c, min(min(n, s), min(e, w)));
    vec3 mx = max(c, max(max(n, s), max(e, w)));
    vec3 amp = sqrt(clamp(min(mn, 1.0 - mx) / max(mx, vec3(1e-3)), 0.0, 1.0));
    vec3 lobe = -amp * mix(0.0, 0.2, u_sharpness);
    vec3 r = (c + lobe * (n + s + e + w)) / (1.0 + 4.0 * lobe);
    o_color = vec4(clamp(r, 0.0, 1.0), 1.0);
}
