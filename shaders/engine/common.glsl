// Shared by every scene shader: the frame's camera, sun, fog, shadow and light data.
layout(std140) uniform Frame {
    mat4 u_view;
    mat4 u_proj;
    mat4 u_view_proj;
    mat4 u_inv_view_proj;
    vec4 u_camera_pos;     // w: time in seconds
    vec4 u_sun_dir;        // towards the sun; w: 1 when there is a sun
    vec4 u_sun_color;      // linear, times energy
    vec4 u_ambient;        // linear, times energy; w: sky contribution
    vec4 u_fog_color;      // linear, times energy; w: density
    vec4 u_fog_params;     // x sun scatter, y aerial perspective, z sky affect, w on
    vec4 u_viewport;       // width, height, 1/width, 1/height
    mat4 u_shadow_mat[4];
    vec4 u_cascade_far;    // view distance where each cascade ends
    vec4 u_shadow_params;  // x bias, y normal bias, z fade start, w range
    vec4 u_shadow_misc;    // x cascades, y blend, z on, w reflection energy
    vec4 u_cascade_texel;  // metres per texel of each cascade
    vec4 u_light_pos[8];   // xyz, w range
    vec4 u_light_color[8]; // rgb, w attenuation
    vec4 u_light_dir[8];   // xyz, w cos of the cone (-2: omni)
    vec4 u_light_misc[8];  // x cone attenuation
    vec4 u_env;            // x ambient energy, y shadow blur
    ivec4 u_counts;        // x lights
};

vec3 srgb_to_linear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
