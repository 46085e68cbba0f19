// Our edge-adaptive upscaler: a 4x4 neighbourhood weighted by an elliptic kernel stretched
// along the local edge, then clamped to the nearest 2x2 so edges don't ring.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_src;
uniform vec2 u_src_size;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
    vec2 p = v_uv * u_src_size - 0.5;
    vec2 base = floor(p);
    vec2 f = p - base;
    // Whole texels, clamped at the edges: a filtered tap at a texel's centre costs several
    // times as much on a software renderer and gives the same colour.
    ivec2 b = ivec2(base);
    ivec2 last = textureSize(u_src, 0) - 1;
    vec3 tap[16];
    float l[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            vec3 c = texelFetch(u_src, clamp(b + ivec2(x - 1, y - 1), ivec2(0), last), 0).rgb;
            tap[y * 4 + x] = c;
            l[y * 4 + x] = luma(c);
        }
    // Gradient over the middle 2x2 (central differences).
    float gx = (l[6] - l[4] + l[10] - l[8] + l[7] - l[5] + l[11] - l[9]) * 0.25;
    float gy = (l[9] - l[1] + l[10] - l[2] + l[13] - l[5] + l[14] - l[6]) * 0.25;
    float g = sqrt(gx * gx + gy * gy);
    vec2 across = g > 1e-4 ? vec2(gx, gy) / g : vec2(1.0, 0.0);
    vec2 along = vec2(-across.y, across.x);
    float stretch = clamp(g * 8.0, 0.0, 1.0);
    float la = mix(1.0, 1.8, stretch);  // reach along the edge
    float lc = mix(1.0, 0.6, stretch);  // and across it
    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            vec2 d = vec2(float(x - 1), float(y - 1)) - f;
            float da = dot(d, along) / la, dc = dot(d, across) / lc;
            float r2 = da * da + dc * dc;
            float w = max(1.0 - r2 / 4.0, 0.0);
            w = w * w * (1.0 - 0.5 * r2 / 4.0);
            sum += tap[y * 4 + x] * w;
            wsum += w;
        }
    vec3 c = sum / max(wsum, 1e-4);
    vec3 mn = min(min(tap[5], tap[6]), min(tap[9], tap[10]));
    vec3 mx = max(max(tap[5], tap[6]), max(tap[9], tap[10]));
    o_color = vec4(clamp(c, mn, mx), 1.0);
}
