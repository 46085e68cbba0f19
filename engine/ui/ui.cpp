/*
 * Owns one Dear ImGui context and runs the game's screens through it. frame() starts an ImGui
 * frame, calls the layers' draw functions in rising order, notes which layer began each window and
 * has ImGui build the draw lists. Attached to a bare SDL window, it sends those lists to GL at
 * once; with a game window, overlay hooks call frame() first and draw_layer() later, at each
 * layer's own order. Input enters through process_event(), and ImGui's capture flags then decide
 * what connect_input() withholds from the game. Entry points such as these make the context
 * current for the call.
 */
#include "engine/ui/ui.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/files.h"
#include "engine/render/resources.h"
#include "engine/render/viewport.h"
#include "engine/render/window.h"

namespace eng {
namespace {

// One typeface and the pixel sizes baked for it. font() scans the whole list, so the sizes need no
// order, but each one puts another full glyph set into the atlas.
struct Ladder {
    UiFont face;
    const char* file;
    std::vector<float> sizes;
};

// Sizes the screens ask for; a size between two is drawn from the next one up, scaled down.
const std::vector<Ladder>& ladders() {
    static const std::vector<Ladder> l = {
        {UiFont::Regular, "DejaVuSans.ttf", {12, 14, 16, 18, 20, 22, 24, 28, 34, 44, 64}},
        {UiFont::Bold, "DejaVuSans-Bold.ttf", {16, 20, 24, 34}},
        {UiFont::Mono, "DejaVuSansMono.ttf", {13, 16}},
    };
    return l;
}

// Latin with Latin-1, Russian and Ukrainian Cyrillic, dashes, quotes, bullets, the minus, "№",
// arrows and the cross mark the screens use.
const ImWchar GLYPHS[] = {0x0020, 0x00FF, 0x0400, 0x045F, 0x0490, 0x0491, 0x2010, 0x2027, 0x2030, 0x203A,
                          0x2116, 0x2116, 0x2190, 0x2193, 0x2212, 0x2212, 0x2715, 0x2715, 0};

// Makes a context current for one C++ scope and puts the earlier one back on exit, early returns
// included. If none was current before, c stays current. Scopes may nest, as when draw_layer()
// reaches draw_data() through layer_lists().
struct ContextScope {
    ImGuiContext* prev;
    explicit ContextScope(ImGuiContext* c) : prev(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(c); }
    ~ContextScope() {
        if (prev) ImGui::SetCurrentContext(prev);
    }
};

}  // namespace

Ui::Ui(Options options) : _options(std::move(options)) {
    IMGUI_CHECKVERSION();
    ImGuiContext* prev = ImGui::GetCurrentContext();
    _ctx = ImGui::CreateContext();
    // CreateContext leaves an already current context selected, so the new one is chosen by hand
    // before its IO and style are touched.
    ImGui::SetCurrentContext(_ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the game writes only its own files
    io.LogFilename = nullptr;
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.DisplaySize = ImVec2(_options.display.x, _options.display.y);
    // Set before the two calls below, because both apply_theme() and build_fonts() read _scale.
    _scale = std::clamp(_options.scale, 0.25f, 8.0f);
    apply_theme();
    build_fonts();
    if (prev) ImGui::SetCurrentContext(prev);
}

// Detaches first: the backends keep their state in this ImGui context and must shut down before it
// is destroyed. If attached, the GL context has to be current here too, since detach() deletes
// textures.
Ui::~Ui() {
    detach();
    ImGui::DestroyContext(_ctx);
}

Ui* Ui::install(SceneTree& tree, Options options) { return tree.set_service(std::make_unique<Ui>(std::move(options))); }
Ui* Ui::of(const SceneTree* tree) { return tree ? tree->service<Ui>() : nullptr; }

// Starts the SDL backend, then the GL one. An earlier attachment is dropped first, so calling this
// again moves the Ui to the new window; a null window or context therefore acts as a plain detach
// that returns false.
bool Ui::attach(SDL_Window* window, void* gl_context, bool gles) {
    ContextScope cs(_ctx);
    detach();
    if (!window || !gl_context) return false;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) {
        Log::warn("экраны: не удалось подключить SDL к ImGui");
        return false;
    }
    if (!ImGui_ImplOpenGL3_Init(gles ? "#version 300 es" : "#version 330 core")) {
        Log::warn("экраны: не удалось подключить OpenGL к ImGui");
        // Undoes the SDL half by hand: _attached is still false, so detach() would return without
        // shutting it down.
        ImGui_ImplSDL2_Shutdown();
        return false;
    }
    _window = window;
    _attached = true;
    return true;
}

// Adds the game window's hooks on top of the plain attach. The callbacks hold a raw this and
// _game_window is a raw pointer, so the window must outlive the attachment, and detach() must run
// before the Ui goes.
bool Ui::attach(Window& window) {
    if (!attach(window.sdl_window(), window.gl_context())) return false;
    _game_window = &window;
    _window_events = window.add_event_handler([this](const SDL_Event& e) { process_event(e); });
    // Layout first, before anything is drawn; each layer then draws at its own order.
    _window_hooks.push_back(window.add_overlay(INT_MIN, [this] {
        uint64_t now = Clock::ticks_usec();
        // The first call has no earlier tick to measure from and takes 1/60 s. Later ones convert
        // microseconds to seconds: 20000 becomes 0.02.
        double dt = _last_frame_usec ? double(now - _last_frame_usec) / 1e6 : 1.0 / 60.0;
        _last_frame_usec = now;
        frame(dt);
    }));
    // Layers added before the window was attached get their hooks here; add_layer() hooks the
    // later ones itself.
    for (auto& l : _layers) hook_layer(l.layer);
    return true;
}

// Adds one overlay hook per layer number, not per layer: two layers at 30 share a hook, since
// draw_layer(30) draws the lists of both. A second hook would draw them twice. Without a game
// window it does nothing.
void Ui::hook_layer(int layer) {
    if (!_game_window || std::count(_hooked_layers.begin(), _hooked_layers.end(), layer)) return;
    _hooked_layers.push_back(layer);
    _window_hooks.push_back(_game_window->add_overlay(layer, [this, layer] { draw_layer(layer); }));
}

// Takes the window hooks out before the backends stop, so no callback can draw through a backend
// that is gone. Clearing _hooked_layers lets the next attach hook the same numbers again. Layers,
// fonts and theme survive, and a second call does nothing.
void Ui::detach() {
    if (!_attached) return;
    ContextScope cs(_ctx);
    if (_game_window) {
        for (int id : _window_hooks) _game_window->remove_overlay(id);
        _game_window->remove_event_handler(_window_events);
        _window_hooks.clear();
        _hooked_layers.clear();
        _game_window = nullptr;
    }
    // Textures are GL objects, so they go while the attachment's GL context is still expected to
    // be current.
    release_images();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    _attached = false;
    _window = nullptr;
}

void Ui::release_images() {
    for (auto& u : _uploads)
        if (u.gl) glDeleteTextures(1, &u.gl);
    _uploads.clear();
}

// Finds or makes the GL texture for a renderer texture. One that already lives in GL is passed
// through by its name; others are copied into _uploads and refreshed when their version changes. A
// null, empty or 3D texture gives an empty id when attached. It may issue GL calls, so the context
// must be current.
Ui::Image Ui::image(const std::shared_ptr<Texture>& t) {
    Image img;
    if (!t) return img;
    if (t->external_gl) {
        img.id = texture_id(t->external_gl);
        img.uv0 = ImVec2(0, 1);  // a render target's rows go up
        img.uv1 = ImVec2(1, 0);
        return img;
    }
    if (!_attached) {
        img.id = texture_id(1);
        return img;
    }
    if (t->image().empty() || t->is_3d()) return img;
    // Entries hold weak pointers and do not keep a texture alive. Those whose texture has been
    // freed are swept here, so their GL names last until the next call that gets this far.
    std::erase_if(_uploads, [](const Upload& u) {
        if (!u.texture.expired()) return false;
        if (u.gl) glDeleteTextures(1, &u.gl);
        return true;
    });
    auto it = std::find_if(_uploads.begin(), _uploads.end(), [&](const Upload& u) { return u.texture.lock() == t; });
    if (it == _uploads.end()) {
        _uploads.push_back({t, 0, 0});
        // The push may have reallocated the vector, so the iterator is taken afresh rather than
        // reused.
        it = _uploads.end() - 1;
        glGenTextures(1, &it->gl);
    }
    if (it->version != t->version()) {
        const auto& im = t->image();
        glBindTexture(GL_TEXTURE_2D, it->gl);
        // Unpack alignment is shared GL state; 1 reads the rows without padding, whatever value
        // was left before.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, im.width, im.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.pixels.data());
        const bool mip = t->mipmaps();
        if (mip) glGenerateMipmap(GL_TEXTURE_2D);
        // A mipmapped minifying filter needs the full mip chain, so it is chosen only when the
        // mipmaps have just been generated.
        GLint min = t->filter ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        it->version = t->version();
    }
    img.id = texture_id(it->gl);
    return img;
}

// Differs from the overload above in keeping V upright: passing the same external texture there
// would flip it. When attached and without a GL picture yet, the id stays empty.
Ui::Image Ui::image(const Viewport& v) const {
    Image img;
    auto t = v.texture();
    if (t && t->external_gl) {
        // Viewport pictures run top row first, like every other texture.
        img.id = texture_id(t->external_gl);
        img.uv0 = ImVec2(0, 0);
        img.uv1 = ImVec2(1, 1);
    } else if (!_attached) {
        img.id = texture_id(1);
    }
    return img;
}

// Bakes the ladder into the atlas. It works on the current ImGui context, which the constructor
// has selected. A missing file clears _fonts_ok, but the remaining faces still load, so screens
// keep working with what is there.
void Ui::build_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // The atlas owns the ImFont objects, so the pointers in _fonts are dropped along with it.
    _fonts.clear();
    _fonts_ok = true;
    for (const auto& ladder : ladders()) {
        std::string path = _options.font_dir + "/" + ladder.file;
        if (!Files::exists(path)) {
            Log::warn("экраны: нет шрифта " + path);
            _fonts_ok = false;
            continue;
        }
        for (float px : ladder.sizes) {
            ImFontConfig cfg;
            // Small type gets horizontal oversampling for smooth edges; large type is crisp
            // without it, and the atlas stays small.
            cfg.OversampleH = px <= 20 ? 2 : 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            // ImGui keeps the pointer to the glyph ranges and reads it again in Build(), which is
            // why GLYPHS is a constant with static lifetime and not a local array.
            ImFont* f = io.Fonts->AddFontFromFileTTF(path.c_str(), px, &cfg, GLYPHS);
            if (f) _fonts.push_back({ladder.face, px, f});
        }
    }
    // With no face loaded, ImGui's built-in font stands in under Regular, so font() has something
    // to return for every face.
    if (_fonts.empty()) {
        ImFontConfig cfg;
        cfg.SizePixels = 13;
        _fonts.push_back({UiFont::Regular, 13, io.Fonts->AddFontDefault(&cfg)});
    }
    io.Fonts->TexDesiredWidth = 2048;
    if (!io.Fonts->Build()) {
        Log::warn("экраны: не удалось собрать шрифты");
        _fonts_ok = false;
    }
    io.FontDefault = font(UiFont::Regular, 16.0f * _scale);
    _fonts_dirty = false;
}

