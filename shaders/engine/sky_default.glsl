// The plain sky: a gradient from the horizon to the zenith, darker ground below.
vec3 sky(vec3 dir) {
    vec3 zenith = srgb_to_linear(vec3(0.16, 0.38, 0.72));
    vec3 horizon = srgb_to_linear(vec3(0.82, 0.82, 0.78));
    vec3 ground = horizon * 0.6;
    float y = dir.y;
    vec3 c = y > 0.0 ? mix(horizon, zenith, pow(y, 0.6)) : mix(horizon, ground, clamp(-y * 4.0, 0.0, 1.0));
    float sun = max(dot(dir, u_sun_dir.xyz), 0.0);
    c += u_sun_color.rgb * (pow(sun, 800.0) * 4.0 + pow(sun, 12.0) * 0.08) * u_sun_dir.w;
    return c;
}
