// Contrast-adaptive sharpening of our own: a negative cross lobe, weaker where the
// neighbourhood is already near black or white so it never clips.
in vec2 v_uv;
out vec4 o_color;
#ifdef DOUBLE
// From the twice-size upscaler: output pixel p lies in cell (p + 1) / 2, in the layer for its
// quarter of the cell (left top, right top, left bottom, right bottom). At sharpness 0 the
// pixels are only put in place.
uniform highp sampler2DArray u_src;
vec3 px(ivec2 p) {
    ivec2 q = p + 1;
    return texelFetch(u_src, ivec3(q >> 1, (q.x & 1) + 2 * (q.y & 1)), 0).rgb;
}
#else
uniform sampler2D u_src;
#endif
uniform float u_sharpness;

void main() {
    // Whole texels, clamped at the edges.
    ivec2 at = ivec2(gl_FragCoord.xy);
#ifdef DOUBLE
    ivec2 last = 2 * textureSize(u_src, 0).xy - 3;
    vec3 c = px(at);
    if (u_sharpness <= 0.0) {
        o_color = vec4(c, 1.0);
        return;
    }
    vec3 n = px(min(at + ivec2(0, 1), last));
    vec3 s = px(max(at - ivec2(0, 1), ivec2(0)));
    vec3 e = px(min(at + ivec2(1, 0), last));
    vec3 w = px(max(at - ivec2(1, 0), ivec2(0)));
#else
    ivec2 last = textureSize(u_src, 0) - 1;
    vec3 c = texelFetch(u_src, at, 0).rgb;
    vec3 n = texelFetch(u_src, min(at + ivec2(0, 1), last), 0).rgb;
    vec3 s = texelFetch(u_src, max(at - ivec2(0, 1), ivec2(0)), 0).rgb;
    vec3 e = texelFetch(u_src, min(at + ivec2(1, 0), last), 0).rgb;
    vec3 w = texelFetch(u_src, max(at - ivec2(1, 0), ivec2(0)), 0).rgb;
#endif
    vec3 mn = min(c, min(min(n, s), min(e, w)));
    vec3 mx = max(c, max(max(n, s), max(e, w)));
    vec3 amp = sqrt(clamp(min(mn, 1.0 - mx) / max(mx, vec3(1e-3)), 0.0, 1.0));
    vec3 lobe = -amp * mix(0.0, 0.2, u_sharpness);
    vec3 r = (c + lobe * (n + s + e + w)) / (1.0 + 4.0 * lobe);
    o_color = vec4(clamp(r, 0.0, 1.0), 1.0);
}