// Looks for the smallest baked size at or above px, else the largest of that face. Regular at 17
// gives 18, and at 70 gives 64. Mono at 20 gives 16: the second pass, over Regular, runs only when
// the wanted face has no sizes at all.
ImFont* Ui::font(UiFont face, float px) const {
    const Baked* best = nullptr;
    const Baked* largest = nullptr;
    for (int pass = 0; pass < 2 && !best && !largest; ++pass) {
        UiFont want = pass == 0 ? face : UiFont::Regular;
        for (const auto& b : _fonts) {
            if (b.face != want) continue;
            // The small tolerance stops float error in a product such as size times scale from
            // skipping an exact match to the next size up.
            if (b.px >= px - 0.01f && (!best || b.px < best->px)) best = &b;
            if (!largest || b.px > largest->px) largest = &b;
        }
    }
    if (best) return best->font;
    if (largest) return largest->font;
    return _fonts.empty() ? nullptr : _fonts.front().font;
}

// The bound comes first because a 16-bit ImWchar would cut a larger code point down to some other
// character. The no-fallback lookup returns null for a missing glyph instead of the substitute.
bool Ui::has_glyph(const ImFont* f, unsigned codepoint) {
    return f && codepoint < 0x10000 && f->FindGlyphNoFallback(ImWchar(codepoint)) != nullptr;
}

