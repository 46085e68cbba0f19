// Every hard surface of the game, one of thirteen kinds picked by `kind`: paint, metal, rust,
// rubber, canvas, leather, plastic, concrete, corrugated sheet, wood, plaster, rock and lamps.
// Patterns live in the model's own space (metres), so they ride along with moving vehicles.
// Colours come as the model file stores them and are made linear here.
uniform int kind;
uniform vec4 albedo;
uniform float roughness;
uniform float metallic;
uniform vec4 emission;
uniform float emission_energy;
uniform float scale;     // pattern frequency of the big surfaces (0: 1)
uniform float dust;      // 0..1
uniform float wear;      // 0..1, chipped paint and bare edges
uniform float burnt;     // 0..1, soot of wrecks and ruins
// Wall holes of a building: world centre and radius; a zero vector is no hole.
uniform vec4 hole0;
uniform vec4 hole1;
uniform vec4 hole2;
uniform vec4 hole3;
uniform vec4 hole4;
uniform vec4 hole5;
uniform vec4 hole6;
uniform vec4 hole7;
uniform vec4 hole8;
uniform vec4 hole9;
uniform vec4 hole10;
uniform vec4 hole11;
uniform sampler2D tex;
uniform int use_tex;

#pragma stage vertex
out vec3 v_obj;
void vertex(inout Vertex v) { v_obj = a_position; }

#pragma stage fragment
in vec3 v_obj;

float worn_hash(vec3 p) {
    p = fract(p * 0.3183099 + vec3(0.71, 0.113, 0.419));
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

float worn_noise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = mix(worn_hash(i), worn_hash(i + vec3(1, 0, 0)), f.x);
    float b = mix(worn_hash(i + vec3(0, 1, 0)), worn_hash(i + vec3(1, 1, 0)), f.x);
    float c = mix(worn_hash(i + vec3(0, 0, 1)), worn_hash(i + vec3(1, 0, 1)), f.x);
    float d = mix(worn_hash(i + vec3(0, 1, 1)), worn_hash(i + vec3(1, 1, 1)), f.x);
    return mix(mix(a, b, f.y), mix(c, d, f.y), f.z);
}

float worn_fbm(vec3 p) {
    return 0.5 * worn_noise(p) + 0.3 * worn_noise(p * 2.03 + 7.1) + 0.2 * worn_noise(p * 4.11 + 3.7);
}

// A fine pattern fades to its mean where it gets smaller than a pixel.
float worn_fine(float pattern, float freq, vec3 p) {
    float px = length(fwidth(p)) * freq;
    return mix(pattern, 0.5, clamp(px * 1.5 - 0.5, 0.0, 1.0));
}

// How far a point lies outside a hole (negative inside; far for no hole).
float worn_hole(vec4 h, vec3 p) { return h.w > 0.0 ? length(p - h.xyz) - h.w : 1e6; }

float worn_holes(vec3 p) {
    float d = min(worn_hole(hole0, p), worn_hole(hole1, p));
    d = min(d, min(worn_hole(hole2, p), worn_hole(hole3, p)));
    d = min(d, min(worn_hole(hole4, p), worn_hole(hole5, p)));
    d = min(d, min(worn_hole(hole6, p), worn_hole(hole7, p)));
    d = min(d, min(worn_hole(hole8, p), worn_hole(hole9, p)));
    return min(d, min(worn_hole(hole10, p), worn_hole(hole11, p)));
}

