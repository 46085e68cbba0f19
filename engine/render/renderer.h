#pragma once
// The renderer: a service of the scene tree. It culls and sorts what the render worlds hold,
// counts draw calls and primitives per pass, and hands the lists to the GL device; without a
// window (headless) it does the same work with a null device and draws nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/environment.h"
#include "engine/render/resources.h"

namespace eng {

class Node;
class SceneTree;
class Window;
class MeshInstance;
class MultiMeshInstance;
class Camera;
class DirectionalLight;
class OmniLight;
class Decal;
class Particles;
class ScreenOverlay;
class Viewport;
class GLDevice;
class VisualInstance;
struct ViewPlan;

// What one world holds; the main world belongs to the renderer, others to viewports.
class RenderWorld {
public:
    std::vector<MeshInstance*> meshes;
    std::vector<MultiMeshInstance*> multimeshes;
    std::vector<DirectionalLight*> suns;
    std::vector<OmniLight*> lights;  // omni and spot
    std::vector<Decal*> decals;
    std::vector<Particles*> particles;
    std::vector<Camera*> cameras;
    Camera* current_camera = nullptr;
    EnvironmentPtr environment = std::make_shared<Environment>();
    // Where multimeshes' level distances are measured from; none: each view's camera.
    std::optional<Vec3> lod_focus;

    void add(VisualInstance* v, int kind);
    void remove(VisualInstance* v, int kind);
    void add_camera(Camera* c);
    void remove_camera(Camera* c);
    Camera* camera() const;
    DirectionalLight* sun() const;

private:
    template <class T>
    static void drop(std::vector<T*>& list, VisualInstance* v);
};

struct RenderStats {
    int draw_calls = 0;          // the visible pass: geometry, particles and sky
    int64_t primitives = 0;      // triangles of the visible pass
    int shadow_draw_calls = 0;   // every shadow cascade together
    int64_t shadow_primitives = 0;
    int objects = 0;             // instances that passed culling
    int lights = 0;              // omni and spot lights used this frame
    int particles = 0;           // live particles drawn
    double render_ms = 0.0;      // CPU time of the frame's rendering
    void add(const RenderStats& o);
};

class Renderer {
public:
    enum class Upscaler { Bilinear, EdgeAdaptive };

    // No window: the null device (headless).
    explicit Renderer(Window* window = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer of a node's tree, or none.
    static Renderer* of(const Node* node);

    bool headless() const { return _device == nullptr; }
    // At the next frame, builds every lighting case of each scene program drawn so far (see
    // GLDevice::warm_variants), so a first blast's light compiles nothing. For loading screens.
    void warm_programs() { _warm_programs = true; }

    // Whether a tree's pictures are ever seen: it has a renderer with a device. Work done only
    // for the eye (instrument faces, warm-ups) is skipped otherwise.
    static bool draws(const SceneTree* tree);
    Window* window() const { return _window; }
    RenderWorld& world() { return _world; }

    // Global shader parameters: every shader that declares a uniform of this name gets it.
    void set_global(const std::string& name, ShaderValue v);
    const ShaderValue* global(const std::string& name) const;
    const std::unordered_map<std::string, ShaderValue>& globals() const { return _globals; }
    uint64_t globals_version() const { return _globals_version; }

    // The 3D view's resolution against the window (0.25..1) and how it is brought up to size.
    void set_render_scale(float s);
    float render_scale() const { return _scale; }
    void set_upscaler(Upscaler u) { _upscaler = u; }
    Upscaler upscaler() const { return _upscaler; }
    void set_sharpness(float s);  // 0..1, used by the edge-adaptive upscaler
    float sharpness() const { return _sharpness; }
    void set_shadow_size(int px);  // per cascade
    int shadow_size() const { return _shadow_size; }
    void set_max_lights(int n);    // omni and spot lights per frame (nearest first), at most 8
    int max_lights() const { return _max_lights; }
    static constexpr int MAX_LIGHTS = 8;
    static constexpr int MAX_DECALS_PER_DRAW = 4;

    // Draws the off-screen viewports, then the main view into the window (below its overlays).
    // Headless: culls and counts only.
    void draw_frame();
    const RenderStats& stats() const { return _stats; }
    // GL errors met while drawing (0 headless); each kind is logged once.
    int gl_errors() const;
    // Frames drawn over the last whole second.
    double fps() const { return _fps; }

    // Writes the next shown frame (3D view, overlays and screens) to a PNG; done(ok) follows.
    void request_screenshot(const std::string& path, std::function<void(bool)> done = {});
    // Reads the frame being built in the window (after draw_frame, before present).
    Image capture_frame();

    // Shader sources: shaders/<name>.glsl, cached; empty with a warning when missing.
    const std::string& shader_source(const std::string& name);
    // Whether a material blends (its own setting or its shader's render mode), and whether it
    // casts shadows.
    bool blends(const Material& m);
    bool casts_shadow(const Material& m);
    // Whether a material's pixels are cut out of its picture (its own setting or its shader's).
    bool cuts(const Material& m);
    // A shader made in code under a name (tools and tests); it wins over a file.
    void set_shader_source(const std::string& name, std::string text);

    // Kept by viewports and overlays.
    void add_viewport(Viewport* v);
    void remove_viewport(Viewport* v);
    void add_overlay(ScreenOverlay* o);
    void remove_overlay(ScreenOverlay* o);
    Image read_viewport(const Viewport* v);
    // Shader time (wind, film grain, twinkling stars): wall-clock seconds, or with a step
    // above 0 that many seconds per drawn frame, so a picture never depends on how fast the
    // machine drew the frames before it (screenshot tests).
    double time() const { return _time; }
    void set_frame_step(double seconds) { _frame_step = seconds > 0.0 ? seconds : 0.0; }
    uint64_t frame() const { return _frame; }
    // Sees each view's plan before it is drawn (tests: what reaches the device without a window).
    std::function<void(const ViewPlan&)> plan_observer;

private:
    void draw_view(RenderWorld& world, Camera* cam, int w, int h, Viewport* target, bool main, RenderStats& st);
    void hook_overlay(ScreenOverlay* o);

    Window* _window = nullptr;
    std::unique_ptr<GLDevice> _device;
    RenderWorld _world;
    std::unordered_map<std::string, ShaderValue> _globals;
    uint64_t _globals_version = 1;
    float _scale = 1.0f;
    Upscaler _upscaler = Upscaler::Bilinear;
    float _sharpness = 0.7f;
    int _shadow_size = 2048;
    int _max_lights = MAX_LIGHTS;
    RenderStats _stats;
    std::vector<Viewport*> _viewports;
    std::vector<std::pair<ScreenOverlay*, int>> _overlays;  // with the window hook id
    struct Shot {
        std::string path;
        std::function<void(bool)> done;
    };
    std::vector<Shot> _shots;
    int _shot_hook = 0;
    std::unordered_map<std::string, std::string> _shader_cache;
    struct Modes {
        bool blend = false;
        bool shadows = true;
        bool cut = false;  // discards where the picture is clear
    };
    const Modes& modes(const std::string& shader);
    std::unordered_map<std::string, Modes> _modes;
    double _time = 0.0;
    double _frame_step = 0.0;
    bool _warm_programs = false;
    uint64_t _frame = 0;
    uint64_t _last_usec = 0;
    uint64_t _fps_start = 0;
    int _fps_frames = 0;
    double _fps = 0.0;
};

}  // namespace eng