void Ui::apply_theme() {
    ImGuiStyle& s = ImGui::GetStyle();
    s = ImGuiStyle();
    ImGui::StyleColorsDark(&s);
    s.WindowRounding = 6;
    s.ChildRounding = 4;
    s.FrameRounding = 4;
    s.PopupRounding = 4;
    s.GrabRounding = 3;
    s.ScrollbarRounding = 4;
    s.WindowBorderSize = 1;
    s.FrameBorderSize = 0;
    s.WindowPadding = ImVec2(14, 12);
    s.FramePadding = ImVec2(10, 6);
    s.ItemSpacing = ImVec2(10, 8);
    s.ItemInnerSpacing = ImVec2(8, 6);
    s.ScrollbarSize = 14;
    s.GrabMinSize = 12;
    s.WindowTitleAlign = ImVec2(0.5f, 0.5f);

    // Translucent dark panels over the world; warm white type; one muted sand accent.
    ImVec4* c = s.Colors;
    const ImVec4 text(0.96f, 0.94f, 0.89f, 1.0f);
    const ImVec4 accent(0.78f, 0.62f, 0.34f, 1.0f);
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = ImVec4(0.58f, 0.57f, 0.54f, 1.0f);
    c[ImGuiCol_WindowBg] = ImVec4(0.07f, 0.08f, 0.09f, 0.84f);
    c[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.18f);
    c[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.09f, 0.10f, 0.95f);
    c[ImGuiCol_Border] = ImVec4(1.0f, 1.0f, 1.0f, 0.10f);
    c[ImGuiCol_FrameBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.45f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.20f, 0.19f, 0.16f, 0.60f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.28f, 0.25f, 0.19f, 0.70f);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.06f, 0.06f, 0.07f, 0.90f);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.10f, 0.10f, 0.11f, 0.92f);
    c[ImGuiCol_Button] = ImVec4(0.22f, 0.22f, 0.22f, 0.75f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.40f, 0.33f, 0.21f, 0.85f);
    c[ImGuiCol_ButtonActive] = ImVec4(accent.x, accent.y, accent.z, 0.90f);
    c[ImGuiCol_Header] = ImVec4(0.30f, 0.26f, 0.18f, 0.60f);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.40f, 0.33f, 0.21f, 0.75f);
    c[ImGuiCol_HeaderActive] = ImVec4(accent.x, accent.y, accent.z, 0.85f);
    c[ImGuiCol_CheckMark] = accent;
    c[ImGuiCol_SliderGrab] = ImVec4(accent.x, accent.y, accent.z, 0.85f);
    c[ImGuiCol_SliderGrabActive] = accent;
    c[ImGuiCol_Separator] = ImVec4(1.0f, 1.0f, 1.0f, 0.14f);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.20f);
    c[ImGuiCol_PlotHistogram] = accent;
    c[ImGuiCol_TextSelectedBg] = ImVec4(accent.x, accent.y, accent.z, 0.35f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.45f);
    // Kept before scaling, because ScaleAllSizes changes the sizes in place and rounds them down.
    // set_scale() and UiScaled start from this copy, so repeated changes do not compound.
    _base_style = s;
    s.ScaleAllSizes(_scale);
}

