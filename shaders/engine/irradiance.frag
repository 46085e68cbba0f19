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
    for (int y = 0; y < H; ++y) {
        float lat = (float(y) + 0.5) / float(H) * PI_I;
        float d_omega = (2.0 * PI_I / float(W)) * (PI_I / float(H)) * sin(lat);
        for (int x = 0; x < W; ++x) {
            vec2 uv = (vec2(float(x), float(y)) + 0.5) / vec2(float(W), float(H));
            float c = max(dot(n, dir_of(uv)), 0.0);
            if (c > 0.0) sum += textureLod(u_src, uv, 2.0).rgb * c * d_omega;
        }
    }
    o_color = vec4(sum / PI_I, 1.0);
}
