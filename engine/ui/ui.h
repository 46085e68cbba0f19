#pragma once
// Screens and overlays on Dear ImGui: one context for the game, drawn after the 3D view and
// the renderer's overlays. Screens add layers, drawn every frame in rising layer order (a
// higher layer lies on top). Fonts are DejaVu Sans (regular, bold, mono) with Latin and
// Cyrillic, baked at a ladder of sizes; one theme; a screen scale.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

union SDL_Event;
struct SDL_Window;

namespace eng {

class InputMap;
class Node;
class SceneTree;
class Texture;
class Viewport;
class Window;

enum class UiFont { Regular, Bold, Mono };

class Ui {
public:
    struct Options {
        float scale = 1.0f;              // screen scale: menu fonts and spacing grow with it
        Vec2 display{1280.0f, 720.0f};   // headless: the size screens lay out in
        std::string font_dir = "/usr/share/fonts/truetype/dejavu";
    };
    using DrawFn = std::function<void()>;

    explicit Ui(Options options);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // Makes a Ui the tree's screen service.
    static Ui* install(SceneTree& tree, Options options);
    static Ui* of(const SceneTree* tree);

    // Binds the SDL window and its current GL context (OpenGL 3.3 core or GLES 3.0).
    // Without it, frames are laid out and recorded but not drawn (headless, tests).
    bool attach(SDL_Window* window, void* gl_context, bool gles = false);
    // The game window: its context, its events, and its overlay hooks. Each layer is drawn
    // at the window overlay order of its number, so the renderer's overlays of a layer (a
    // grey filter at 30, a scope mask at 6) fall between the screens as their layers say.
    bool attach(Window& window);
    void detach();
    bool attached() const { return _attached; }

    // Every SDL event, before the input map sees it.
    void process_event(const SDL_Event& ev);
    // Stops the events a screen wants from reaching the game: installs a first handler in
    // the map, and holds keys and buttons unpressed while a screen has them.
    void connect_input(InputMap& input);
    // With a captured pointer, screens get no mouse at all.
    void set_mouse_enabled(bool on);
    // Drops the next text event: the key that opens a text entry must not type into it.
    void swallow_next_text() { _swallow_text = true; }
    bool wants_mouse() const;
    bool wants_keyboard() const;
    bool wants_text() const;

    // Layers are drawn in rising order, ties in the order added; a layer bound to a node
    // goes when the node is freed.
    int add_layer(int layer, DrawFn draw, const Node* owner = nullptr);
    void remove_layer(int id);
    // Begin for a layer's own window: keeps it at its layer's depth whatever has the focus.
    static bool begin_window(const char* name, ImGuiWindowFlags flags = 0, bool* open = nullptr);
    static constexpr ImGuiWindowFlags OVERLAY_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // A full-screen window that takes no input, for draw-list overlays (HUD, sights).
    static ImDrawList* begin_overlay(const char* name);

    // One frame: lays out every layer, then, bound to an SDL window without a game window,
    // draws them all with GL (context current, default framebuffer bound). Bound to a game
    // window, the window's hooks call it and draw each layer in its place.
    void frame(double delta);
    // Draws the layers of one number from the last frame (the window hooks call this).
    void draw_layer(int layer);
    // The last frame's draw data (valid until the next frame).
    ImDrawData* draw_data() const;
    // The last frame's draw lists of one layer, in drawing order.
    std::vector<ImDrawList*> layer_lists(int layer) const;

    // Fonts: the baked size nearest at or above px (the largest when px is bigger).
    ImFont* font(UiFont face, float px) const;
    ImFont* font() const { return font(UiFont::Regular, 16.0f * _scale); }
    bool fonts_loaded() const { return _fonts_ok; }
    // Whether a font has a glyph for a code point (tests check the Cyrillic block is in).
    static bool has_glyph(const ImFont* f, unsigned codepoint);

    float scale() const { return _scale; }
    void set_scale(float k);
    Vec2 display_size() const;

    // Renderer textures and viewport pictures as ImGui images. A texture the renderer has not
    // uploaded is uploaded here; headless, a placeholder id keeps layouts working.
    struct Image {
        ImTextureID id = nullptr;
        ImVec2 uv0{0, 0}, uv1{1, 1};
    };
    Image image(const std::shared_ptr<Texture>& texture);
    // A viewport's picture the right way up (empty id until it has been drawn).
    Image image(const Viewport& viewport) const;
    static ImTextureID texture_id(unsigned gl_texture) { return ImTextureID(intptr_t(gl_texture)); }

    ImGuiContext* context() const { return _ctx; }
    // The theme before the screen scale (layers scale it by their own factor).
    const ImGuiStyle& base_style() const { return _base_style; }

private:
    void build_fonts();
    void apply_theme();
    void hook_layer(int layer);
    void render_lists(const std::vector<ImDrawList*>& lists);
    void release_images();

    struct Layer {
        int id;
        int layer;
        uint64_t owner;
        DrawFn draw;
    };
    struct Baked {
        UiFont face;
        float px;
        ImFont* font;
    };

    Options _options;
    ImGuiContext* _ctx = nullptr;
    ImGuiStyle _base_style;
    float _scale = 1.0f;
    bool _attached = false;
    bool _fonts_ok = false;
    bool _fonts_dirty = false;
    bool _mouse_enabled = true;
    bool _swallow_text = false;
    SDL_Window* _window = nullptr;
    std::vector<Layer> _layers;
    int _next_layer = 1;
    Window* _game_window = nullptr;
    std::vector<int> _window_hooks;  // overlay ids in the game window
    std::vector<int> _hooked_layers;
    int _window_events = 0;
    uint64_t _last_frame_usec = 0;
    InputMap* _input = nullptr;
    std::vector<std::pair<const ImDrawList*, int>> _list_layers;  // last frame
    struct Upload {
        std::weak_ptr<Texture> texture;
        unsigned gl = 0;
        uint64_t version = 0;
    };
    std::vector<Upload> _uploads;
    std::vector<Baked> _fonts;
    std::vector<ImWchar> _ranges, _ranges_big;
};

// Scales a layer by k for its lifetime: font of size base_px x k and every spacing style
// variable x k (the layer's content is sized for the window divided by k).
class UiScaled {
public:
    UiScaled(const Ui& ui, float k, float base_px = 16.0f, UiFont face = UiFont::Regular);
    ~UiScaled();
    UiScaled(const UiScaled&) = delete;
    UiScaled& operator=(const UiScaled&) = delete;

private:
    int _vars = 0;
};

}  // namespace eng