// Rescales the theme from the unscaled copy; a non-finite scale becomes 1. No fonts are baked
// again, the default is just picked anew from the ladder: scale 2 asks for 32 and gets the 34
// entry.
void Ui::set_scale(float k) {
    k = std::isfinite(k) ? std::clamp(k, 0.25f, 8.0f) : 1.0f;
    if (k == _scale) return;
    ContextScope cs(_ctx);
    _scale = k;
    ImGuiStyle& s = ImGui::GetStyle();
    s = _base_style;
    s.ScaleAllSizes(_scale);
    ImGui::GetIO().FontDefault = font(UiFont::Regular, 16.0f * _scale);
}

Vec2 Ui::display_size() const {
    const ImGuiIO& io = _ctx->IO;
    return Vec2(io.DisplaySize.x, io.DisplaySize.y);
}

// Filters an event, then hands it to the SDL backend, or writes pointer and text straight into the
// IO when headless. The swallow flag is used up by the first text event, however late that comes.
// Mouse events are dropped while the mouse is disabled.
void Ui::process_event(const SDL_Event& ev) {
    ContextScope cs(_ctx);
    ImGuiIO& io = ImGui::GetIO();
    const bool mouse = ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP ||
                       ev.type == SDL_MOUSEWHEEL;
    if (ev.type == SDL_TEXTINPUT && _swallow_text) {
        _swallow_text = false;
        return;
    }
    if (mouse && !_mouse_enabled) return;
    if (_attached) {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        return;
    }
    // Without a window: the pointer and text, enough to drive screens in tests.
    switch (ev.type) {
    case SDL_MOUSEMOTION: io.MousePos = ImVec2(float(ev.motion.x), float(ev.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        io.MousePos = ImVec2(float(ev.button.x), float(ev.button.y));
        // Bounds the index into the table; extra buttons still move the pointer but press nothing.
        if (ev.button.button >= 1 && ev.button.button <= 3) {
            static const int order[] = {0, 0, 2, 1};  // SDL left, middle, right -> ImGui 0, 2, 1
            io.MouseDown[order[ev.button.button]] = ev.type == SDL_MOUSEBUTTONDOWN;
        }
        break;
    // Adds rather than assigns, so several wheel events between two frames count together: two
    // steps of 1 give 2.
    case SDL_MOUSEWHEEL: io.MouseWheel += float(ev.wheel.y); break;
    case SDL_TEXTINPUT: io.AddInputCharactersUTF8(ev.text.text); break;
    default: break;
    }
}

bool Ui::wants_mouse() const { return _mouse_enabled && _ctx->IO.WantCaptureMouse; }
bool Ui::wants_keyboard() const { return _ctx->IO.WantCaptureKeyboard; }
bool Ui::wants_text() const { return _ctx->IO.WantTextInput; }

// The callback returns true for events a screen wants. It holds a raw this, and frame() reads
// _input, so the Ui and the map must both stay alive while they are connected.
void Ui::connect_input(InputMap& input) {
    _input = &input;
    input.set_capture([this](const InputEvent& e) {
        switch (e.type) {
        case InputEvent::Type::Key: return wants_keyboard();
        case InputEvent::Type::Text: return wants_text();
        case InputEvent::Type::MouseButton:
        case InputEvent::Type::MouseMotion:
        case InputEvent::Type::Wheel: return wants_mouse();
        default: return false;  // touch goes to the touch controls ahead of every screen
        }
    });
}

// NoMouse makes ImGui ignore the pointer, and NoMouseCursorChange keeps the backend from changing
// the system cursor. Once an InputMap is connected, frame() sets this from the mouse mode each
// time, overriding a manual call.
void Ui::set_mouse_enabled(bool on) {
    _mouse_enabled = on;
    ImGuiIO& io = _ctx->IO;
    if (on)
        io.ConfigFlags &= ~(ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange);
    else
        io.ConfigFlags |= ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange;
}

// Stores the owner's instance id, not its pointer, so that frame() can tell when the node has been
// freed; 0 means no owner. The stable sort keeps layers of equal number in the order they were
// added. Ids count up and are not reused.
int Ui::add_layer(int layer, DrawFn draw, const Node* owner) {
    int id = _next_layer++;
    _layers.push_back({id, layer, owner ? owner->instance_id() : 0, std::move(draw)});
    std::stable_sort(_layers.begin(), _layers.end(), [](const Layer& a, const Layer& b) { return a.layer < b.layer; });
    hook_layer(layer);
    return id;
}

// An unknown id is ignored. The window hook for that number stays and finds no lists to draw.
void Ui::remove_layer(int id) {
    std::erase_if(_layers, [id](const Layer& l) { return l.id == id; });
}

// As with ImGui::Begin, the caller must call ImGui::End whatever this returns.
bool Ui::begin_window(const char* name, ImGuiWindowFlags flags, bool* open) {
    bool shown = ImGui::Begin(name, open, flags | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
    // Layers run in rising order, so bringing each window forward as it is drawn stacks
    // them by layer, whatever ImGui's focus did.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    return shown;
}

// Leaves the window open for the caller to end. Padding and border are read inside Begin, so the
// two style values can be popped straight after and do not reach the contents.
ImDrawList* Ui::begin_overlay(const char* name) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    begin_window(name, OVERLAY_FLAGS);
    ImGui::PopStyleVar(2);
    return ImGui::GetWindowDrawList();
}

// The order matters: backends set size and input, the mouse flags follow, and NewFrame reads them
// all. Layers run between NewFrame and Render, from a copy of the list, so a layer added during
// drawing first appears next frame and one removed by an earlier layer still draws this once.
void Ui::frame(double delta) {
    ContextScope cs(_ctx);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui requires a positive time step, so a zero or negative delta is raised to 0.0001 s.
    io.DeltaTime = float(std::max(delta, 1e-4));
    if (_attached) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    } else {
        io.DisplaySize = ImVec2(_options.display.x, _options.display.y);
    }
    if (_input) set_mouse_enabled(_input->mouse_mode() == InputMap::MouseMode::Visible);
    ImGui::NewFrame();
    std::erase_if(_layers, [](const Layer& l) { return l.owner && !Node::from_instance_id(l.owner); });
    auto layers = _layers;  // a layer may add or remove layers while it draws
    // Which layer each window's draw list belongs to: the layer that began it this frame.
    std::vector<std::pair<const ImDrawList*, int>> owners;
    ImGuiContext& g = *_ctx;
    // Called after each layer to give it the active windows not yet claimed. With layers 5 and 30,
    // the lists present after 5 runs get 5, and just the new ones get 30. A window both layers
    // write to stays with the first.
    auto claim = [&](int layer) {
        for (ImGuiWindow* w : g.Windows) {
            if (!w->Active || !w->DrawList) continue;
            if (std::none_of(owners.begin(), owners.end(), [&](auto& o) { return o.first == w->DrawList; }))
                owners.emplace_back(w->DrawList, layer);
        }
    };
    claim(INT_MIN);  // ImGui's own implicit window
    for (auto& l : layers) {
        // Checked again because a layer drawn earlier in this loop may have freed this one's
        // owner.
        if (l.owner && !Node::from_instance_id(l.owner)) continue;
        if (l.draw) l.draw();
        claim(l.layer);
    }
    ImGui::Render();
    _list_layers = std::move(owners);
    // With a game window nothing is drawn here; its hooks call draw_layer() for each number
    // instead.
    if (_attached && !_game_window) render_lists(layer_lists(INT_MAX));
}

// Filters the last draw data by the owners that frame() recorded, keeping ImGui's back-to-front
// order. Before the first render the result is empty. The pointers belong to ImGui and go stale at
// the next frame.
std::vector<ImDrawList*> Ui::layer_lists(int layer) const {
    std::vector<ImDrawList*> out;
    ImDrawData* d = draw_data();
    if (!d || !d->Valid) return out;
    for (int i = 0; i < d->CmdListsCount; ++i) {
        ImDrawList* dl = d->CmdLists[i];
        int owner = INT_MAX;  // drawn by nobody's layer: on top
        for (auto& [list, l] : _list_layers)
            if (list == dl) owner = l;
        // INT_MAX asks for every list.
        if (layer == INT_MAX || owner == layer) out.push_back(dl);
    }
    return out;
}

// Draws a subset through a shallow copy of the draw data. Display position, size and framebuffer
// scale carry over, while the list array and the totals are replaced to match the subset. The
// vertex buffers are shared, not copied.
void Ui::render_lists(const std::vector<ImDrawList*>& lists) {
    ImDrawData* full = ImGui::GetDrawData();
    if (!_attached || !full || !full->Valid || lists.empty()) return;
    ImDrawData sub = *full;
    std::vector<ImDrawList*> copy = lists;
    sub.CmdLists = copy.data();
    sub.CmdListsCount = int(copy.size());
    sub.TotalVtxCount = sub.TotalIdxCount = 0;
    for (auto* dl : copy) {
        sub.TotalVtxCount += dl->VtxBuffer.Size;
        sub.TotalIdxCount += dl->IdxBuffer.Size;
    }
    ImGui_ImplOpenGL3_RenderDrawData(&sub);
}

void Ui::draw_layer(int layer) {
    ContextScope cs(_ctx);
    render_lists(layer_lists(layer));
}

ImDrawData* Ui::draw_data() const {
    ContextScope cs(_ctx);
    return ImGui::GetDrawData();
}

// Pushes onto the current ImGui context, so it belongs inside a layer's draw function. Values come
// from the unscaled theme, so k replaces the screen scale instead of multiplying it: at 1.5,
// padding 14 x 12 becomes 21 x 18 and a 16 px font 24. Build it before begin_window(), because
// Begin reads padding and rounding. A k that is not finite and positive counts as 1.
UiScaled::UiScaled(const Ui& ui, float k, float base_px, UiFont face) {
    if (!std::isfinite(k) || k <= 0) k = 1.0f;
    ImGui::PushFont(ui.font(face, base_px * k));
    const ImGuiStyle& b = ui.base_style();
    auto v2 = [&](ImGuiStyleVar var, ImVec2 v) {
        ImGui::PushStyleVar(var, ImVec2(v.x * k, v.y * k));
        ++_vars;
    };
    auto v1 = [&](ImGuiStyleVar var, float v) {
        ImGui::PushStyleVar(var, v * k);
        ++_vars;
    };
    v2(ImGuiStyleVar_WindowPadding, b.WindowPadding);
    v2(ImGuiStyleVar_FramePadding, b.FramePadding);
    v2(ImGuiStyleVar_ItemSpacing, b.ItemSpacing);
    v2(ImGuiStyleVar_ItemInnerSpacing, b.ItemInnerSpacing);
    v2(ImGuiStyleVar_CellPadding, b.CellPadding);
    v1(ImGuiStyleVar_IndentSpacing, b.IndentSpacing);
    v1(ImGuiStyleVar_ScrollbarSize, b.ScrollbarSize);
    v1(ImGuiStyleVar_GrabMinSize, b.GrabMinSize);
    v1(ImGuiStyleVar_WindowRounding, b.WindowRounding);
    v1(ImGuiStyleVar_ChildRounding, b.ChildRounding);
    v1(ImGuiStyleVar_FrameRounding, b.FrameRounding);
    v1(ImGuiStyleVar_PopupRounding, b.PopupRounding);
    v1(ImGuiStyleVar_GrabRounding, b.GrabRounding);
    v1(ImGuiStyleVar_ScrollbarRounding, b.ScrollbarRounding);
}

// Pops exactly what was pushed, by count. ImGui's stacks are last in, first out, so anything
// pushed during the object's lifetime must be popped before it ends.
UiScaled::~UiScaled() {
    ImGui::PopStyleVar(_vars);
    ImGui::PopFont();
}

}  // namespace eng