void fragment(inout Surface s) {
    // A hole's edge is ragged and blackened.
    float hole_d = worn_holes(s.world_pos);
    if (hole_d < 1e5) hole_d += 0.12 * (worn_noise(s.world_pos * 4.0) - 0.5);
    if (hole_d < 0.0) discard;
    vec3 p = v_obj;
    float sc = scale > 0.0 ? scale : 1.0;
    vec3 c = srgb_to_linear(albedo.rgb) * srgb_to_linear(s.color.rgb);
    if (use_tex == 1) c *= texture(tex, s.uv).rgb;
    float rough = roughness;
    float metal = metallic;
    float blot = worn_fbm(p * 1.3 * sc);
    float grain = worn_fine(worn_noise(p * 24.0), 24.0, p);
    float edge_wear = 0.08 + 0.6 * wear;

    if (kind == 0) {  // paint: a little uneven, chipped down to grey metal
        c *= 0.9 + 0.18 * blot;
        float chip = smoothstep(0.86 - edge_wear * 0.5, 0.9 - edge_wear * 0.5, worn_noise(p * 7.0) * 0.7 + blot * 0.3);
        c = mix(c, vec3(0.05, 0.05, 0.05), chip * 0.85);
        rough = mix(rough, 0.45, chip);
        metal = mix(metal, 0.8, chip);
    } else if (kind == 1) {  // metal: brushed, with dull patches
        float streak = worn_fine(worn_noise(vec3(p.x * 3.0, p.y * 70.0, p.z * 70.0)), 70.0, p);
        c *= 0.88 + 0.2 * blot;
        rough = clamp(rough * (0.8 + 0.4 * streak) + 0.1 * blot, 0.05, 1.0);
    } else if (kind == 2) {  // rust: orange blooms over dark scale
        vec3 dark = srgb_to_linear(vec3(0.22, 0.12, 0.07));
        vec3 orange = srgb_to_linear(vec3(0.55, 0.27, 0.1));
        c = mix(c, mix(dark, orange, worn_fbm(p * 3.1)), 0.55 + 0.3 * blot);
        c *= 0.85 + 0.3 * grain;
        rough = max(rough, 0.85);
        metal *= 0.3;
    } else if (kind == 3) {  // rubber
        c *= 0.9 + 0.12 * grain;
        rough = max(rough, 0.85);
        metal = 0.0;
    } else if (kind == 4) {  // canvas: woven threads and water marks
        float weave = sin(s.uv.x * 180.0) * sin(s.uv.y * 180.0);
        weave = worn_fine(0.5 + 0.5 * weave, 30.0, vec3(s.uv, 0.0));
        c *= (0.82 + 0.28 * blot) * (0.92 + 0.16 * weave);
        rough = max(rough, 0.85);
        metal = 0.0;
    } else if (kind == 5) {  // leather: creased and rubbed lighter
        float crease = worn_noise(p * 14.0);
        c *= 0.75 + 0.35 * crease * (0.6 + 0.4 * blot);
        rough = clamp(rough + 0.15 * (crease - 0.5), 0.3, 1.0);
        metal = 0.0;
    } else if (kind == 6) {  // plastic
        c *= 0.95 + 0.1 * blot;
        metal = 0.0;
    } else if (kind == 7) {  // concrete: speckled, streaked by rain
        float rain = worn_noise(vec3(p.x * 4.0 * sc, p.y * 0.4 * sc, p.z * 4.0 * sc));
        c *= (0.82 + 0.26 * blot) * (0.88 + 0.2 * grain) * (0.9 + 0.12 * rain);
        rough = max(rough, 0.8);
        metal = 0.0;
    } else if (kind == 8) {  // corrugated sheet: ridges every 7.5 cm and rust runs
        float ridge = 0.5 + 0.5 * sin((p.x + p.z) * 83.8);
        ridge = worn_fine(ridge, 14.0, p);
        c *= 0.72 + 0.4 * ridge;
        float run = smoothstep(0.55, 0.8, worn_noise(vec3(p.x * 6.0 * sc, p.y * 0.5 * sc, p.z * 6.0 * sc)));
        c = mix(c, srgb_to_linear(vec3(0.42, 0.22, 0.1)), run * 0.6);
        rough = mix(rough, 0.9, run);
    } else if (kind == 9) {  // wood: grain along the length, boards of varying tone
        float g = sin((p.y + p.x * 0.15) * 40.0 + worn_fbm(p * vec3(0.6, 2.0, 0.6)) * 9.0);
        g = worn_fine(0.5 + 0.5 * g, 7.0, p);
        c *= (0.75 + 0.3 * g) * (0.85 + 0.25 * worn_noise(floor(p * 5.0)));
        rough = max(rough, 0.7);
        metal = 0.0;
    } else if (kind == 10) {  // plaster: soft blotches, dirt low on the wall
        c *= 0.88 + 0.18 * blot;
        c *= mix(0.8, 1.0, smoothstep(0.0, 0.8, p.y));
        rough = max(rough, 0.85);
        metal = 0.0;
    } else if (kind == 11) {  // rock: strata and grain
        float strata = 0.5 + 0.5 * sin(p.y * 5.0 + worn_fbm(p * 0.9) * 6.0);
        c *= (0.72 + 0.35 * worn_fbm(p * 0.7)) * (0.85 + 0.2 * strata) * (0.9 + 0.15 * grain);
        rough = max(rough, 0.85);
        metal = 0.0;
    } else if (kind == 12) {  // lamps and screens
        s.emission = srgb_to_linear(emission.rgb) * emission_energy * srgb_to_linear(s.color.rgb);
    }

    // Dust settles on what faces up.
    float up = clamp(s.normal.y * 0.5 + 0.5, 0.0, 1.0);
    float d = clamp(dust * (0.4 + 0.6 * blot) * (0.4 + 0.6 * up), 0.0, 1.0);
    c = mix(c, srgb_to_linear(vec3(0.62, 0.55, 0.43)), d);
    rough = mix(rough, 1.0, d);
    // Soot, thickest in patches.
    float b = clamp(burnt * (0.75 + 0.35 * blot), 0.0, 1.0);
    c = mix(c, vec3(0.012, 0.011, 0.01), b);
    rough = mix(rough, 1.0, b);
    metal = mix(metal, 0.0, b);
    s.emission *= 1.0 - b;
    float rim = 1.0 - smoothstep(0.0, 0.3, hole_d);
    c = mix(c, vec3(0.03, 0.027, 0.022), rim * 0.85);

    s.albedo = c;
    s.alpha = 1.0;
    s.roughness = clamp(rough, 0.04, 1.0);
    s.metallic = clamp(metal, 0.0, 1.0);
}
