#pragma once
// The OpenGL 3.3 device: uploads resources and draws the renderer's plans. Internal to
// engine/render; only renderer.cpp and gl_device.cpp include it.
#include <memory>

#include "engine/render/image.h"

namespace eng {

class Renderer;
class ScreenOverlay;
class Viewport;
struct ViewPlan;

class GLDevice {
public:
    explicit GLDevice(Renderer& r);
    ~GLDevice();
    bool ok() const;
    // Mesa's llvmpipe or softpipe: the renderer picks lighter defaults.
    bool software() const;
    void begin_frame();
    void draw_view(const ViewPlan& plan);
    void clear_window(int w, int h);
    void draw_overlay(const ScreenOverlay& o);
    Image capture_window();
    Image read_viewport(const Viewport* v);
    void release_viewport(Viewport* v);
    // GL errors seen so far (each kind is logged once).
    int error_count() const;
    void check_errors(const char* where);
    // Shader texts changed: build programs again on next use.
    void forget_programs();
    // Builds, for every scene program built so far (the shadow pass's too), the visible pass in
    // every lighting case (lit or not by lights, with or without the sun's shadow), and the
    // plain screen overlay: a blast's light then finds every variant ready. The frame after it
    // also draws each visible draw in its other lighting cases (a software driver builds its
    // code for a way of drawing on the first draw). Returns how many programs were built.
    int warm_variants();

    struct Impl;

private:
    std::unique_ptr<Impl> _d;
};

}  // namespace eng
