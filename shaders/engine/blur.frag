// A 4x4 box blur (BOX: ambient occlusion) or a 13-tap down-sampling blur (glow levels; BRIGHT
// keeps only the light above the threshold, for the first level). Each kind is its own program:
// a software renderer runs both sides of a branch on a uniform, taps included.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_src;
uniform vec2 u_texel;  // of the source
uniform float u_threshold;
uniform float u_bloom;

void main() {
#ifdef BOX
    // Four bilinear taps between texels: a 4x4 box.
    vec4 s = texture(u_src, v_uv + vec2(-1.0, -1.0) * u_texel) + texture(u_src, v_uv + vec2(1.0, -1.0) * u_texel) +
             texture(u_src, v_uv + vec2(-1.0, 1.0) * u_texel) + texture(u_src, v_uv + vec2(1.0, 1.0) * u_texel);
    o_color = s * 0.25;
#else
    vec2 t = u_texel;
    vec4 a = texture(u_src, v_uv + t * vec2(-1.0, -1.0));
    vec4 b = texture(u_src, v_uv + t * vec2(1.0, -1.0));
    vec4 c = texture(u_src, v_uv + t * vec2(-1.0, 1.0));
    vec4 d = texture(u_src, v_uv + t * vec2(1.0, 1.0));
    vec4 e = texture(u_src, v_uv);
    vec4 f = texture(u_src, v_uv + t * vec2(-2.0, 0.0));
    vec4 g = texture(u_src, v_uv + t * vec2(2.0, 0.0));
    vec4 h = texture(u_src, v_uv + t * vec2(0.0, -2.0));
    vec4 i = texture(u_src, v_uv + t * vec2(0.0, 2.0));
    vec4 s = e * 0.2 + (a + b + c + d) * 0.125 + (f + g + h + i) * 0.075;
#ifdef BRIGHT
    // Only light above the threshold glows (plus a little of everything, the bloom).
    vec3 hdr = s.rgb;
    float l = max(max(hdr.r, hdr.g), hdr.b);
    vec3 over = hdr * (max(l - u_threshold, 0.0) / max(l, 1e-4));
    s = vec4(over + hdr * u_bloom, 1.0);
#endif
    o_color = s;
#endif
}
