#pragma once
// The game window: SDL2 with an OpenGL 3.3 core context. Other modules subscribe to raw SDL
// events and draw overlays (screens) after the 3D view, before the frame is shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/signal.h"

union SDL_Event;
struct SDL_Window;

namespace eng {

class Window {
public:
    struct Options {
        std::string title = "Kolbrant 2";
        int width = 1280;
        int height = 720;
        bool fullscreen = false;
        bool vsync = true;
        bool resizable = true;
        bool hidden = false;  // tests draw into a window that is never shown
    };
    using EventHandler = std::function<void(const SDL_Event&)>;
    using OverlayFn = std::function<void()>;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window and makes its GL context current. False (with a warning) on failure.
    bool open(const Options& opts);
    void close();
    bool is_open() const { return _window != nullptr; }

    // Reads all pending SDL events, hands each to the subscribers, handles quit and resize.
    // Alt+Enter is the game's to handle (its settings toggle fullscreen), so it is passed on.
    void poll_events();
    bool close_requested() const { return _close_requested; }
    void request_close() { _close_requested = true; }

    // Runs the overlay hooks in order, then shows the frame.
    void present();

    // Subscribers to raw SDL events; the id removes them again.
    int add_event_handler(EventHandler fn);
    void remove_event_handler(int id);
    // Drawn after the 3D view in rising order (ties in the order added). The GL context is
    // current and the default framebuffer bound at window size.
    int add_overlay(int order, OverlayFn fn);
    void remove_overlay(int id);

    // Size in screen coordinates and in pixels (they differ on HiDPI displays).
    int width() const { return _w; }
    int height() const { return _h; }
    int pixel_width() const { return _pw; }
    int pixel_height() const { return _ph; }
    float pixel_ratio() const { return _w > 0 ? float(_pw) / float(_w) : 1.0f; }
    void set_size(int w, int h);

    bool fullscreen() const { return _fullscreen; }
    void set_fullscreen(bool on);
    void toggle_fullscreen() { set_fullscreen(!_fullscreen); }
    bool vsync() const { return _vsync; }
    void set_vsync(bool on);
    void set_title(const std::string& title);
    // Display refresh rate in Hz, 60 when unknown.
    int refresh_rate() const;
    // The video adapter's name as the driver gives it ("" before open).
    const std::string& adapter() const { return _adapter; }

    SDL_Window* sdl_window() const { return _window; }
    void* gl_context() const { return _context; }

    // (pixel width, pixel height) after the drawable size changed.
    Signal<int, int> resized;

private:
    void refresh_size();

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    int _w = 0, _h = 0, _pw = 0, _ph = 0;
    bool _fullscreen = false;
    bool _vsync = true;
    bool _close_requested = false;
    std::string _adapter;
    int _next_id = 1;
    std::vector<std::pair<int, EventHandler>> _handlers;
    struct Overlay {
        int id;
        int order;
        OverlayFn fn;
    };
    std::vector<Overlay> _overlays;
};

}  // namespace eng
