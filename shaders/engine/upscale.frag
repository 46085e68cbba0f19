// Our edge-adaptive upscaler: a 4x4 neighbourhood weighted by an elliptic kernel stretched
// along the local edge, then clamped to the nearest 2x2 so edges don't ring.
// DOUBLE (exactly twice the size): one fragment per source cell works out the four output
// pixels that share its taps, one to each layer; the sharpening pass puts them in place.
in vec2 v_uv;
#ifdef DOUBLE
layout(location = 0) out vec4 o_00;
layout(location = 1) out vec4 o_10;
layout(location = 2) out vec4 o_01;
layout(location = 3) out vec4 o_11;
#else
out vec4 o_color;
uniform vec2 u_src_size;
#endif
uniform sampler2D u_src;

vec3 tap[16];

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Reads the 4x4 taps round base (whole texels, clamped at the edges: a filtered tap at a
// texel's centre costs several times as much on a software renderer and gives the same
// colour) and returns the kernel's shape: with d a tap's offset from the pixel, the kernel's
// squared radius over four is x d.x^2 + y d.x d.y + z d.y^2.
vec3 gather(ivec2 b) {
    ivec2 last = textureSize(u_src, 0) - 1;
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
    float stretch = clamp(g * 8.0, 0.0, 1.0);
    float la = mix(1.0, 1.8, stretch);  // reach along the edge
    float lc = mix(1.0, 0.6, stretch);  // and across it
    // Along is (-across.y, across.x).
    float ka = 0.25 / (la * la), kc = 0.25 / (lc * lc);
    float cx = across.x, cy = across.y;
    return vec3(cy * cy * ka + cx * cx * kc, 2.0 * cx * cy * (kc - ka), cx * cx * ka + cy * cy * kc);
}

// The kernel's sum at fraction f of the cell, clamped to the middle 2x2.
vec3 filtered(vec3 k, vec2 f) {
    float ax[4], ex[4], ay[4], dy[4];
    for (int i = 0; i < 4; ++i) {
        float dx = float(i - 1) - f.x;
        ax[i] = k.x * dx * dx;
        ex[i] = k.y * dx;
        dy[i] = float(i - 1) - f.y;
        ay[i] = k.z * dy[i] * dy[i];
    }
    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            float q = ax[x] + ay[y] + ex[x] * dy[y];
            float w = max(1.0 - q, 0.0);
            w = w * w * (1.0 - 0.5 * q);
            sum += tap[y * 4 + x] * w;
            wsum += w;
        }
    vec3 c = sum / max(wsum, 1e-4);
    vec3 mn = min(min(tap[5], tap[6]), min(tap[9], tap[10]));
    vec3 mx = max(max(tap[5], tap[6]), max(tap[9], tap[10]));
    return clamp(c, mn, mx);
}

void main() {
#ifdef DOUBLE
    // Target texel t is the cell whose first tap is source texel t - 1; the output pixels
    // inside it lie a quarter and three quarters across.
    vec3 k = gather(ivec2(gl_FragCoord.xy) - 1);
    o_00 = vec4(filtered(k, vec2(0.25, 0.25)), 1.0);
    o_10 = vec4(filtered(k, vec2(0.75, 0.25)), 1.0);
    o_01 = vec4(filtered(k, vec2(0.25, 0.75)), 1.0);
    o_11 = vec4(filtered(k, vec2(0.75, 0.75)), 1.0);
#else
    vec2 p = v_uv * u_src_size - 0.5;
    vec2 base = floor(p);
    vec3 k = gather(ivec2(base));
    o_color = vec4(filtered(k, p - base), 1.0);
#endif
}
