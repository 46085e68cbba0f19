// Light from the whole sky on a surface facing each direction: the sky map (at 32x16) summed
// with the cosine of each texel's angle and its solid angle. Ambient light reads it.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_src;
const float PI_I = 3.14159265;

vec3 dir_of(vec2 uv) {
    float lon = (uv.x - 0.5) * 2.0 * PI_I;
    float lat = uv.y * PI_I;
    return vec3(sin(lat) * cos(lon), cos(lat), sin(lat) * sin(lon));
}

void main() {
    vec3 n = dir_of(v_uv);
    vec3 sum = vec3(0.0);
    const int W = 32;
    const int H = 16;
    // The texels' directions, as dir_of gives them, from one sine and cosine per column and
    // per row rather than four per texel: the target is a single tile, filled by one thread.
    vec2 lon_cs[W];
    for (int x = 0; x < W; ++x) {
        float lon = (((float(x) + 0.5) / float(W)) - 0.5) * 2.0 * PI_I;
        lon_cs[x] = vec2(cos(lon), sin(lon));
    }
    for (int y = 0; y < H; ++y) {
        float lat = (float(y) + 0.5) / float(H) * PI_I;
        float sl = sin(lat), cl = cos(lat);
        float d_omega = (2.0 * PI_I / float(W)) * (PI_I / float(H)) * sl;
        for (int x = 0; x < W; ++x) {
            vec3 dir = vec3(sl * lon_cs[x].x, cl, sl * lon_cs[x].y);
            float c = max(dot(n, dir), 0.0);
            // Level 2 of the map is 32x16: whole texels.
            if (c > 0.0) sum += texelFetch(u_src, ivec2(x, y), 2).rgb * c * d_omega;
        }
    }
    o_color = vec4(sum / PI_I, 1.0);
}
