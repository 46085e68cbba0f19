/*
 * Owns one SDL window with its OpenGL context, and the two subscriber lists that run around a
 * frame. open either completes or undoes its partial work and returns false. poll_events feeds the
 * handler list and keeps the cached sizes current through refresh_size; present runs the overlay
 * list over the drawn picture and swaps the buffers. Both lists take ids from one counter and are
 * untouched by close, so subscriptions survive a reopen.
 */
#include "engine/render/window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>

#include "engine/core/log.h"

namespace eng {

Window::~Window() { close(); }

bool Window::open(const Options& opts) {
    // A second open keeps the existing window and ignores the new options.
    if (_window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Log::warn(std::string("ОКНО: SDL не запустил видео: ") + SDL_GetError());
        return false;
    }
    // SDL reads these attributes while it creates the window and context, so they must be set
    // before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (opts.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (opts.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (opts.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    _window = SDL_CreateWindow(opts.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               opts.width, opts.height, flags);
    if (!_window) {
        Log::warn(std::string("ОКНО: окно не создано: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        Log::warn(std::string("ОКНО: нет контекста OpenGL 3.3: ") + SDL_GetError());
        SDL_DestroyWindow(_window);
        // Must go back to null, since is_open and the guards in the other methods test this
        // pointer.
        _window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    SDL_GL_MakeCurrent(_window, _context);
    // epoxy reports major * 10 + minor, so 3.3 reads as 33. It asks the current context, hence the
    // check after SDL_GL_MakeCurrent.
    if (epoxy_gl_version() < 33) {
        Log::warn("ОКНО: драйвер не даёт OpenGL 3.3");
        close();
        return false;
    }
    _fullscreen = opts.fullscreen;
    set_vsync(opts.vsync);
    refresh_size();
    const char* adapter = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    _adapter = adapter ? adapter : "";
    Log::info(std::string("ОКНО: ") + std::to_string(_pw) + "x" + std::to_string(_ph) + ", " + _adapter);
    return true;
}

void Window::close() {
    if (!_window) return;
    if (_context) SDL_GL_DeleteContext(_context);
    SDL_DestroyWindow(_window);
    _context = nullptr;
    _window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Window::refresh_size() {
    if (!_window) return;
    // The old pixel size is kept so that resized fires on a real change only. SDL may send RESIZED
    // and SIZE_CHANGED for one resize; the second finds equal sizes and emits nothing.
    int ow = _pw, oh = _ph;
    SDL_GetWindowSize(_window, &_w, &_h);
    SDL_GL_GetDrawableSize(_window, &_pw, &_ph);
    if (_pw != ow || _ph != oh) resized.emit(_pw, _ph);
}

void Window::poll_events() {
    if (!_window) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            _close_requested = true;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) _close_requested = true;
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESIZED)
                refresh_size();
            break;
        default:
            break;
        }
        // A snapshot: handlers may subscribe or leave while they run.
        auto handlers = _handlers;
        for (auto& h : handlers) h.second(ev);
    }
}

void Window::present() {
    if (!_window) return;
    // A copy, so an overlay may add or remove overlays while it runs; the change shows from the
    // next frame.
    auto overlays = _overlays;
    for (auto& o : overlays) {
        // Bound again for each overlay, because the one before may have left another framebuffer
        // or viewport set.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, _pw, _ph);
        o.fn();
    }
    SDL_GL_SwapWindow(_window);
}

int Window::add_event_handler(EventHandler fn) {
    int id = _next_id++;
    _handlers.emplace_back(id, std::move(fn));
    return id;
}

void Window::remove_event_handler(int id) {
    std::erase_if(_handlers, [id](auto& h) { return h.first == id; });
}

int Window::add_overlay(int order, OverlayFn fn) {
    int id = _next_id++;
    // upper_bound stops at the first larger order: with 0, 10, 20 present, a new 10 lands between
    // 10 and 20, after its equal.
    auto it = std::upper_bound(_overlays.begin(), _overlays.end(), order,
                               [](int o, const Overlay& x) { return o < x.order; });
    _overlays.insert(it, Overlay{id, order, std::move(fn)});
    return id;
}

void Window::remove_overlay(int id) {
    std::erase_if(_overlays, [id](auto& o) { return o.id == id; });
}

void Window::set_size(int w, int h) {
    if (!_window) return;
    SDL_SetWindowSize(_window, w, h);
    refresh_size();
}

void Window::set_fullscreen(bool on) {
    _fullscreen = on;
    if (!_window) return;
    SDL_SetWindowFullscreen(_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    refresh_size();
}

void Window::set_vsync(bool on) {
    _vsync = on;
    if (!_window) return;
    // Adaptive sync first where the driver has it.
    if (on) {
        // -1 asks for adaptive sync; a nonzero result means it was refused, and 1 gives plain
        // vsync.
        if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    } else {
        SDL_GL_SetSwapInterval(0);
    }
}

void Window::set_title(const std::string& title) {
    if (_window) SDL_SetWindowTitle(_window, title.c_str());
}

int Window::refresh_rate() const {
    if (!_window) return 60;
    SDL_DisplayMode mode;
    // SDL reports a rate of 0 when it is unspecified, which falls through to 60.
    if (SDL_GetWindowDisplayMode(_window, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
}

}  // namespace eng
