// HDR to the screen: ambient occlusion, glow, exposure, ACES tone mapping with a white point,
// gamma, brightness/contrast/saturation and the 3D colour-grading table. What is on comes as
// defines (AO, GLOW, GLOW_SOFT, ACES, ADJUST, LUT): a software renderer works out both sides of a
// branch on a uniform, the taps of what is off included.
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_hdr;
uniform sampler2D u_ao;
uniform sampler2D u_glow1;
uniform sampler2D u_glow2;
uniform sampler2D u_glow3;
uniform sampler2D u_glow4;
uniform sampler3D u_lut;
uniform float u_ao_affect;
uniform float u_glow_intensity;
uniform float u_glow_strength;
uniform float u_exposure;
uniform float u_white;
uniform vec3 u_bcs;  // brightness, contrast, saturation
uniform float u_lut_size;

vec3 aces(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
float aces1(float x) {
    return (x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14);
}
vec3 to_srgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

void main() {
    // The same size as the target: whole texels.
    vec4 hdr = texelFetch(u_hdr, ivec2(gl_FragCoord.xy), 0);
    vec3 c = hdr.rgb;
#ifdef AO
    float ao = texture(u_ao, v_uv).r;
    c *= mix(ao, 1.0, u_ao_affect);
#endif
#ifdef GLOW
    vec3 glow = (texture(u_glow1, v_uv).rgb * 0.5 + texture(u_glow2, v_uv).rgb * 0.8 + texture(u_glow3, v_uv).rgb +
                 texture(u_glow4, v_uv).rgb) * u_glow_strength * u_glow_intensity;
#ifndef GLOW_SOFT
    c += glow;
#endif
#endif
    c *= u_exposure;
#ifdef ACES
    c = aces(c) / aces1(u_white);
#endif
    vec3 s = to_srgb(c);
#if defined(GLOW) && defined(GLOW_SOFT)
    {
        // Half-grey is neutral in soft light: no glow must leave the picture as it is.
        vec3 g = 0.5 + 0.5 * clamp(to_srgb(glow * u_exposure), 0.0, 1.0);
        s = clamp(s, 0.0, 1.0);
        // Soft light: lifts what is lit without blowing it out.
        s = mix(2.0 * s * g + s * s * (1.0 - 2.0 * g), sqrt(s) * (2.0 * g - 1.0) + 2.0 * s * (1.0 - g), step(0.5, g));
    }
#endif
#ifdef ADJUST
    {
        s *= u_bcs.x;
        s = (s - 0.5) * u_bcs.y + 0.5;
        float l = dot(s, vec3(0.299, 0.587, 0.114));
        s = mix(vec3(l), s, u_bcs.z);
#ifdef LUT
        vec3 uvw = clamp(s, 0.0, 1.0) * ((u_lut_size - 1.0) / u_lut_size) + 0.5 / u_lut_size;
        s = texture(u_lut, uvw).rgb;
#endif
    }
#endif
    o_color = vec4(clamp(s, 0.0, 1.0), hdr.a);
}
