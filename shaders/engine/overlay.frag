// A full-screen overlay: the material's overlay(uv), or a flat colour.
in vec2 v_uv;
out vec4 o_color;
uniform vec4 u_overlay_color;
uniform float u_time;
uniform vec2 u_screen_size;

MATERIAL_COMMON
MATERIAL_FRAGMENT

void main() {
#ifdef HAS_OVERLAY
    o_color = overlay(v_uv);
#else
    o_color = u_overlay_color;
#endif
}
