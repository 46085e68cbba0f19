// Distance bands of vegetation levels, from the streaming focus (g_view_pos). A level draws
// between lod_min and lod_max (unset: always) and, with fading on, dissolves over a band
// around each end so one level hands over to the next without a pop.
uniform float lod_min;
uniform float lod_max;
uniform float lod_band;
uniform float lod_band_in;
uniform vec3 g_view_pos;
uniform float g_lod_fade;

// How much of the level shows at distance d: 1 inside, 0 outside, between in the bands.
float lod_weight(float d) {
    if (lod_max <= 0.0) return 1.0;
    if (g_lod_fade > 0.5) {
        float fin = lod_min > 0.0 ? smoothstep(lod_min - 0.5 * lod_band_in, lod_min + 0.5 * lod_band_in, d) : 1.0;
        return fin * (1.0 - smoothstep(lod_max - 0.5 * lod_band, lod_max + 0.5 * lod_band, d));
    }
    return d < lod_min || d > lod_max ? 0.0 : 1.0;
}

// A whole instance outside its band: the vertex stage folds it to a point, so it is never
// rasterised only to be discarded pixel by pixel.
bool lod_outside(float d) {
    if (lod_max <= 0.0) return false;
    bool fade = g_lod_fade > 0.5;
    float lo = fade && lod_min > 0.0 ? lod_min - 0.5 * lod_band_in : lod_min;
    float hi = fade ? lod_max + 0.5 * lod_band : lod_max;
    return d < lo || d > hi;
}

// The dithered dissolve: whether the pixel at frag (gl_FragCoord.xy) is left out at weight w.
bool lod_dissolved(float w, vec2 frag) {
    float n = fract(52.9829189 * fract(dot(frag, vec2(0.06711056, 0.00583715))));
    return w < 0.999 && w <= n;
}
