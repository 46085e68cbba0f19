#include "engine/render/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "engine/render/gl_device.h"
#include "engine/render/instance_cells.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/render_plan.h"
#include "engine/render/shader_source.h"
#include "engine/render/viewport.h"
#include "engine/render/window.h"

namespace eng {

namespace {

// One draw item per surface of a mesh instance; emit decides where it goes.
template <class Emit>
void mesh_items(const MeshInstance* mi, const Mat4& model, const Material* fallback, Emit&& emit) {
    for (size_t s = 0; s < mi->mesh->surface_count(); ++s) {
        const auto& surf = mi->mesh->surface(s);
        if (surf.arrays.positions.empty()) continue;
        DrawItem it;
        it.surface = &surf;
        MaterialPtr m = mi->active_material(s);
        if (m && m->invisible) continue;
        it.material = m ? m.get() : fallback;
        it.model = model;
        it.skin = mi->bone_matrices().empty() ? nullptr : mi;
        it.custom = mi->instance_custom;
        emit(std::move(it));
    }
}

// The same for a multimesh: each surface drawn once for all its instances.
template <class Emit>
void multimesh_items(const MultiMeshInstance* mm, const Mat4& model, int instances, const Material* fallback, Emit&& emit) {
    const Mesh& mesh = *mm->multimesh->mesh;
    for (size_t s = 0; s < mesh.surface_count(); ++s) {
        const auto& surf = mesh.surface(s);
        if (surf.arrays.positions.empty()) continue;
        DrawItem it;
        it.surface = &surf;
        it.material = mm->material_override ? mm->material_override.get()
                      : surf.material       ? surf.material.get()
                                            : fallback;
        if (it.material->invisible) continue;
        it.model = model;
        it.multimesh = mm->multimesh.get();
        it.instances = instances;
        emit(std::move(it));
    }
}

// Few state changes: by shader, material, then surface.
bool state_order(const DrawItem& a, const DrawItem& b) {
    if (a.material->shader_name != b.material->shader_name) return a.material->shader_name < b.material->shader_name;
    if (a.material->id() != b.material->id()) return a.material->id() < b.material->id();
    if (a.shading != b.shading) return a.shading < b.shading;
    if (a.surface != b.surface) return a.surface < b.surface;
    // Equal ones that can join next to each other.
    if ((a.skin != nullptr) != (b.skin != nullptr)) return a.skin == nullptr;
    return a.decal_count < b.decal_count;
}

struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        // Rows of the matrix (glm is column-major).
        auto row = [&](int r) { return Vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
        Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        planes[0] = r3 + r0;
        planes[1] = r3 - r0;
        planes[2] = r3 + r1;
        planes[3] = r3 - r1;
        planes[4] = r3 + r2;
        planes[5] = r3 - r2;
        for (auto& p : planes) {
            float l = glm::length(Vec3(p));
            if (l > 0) p /= l;
        }
    }
    bool visible(const Aabb& b) const {
        if (!b.valid) return false;
        for (auto& p : planes) {
            Vec3 v(p.x >= 0 ? b.max.x : b.min.x, p.y >= 0 ? b.max.y : b.min.y, p.z >= 0 ? b.max.z : b.min.z);
            if (glm::dot(Vec3(p), v) + p.w < 0) return false;
        }
        return true;
    }
};

Vec3 to_linear(const Color& c) {
    auto f = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return Vec3(f(c.x), f(c.y), f(c.z));
}

bool in_range(const VisualInstance* v, float dist) {
    if (dist < v->visibility_begin) return false;
    return v->visibility_end <= 0.0f || dist <= v->visibility_end;
}

float aabb_distance(const Aabb& b, const Vec3& p) {
    Vec3 q = glm::clamp(p, b.min, b.max);
    return glm::length(q - p);
}

// Whether any of a box lies within a multimesh's level distances across the ground from focus.
bool in_lod(const MultiMeshInstance* mm, const Aabb& b, const Vec3& focus) {
    if (!(mm->lod_end > 0.0f) && !(mm->lod_begin > 0.0f)) return true;
    const float nx = std::max({b.min.x - focus.x, 0.0f, focus.x - b.max.x});
    const float nz = std::max({b.min.z - focus.z, 0.0f, focus.z - b.max.z});
    if (mm->lod_end > 0.0f && nx * nx + nz * nz > mm->lod_end * mm->lod_end) return false;
    const float fx = std::max(std::fabs(b.min.x - focus.x), std::fabs(b.max.x - focus.x));
    const float fz = std::max(std::fabs(b.min.z - focus.z), std::fabs(b.max.z - focus.z));
    return !(fx * fx + fz * fz < mm->lod_begin * mm->lod_begin);
}

// Runs of equal surfaces with equal materials (already adjacent after sorting) become one
// instanced draw: plain mesh instances, skinned ones (each instance finds its own pose in the
// view's bone texture), and small instanced meshes under the same transform (streamed cells
// of one level), whose instance lists are joined. Large instance lists keep their own buffers,
// so a frame copies little.
constexpr int MERGE_MAX_INSTANCES = 2048;
void batch_runs(std::vector<DrawItem>& items, std::vector<InstanceBatch>& batches) {
    // Gathered cells of a multimesh join like the multimesh would.
    auto gathered = [&](const DrawItem& d) {
        return d.cells && d.batch >= 0 && batches[size_t(d.batch)].stride == 12;
    };
    auto batchable = [&](const DrawItem& d) {
        // A plain or skinned mesh instance carries its decals along in its instance row.
        if (!d.multimesh && d.batch < 0) return true;
        if (d.decal_count != 0) return false;
        if (d.batch >= 0) return gathered(d) && d.instances <= MERGE_MAX_INSTANCES;
        return !d.multimesh->use_colors() && !d.multimesh->use_custom() && d.instances <= MERGE_MAX_INSTANCES;
    };
    auto instanced = [](const DrawItem& d) { return d.multimesh != nullptr || d.cells; };
    auto joins = [&](const DrawItem& a, const DrawItem& b) {
        if (b.surface != a.surface || b.material != a.material || instanced(a) != instanced(b)) return false;
        if (a.shading != b.shading) return false;
        if ((a.skin != nullptr) != (b.skin != nullptr)) return false;
        return !instanced(a) || a.model == b.model;
    };
    std::vector<DrawItem> out;
    out.reserve(items.size());
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        if (batchable(items[i]))
            while (j < items.size() && batchable(items[j]) && joins(items[i], items[j])) ++j;
        if (j - i >= 2) {
            const bool skinned = items[i].skin != nullptr;
            bool decals = false, custom = false;
            for (size_t k = i; k < j; ++k) {
                decals = decals || items[k].decal_count > 0;
                custom = custom || items[k].custom != Vec4(0.0f);
            }
            std::vector<float> buf;
            int count = 0, stride = 12;
            uint64_t key = 0;
            if (instanced(items[i])) {
                key = 1;
                for (size_t k = i; k < j; ++k) {
                    count += items[k].instances;
                    const uint64_t part = items[k].cells ? batches[size_t(items[k].batch)].key : items[k].multimesh->version();
                    key = part && key ? mix_key(mix_key(key, part), uint64_t(items[k].instances)) : 0;
                }
                buf.reserve(size_t(count) * 12);
                for (size_t k = i; k < j; ++k) {
                    const std::vector<float>& src =
                        items[k].cells ? batches[size_t(items[k].batch)].data : items[k].multimesh->buffer();
                    const size_t n = std::min(src.size(), size_t(items[k].instances) * 12);
                    buf.insert(buf.end(), src.begin(), src.begin() + long(n));
                }
                count = int(buf.size() / 12);
            } else {
                stride = 12 + (custom ? 4 : 0) + (skinned ? 1 : 0) + (decals ? 4 : 0);
                buf.reserve((j - i) * size_t(stride));
                for (size_t k = i; k < j; ++k) {
                    const Mat4& m = items[k].model;
                    for (int r = 0; r < 3; ++r) buf.insert(buf.end(), {m[0][r], m[1][r], m[2][r], m[3][r]});
                    const Vec4& c = items[k].custom;
                    if (custom) buf.insert(buf.end(), {c.x, c.y, c.z, c.w});
                    if (skinned) buf.push_back(float(items[k].bone_base));
                    if (decals)
                        for (int d = 0; d < 4; ++d)
                            buf.push_back(d < items[k].decal_count ? float(items[k].decals[d]) : -1.0f);
                }
                count = int(j - i);
            }
            DrawItem b = items[i];
            if (!instanced(b)) b.model = Mat4(1.0f);
            b.multimesh = nullptr;
            b.cells = false;
            b.instances = count;
            b.batch = int(batches.size());
            b.decal_count = 0;
            b.custom = Vec4(0.0f);
            batches.push_back({std::move(buf), stride, false, custom, skinned, decals, key});
            out.push_back(b);
        } else {
            for (size_t k = i; k < j; ++k) out.push_back(items[k]);
        }
        i = j;
    }
    items.swap(out);
}

}  // namespace

void RenderStats::add(const RenderStats& o) {
    draw_calls += o.draw_calls;
    primitives += o.primitives;
    shadow_draw_calls += o.shadow_draw_calls;
    shadow_primitives += o.shadow_primitives;
    objects += o.objects;
    lights += o.lights;
    particles += o.particles;
}

Renderer::Renderer(Window* window) : _window(window && window->is_open() ? window : nullptr) {
    if (_window) {
        _device = std::make_unique<GLDevice>(*this);
        if (!_device->ok()) {
            Log::warn("ОКНО: рисование отключено (шейдеры не собраны)");
            _device.reset();
        } else if (_device->software()) {
            // Software GL fills every shadow texel on the CPU.
            _shadow_size = 1024;
        }
    }
    if (_window)
        // Last of all overlays: the picture as shown, screens included.
        _shot_hook = _window->add_overlay(INT_MAX, [this] {
            if (_shots.empty()) return;
            auto shots = std::move(_shots);
            _shots.clear();
            Image img = capture_frame();
            for (auto& s : shots) {
                bool ok = !img.empty() && img.save_png(s.path);
                if (s.done) s.done(ok);
            }
        });
}

Renderer::~Renderer() {
    if (_window) {
        _window->remove_overlay(_shot_hook);
        for (auto& o : _overlays) _window->remove_overlay(o.second);
    }
    _device.reset();
}

Renderer* Renderer::of(const Node* node) {
    if (!node || !node->tree()) return nullptr;
    return node->tree()->service<Renderer>();
}

bool Renderer::draws(const SceneTree* tree) {
    const Renderer* r = tree ? tree->service<Renderer>() : nullptr;
    return r && !r->headless();
}

void Renderer::set_global(const std::string& name, ShaderValue v) {
    _globals[name] = std::move(v);
    ++_globals_version;
}

const ShaderValue* Renderer::global(const std::string& name) const {
    auto it = _globals.find(name);
    return it == _globals.end() ? nullptr : &it->second;
}

void Renderer::set_render_scale(float s) {
    if (!std::isfinite(s)) return;
    _scale = std::clamp(s, 0.25f, 1.0f);
}

void Renderer::set_sharpness(float s) {
    if (std::isfinite(s)) _sharpness = std::clamp(s, 0.0f, 1.0f);
}

void Renderer::set_shadow_size(int px) { _shadow_size = std::clamp(px, 256, 8192); }

void Renderer::set_max_lights(int n) { _max_lights = std::clamp(n, 0, MAX_LIGHTS); }

const std::string& Renderer::shader_source(const std::string& name) {
    auto it = _shader_cache.find(name);
    if (it != _shader_cache.end()) return it->second;
    std::string text;
    if (Paths::is_plain_name(name) || name.rfind("engine/", 0) == 0) {
        // Engine stage files carry their own extension (scene.vert); materials are .glsl.
        bool has_ext = name.find('.', name.rfind('/') + 1) != std::string::npos;
        std::string path = Paths::resource("shaders/" + name + (has_ext ? "" : ".glsl"));
        if (!path.empty())
            if (auto t = Files::read_text(path)) text = *t;
    }
    if (text.empty()) Log::warn("нет шейдера " + name);
    return _shader_cache.emplace(name, std::move(text)).first->second;
}

const Renderer::Modes& Renderer::modes(const std::string& shader) {
    auto it = _modes.find(shader);
    if (it != _modes.end()) return it->second;
    Modes m;
    if (!shader.empty()) {
        ShaderFile f = parse_shader_file(shader_source(shader), [this](const std::string& n) { return shader_source(n); });
        m.blend = f.blend != ShaderFile::Blend::Opaque;
        m.shadows = f.cast_shadows;
        m.cut = f.alpha_cut;
    }
    return _modes.emplace(shader, m).first->second;
}

bool Renderer::blends(const Material& m) { return m.is_transparent() || modes(m.shader_name).blend; }

bool Renderer::cuts(const Material& m) {
    return m.transparency == Material::Transparency::AlphaCut || modes(m.shader_name).cut;
}

bool Renderer::casts_shadow(const Material& m) {
    const Modes& md = modes(m.shader_name);
    return !blends(m) && md.shadows;
}

void Renderer::set_shader_source(const std::string& name, std::string text) {
    _shader_cache[name] = std::move(text);
    _modes.clear();
    if (_device) _device->forget_programs();
}

void Renderer::add_viewport(Viewport* v) { _viewports.push_back(v); }

void Renderer::remove_viewport(Viewport* v) {
    std::erase(_viewports, v);
    if (_device) _device->release_viewport(v);
}

void Renderer::add_overlay(ScreenOverlay* o) {
    int id = 0;
    if (_window && _device)
        id = _window->add_overlay(o->layer, [this, o] {
            if (o->visible && _device) _device->draw_overlay(*o);
        });
    _overlays.emplace_back(o, id);
}

void Renderer::remove_overlay(ScreenOverlay* o) {
    for (auto& e : _overlays)
        if (e.first == o && _window) _window->remove_overlay(e.second);
    std::erase_if(_overlays, [o](auto& e) { return e.first == o; });
}

Image Renderer::read_viewport(const Viewport* v) { return _device ? _device->read_viewport(v) : Image(); }

void Renderer::request_screenshot(const std::string& path, std::function<void(bool)> done) {
    if (!_device) {
        Log::warn("ОКНО: снимок невозможен без окна: " + path);
        if (done) done(false);
        return;
    }
    _shots.push_back({path, std::move(done)});
}

int Renderer::gl_errors() const { return _device ? _device->error_count() : 0; }

Image Renderer::capture_frame() { return _device ? _device->capture_window() : Image(); }

void Renderer::draw_frame() {
    uint64_t t0 = Clock::ticks_usec();
    if (_frame_step > 0.0)
        _time += _frame_step;
    else if (_last_usec)
        _time += double(t0 - _last_usec) / 1e6;
    _last_usec = t0;
    ++_frame;
    if (!_fps_start) _fps_start = t0;
    ++_fps_frames;
    if (t0 - _fps_start >= 1000000) {
        _fps = double(_fps_frames) * 1e6 / double(t0 - _fps_start);
        _fps_frames = 0;
        _fps_start = t0;
    }
    RenderStats st;
    if (_device) _device->begin_frame();
    if (_warm_programs && _device) {
        const uint64_t w0 = Clock::ticks_usec();
        const int built = _device->warm_variants();
        Log::info(strfmt("шейдеры прогреты: %d вариантов за %d мс", {built, int64_t((Clock::ticks_usec() - w0) / 1000)}));
    }
    _warm_programs = false;
    for (auto* v : std::vector<Viewport*>(_viewports)) {
        if (v->update == Viewport::Update::Disabled) continue;
        if (v->update == Viewport::Update::Once && v->drawn_frames() > 0) continue;
        Camera* cam = v->camera();
        if (!cam) continue;
        RenderWorld& w = v->has_own_world() ? *v->own_world() : _world;
        draw_view(w, cam, v->width(), v->height(), v, false, st);
        v->mark_drawn();
    }
    int w = 0, h = 0;
    if (_window) {
        w = _window->pixel_width();
        h = _window->pixel_height();
    } else {
        w = 1280;
        h = 720;
    }
    if (Camera* cam = _world.camera()) {
        draw_view(_world, cam, w, h, nullptr, true, st);
    } else if (_device) {
        _device->clear_window(w, h);
    }
    st.render_ms = double(Clock::ticks_usec() - t0) / 1000.0;
    _stats = st;
}

namespace {

// The given cells of a multimesh, one after another, as one batch.
InstanceBatch cells_batch(const MultiMesh& mm, const InstanceCells& cells, const std::vector<const InstanceCells::Cell*>& keep,
                          int& count) {
    InstanceBatch b;
    b.stride = cells.stride;
    b.colors = mm.use_colors();
    b.custom = mm.use_custom();
    b.key = mix_key(mm.version(), uint64_t(mm.drawn_count()));
    count = 0;
    for (auto* c : keep) {
        count += c->count;
        b.key = mix_key(b.key, uint64_t(c - cells.cells.data()));
    }
    b.data.reserve(size_t(count) * size_t(b.stride));
    for (auto* c : keep) {
        auto from = cells.data.begin() + long(size_t(c->first) * size_t(b.stride));
        b.data.insert(b.data.end(), from, from + long(size_t(c->count) * size_t(b.stride)));
    }
    return b;
}

// One draw of a multimesh's seen cells: its batch (-1: the multimesh as it is), its instances,
// their bounds, and whether they all lie apart (see gather_cells).
struct CellsDraw {
    int batch = -1;
    int count = 0;
    Aabb box;
    bool apart = false;
};

// The cells of a large multimesh that pass the test, gathered into batches of their own: those
// that lie apart (past the shadows, say) in one, the rest in another, so each draws with what
// it needs. None when no cell passes; a batch of -1 when all the cells of one kind pass.
template <class Test, class Apart>
std::vector<CellsDraw> gather_cells(const MultiMeshInstance* mm, Test&& test, Apart&& apart,
                                    std::vector<InstanceBatch>& batches, int whole) {
    const InstanceCells* cells = InstanceCells::of(*mm->multimesh);
    if (!cells) {
        const Aabb box = mm->world_aabb();
        return {CellsDraw{-1, whole, box, apart(box)}};
    }
    const Transform g = mm->global_transform();
    std::vector<const InstanceCells::Cell*> keep[2];
    Aabb boxes[2];
    for (const auto& c : cells->cells) {
        const Aabb b = c.box.transformed(g);
        if (!test(b)) continue;
        const int k = apart(b) ? 1 : 0;
        keep[k].push_back(&c);
        boxes[k].merge(b);
    }
    std::vector<CellsDraw> out;
    for (int k = 0; k < 2; ++k) {
        if (keep[k].empty()) continue;
        CellsDraw d{-1, whole, boxes[k], k == 1};
        if (keep[k].size() != cells->cells.size()) {
            batches.push_back(cells_batch(*mm->multimesh, *cells, keep[k], d.count));
            d.batch = int(batches.size()) - 1;
        }
        out.push_back(d);
    }
    return out;
}

// Where each sun shadow cascade ends along the view; returns how many there are.
int cascade_ends(const ShadowSettings& ss, float near, float far, float (&ends)[4]) {
    const int n = ss.cascades >= 4 ? 4 : (ss.cascades >= 2 ? 2 : 1);
    const float range = std::min(ss.range, far);
    float prev = near;
    for (int c = 0; c < n; ++c) {
        const float far_d = c == n - 1 ? range : range * ss.splits[std::min(c, 2)];
        ends[c] = prev = std::max(far_d, prev + 0.01f);
    }
    return n;
}

// A caster that spans fewer texels than this throws no shadow a cascade can show.
constexpr float MIN_CASTER_TEXELS = 2.0f;
// Nor does a thing whose bounds span less than a pixel of the view show in it.
constexpr float MIN_VISIBLE_PIXELS = 1.0f;

// Where a cascade's shadows can fall: the slice of the view whose pixels read it. A caster's
// shadow is its box swept along the light; a caster darkens none of those pixels when the
// sweep stays outside one of the slice's faces, when its box seen along the light misses the
// slice's outline, or when it lies past every point of the slice.
struct ShadowReach {
    Mat4 lview{1.0f};
    Vec3 ldir{0.0f};         // the way light travels
    Vec4 planes[6];          // the slice's faces, normals inward
    std::vector<Vec2> hull;  // the slice in light space, counter-clockwise
    float lowest = 0.0f;     // light-space z of the slice's point farthest along the light
    float pad = 0.0f;        // metres: the sampling offsets and filter taps

    // slice: its corners by depth (near four first), then side (-x first), then height (-y first).
    ShadowReach(const Mat4& light_view, const Vec3& light_dir, const Vec3 (&slice)[8], float margin)
        : lview(light_view), ldir(light_dir), pad(margin) {
        Vec3 mid(0.0f);
        for (const Vec3& p : slice) mid += p / 8.0f;
        const int faces[6][3] = {{0, 1, 2}, {4, 5, 6}, {0, 1, 4}, {2, 3, 6}, {0, 2, 4}, {1, 3, 5}};
        for (int f = 0; f < 6; ++f) {
            const Vec3 &a = slice[faces[f][0]], &b = slice[faces[f][1]], &c = slice[faces[f][2]];
            Vec3 n = glm::cross(b - a, c - a);
            float l = glm::length(n);
            if (!(l > 1e-12f)) {
                planes[f] = Vec4(0, 0, 0, 1);  // degenerate: cuts nothing
                continue;
            }
            n /= l;
            if (glm::dot(n, mid - a) < 0.0f) n = -n;
            planes[f] = Vec4(n, -glm::dot(n, a));
        }
        std::vector<Vec2> pts;
        lowest = std::numeric_limits<float>::max();
        for (const Vec3& p : slice) {
            Vec3 q = Vec3(lview * Vec4(p, 1.0f));
            pts.emplace_back(q.x, q.y);
            lowest = std::min(lowest, q.z);
        }
        // Monotone chain.
        std::sort(pts.begin(), pts.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        auto cross = [](const Vec2& o, const Vec2& a, const Vec2& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        std::vector<Vec2> h(pts.size() * 2);
        size_t k = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0.0f) --k;
            h[k++] = pts[i];
        }
        for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0.0f) --k;
            h[k++] = pts[i];
        }
        h.resize(k > 1 ? k - 1 : k);
        hull = std::move(h);
    }

    bool reaches(const Aabb& b) const {
        if (!b.valid) return false;
        for (const Vec4& p : planes) {
            // The sweep leaves a face behind for good when the light runs away from the slice's side.
            if (glm::dot(Vec3(p), ldir) > 0.0f) continue;
            Vec3 v(p.x >= 0 ? b.max.x : b.min.x, p.y >= 0 ? b.max.y : b.min.y, p.z >= 0 ? b.max.z : b.min.z);
            if (glm::dot(Vec3(p), v) + p.w < -pad) return false;
        }
        if (hull.size() < 3) return true;  // a degenerate slice: keep everything
        Vec2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        float top = -std::numeric_limits<float>::max();
        for (int c = 0; c < 8; ++c) {
            Vec3 p((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z);
            Vec3 q = Vec3(lview * Vec4(p, 1.0f));
            lo = glm::min(lo, Vec2(q));
            hi = glm::max(hi, Vec2(q));
            top = std::max(top, q.z);
        }
        if (top < lowest - pad) return false;  // beyond every receiver along the light
        lo -= Vec2(pad);
        hi += Vec2(pad);
        Vec2 hlo = hull[0], hhi = hull[0];
        for (const Vec2& p : hull) {
            hlo = glm::min(hlo, p);
            hhi = glm::max(hhi, p);
        }
        if (hi.x < hlo.x || lo.x > hhi.x || hi.y < hlo.y || lo.y > hhi.y) return false;
        // The hull's own edges as separating axes (outward normals of a counter-clockwise outline).
        for (size_t i = 0; i < hull.size(); ++i) {
            const Vec2& a = hull[i];
            const Vec2& e = hull[(i + 1) % hull.size()];
            Vec2 n(e.y - a.y, a.x - e.x);
            float edge = glm::dot(n, a);
            float nearest = std::min({glm::dot(n, lo), glm::dot(n, hi), glm::dot(n, Vec2(lo.x, hi.y)),
                                      glm::dot(n, Vec2(hi.x, lo.y))});
            if (nearest > edge) return false;
        }
        return true;
    }
};

const Material& default_material() {
    static const Material m;
    return m;
}

// Whether a material's shadow is its bare shape (see Material::shape_shadow).
bool bare_shadow(const Material& m) {
    return m.transparency != Material::Transparency::AlphaCut && m.billboard == Material::Billboard::Off &&
           (m.shader_name.empty() || m.shape_shadow);
}

// Stand-ins for the joined shapes' shadows, one per cull mode.
const Material& shape_material(Material::Cull cull) {
    static const Material mats[3] = {[] {
                                         Material m;
                                         m.cull = Material::Cull::Back;
                                         return m;
                                     }(),
                                     [] {
                                         Material m;
                                         m.cull = Material::Cull::Front;
                                         return m;
                                     }(),
                                     [] {
                                         Material m;
                                         m.cull = Material::Cull::None;
                                         return m;
                                     }()};
    return mats[int(cull)];
}

// One mesh's shadow items, one per surface: those whose shadow is their bare shape become one
// item for each cull mode and skinning (the mesh's joined surface under a stand-in material),
// so a mesh of many materials casts its shadow in a call or two.
void join_shapes(const Mesh& mesh, std::vector<DrawItem>& items) {
    if (items.size() < 2) return;
    uint64_t masks[6] = {0, 0, 0, 0, 0, 0};
    int counts[6] = {0, 0, 0, 0, 0, 0}, first[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<int> group(items.size(), -1);
    const size_t n = std::min<size_t>(mesh.surface_count(), 64);
    for (size_t k = 0; k < items.size(); ++k) {
        const DrawItem& it = items[k];
        if (!it.material || !bare_shadow(*it.material)) continue;
        size_t s = 0;
        while (s < n && &mesh.surface(s) != it.surface) ++s;
        if (s == n) continue;
        const bool skinned = !it.surface->arrays.joints.empty();
        const int g = int(it.material->cull) * 2 + (skinned ? 1 : 0);
        masks[g] |= uint64_t(1) << s;
        if (counts[g]++ == 0) first[g] = int(k);
        group[k] = g;
    }
    std::vector<DrawItem> out;
    out.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        const int g = group[k];
        if (g < 0 || counts[g] < 2) {
            out.push_back(std::move(items[k]));
        } else if (first[g] == int(k)) {
            DrawItem it = std::move(items[k]);
            it.surface = &mesh.shape_surface(masks[g]);
            it.material = &shape_material(Material::Cull(g / 2));
            out.push_back(std::move(it));
        }
    }
    items.swap(out);
}

// Builds one view's plan: what is seen, in what order, lit by what, and each shadow cascade's
// casters. Drawing it is the device's job.
struct Planner {
    Renderer& r;
    RenderWorld& world;
    ViewPlan& plan;
    RenderStats& st;
    Frustum frustum;
    uint32_t mask;
    Vec3 cam_fwd;
    Vec3 lod_focus;
    float px_per_m = 0.0f;  // pixels of the 3D view a metre spans one metre away (0: no limit)
    float shadow_reach = 0.0f;  // view depth where the last shadow cascade ends
    std::vector<Aabb> decal_boxes;
    std::unordered_map<const MeshInstance*, int> bone_bases;

    // A skinned draw's matrices, written once per view however many passes draw it.
    void place_bones(DrawItem& it) {
        if (!it.skin) return;
        auto [at, fresh] = bone_bases.try_emplace(it.skin, int(plan.bones.size()));
        if (fresh) {
            const auto& b = it.skin->bone_matrices();
            plan.bones.insert(plan.bones.end(), b.begin(), b.end());
        }
        it.bone_base = at->second;
    }

    // Whether one instance of this size (its bounds' diagonal) at this distance spans a pixel
    // of the 3D view.
    bool big_enough(float size, float dist) const {
        return px_per_m <= 0.0f || size <= 0.0f || size * px_per_m >= MIN_VISIBLE_PIXELS * dist;
    }

    void decals() {
        for (auto* d : world.decals) {
            if (!d->is_visible_in_tree() || !d->texture) continue;
            if (!(d->size.x > 0.0f && d->size.y > 0.0f && d->size.z > 0.0f)) continue;  // no box (or NaN)
            Aabb box = d->world_aabb();
            // Past its range a decal has faded out: it neither draws nor keeps its surfaces apart.
            if (!frustum.visible(box) || !in_range(d, aabb_distance(box, plan.cam_pos))) continue;
            Transform g = d->global_transform();
            Transform unit(Mat3(g.basis[0] * d->size.x, g.basis[1] * d->size.y, g.basis[2] * d->size.z), g.origin);
            DecalData dd;
            dd.inv = unit.inverse().to_mat4();
            dd.decal = d;
            dd.up = glm::normalize(g.basis[1]);
            plan.decals.push_back(dd);
            decal_boxes.push_back(box);
        }
    }

    void pick_decals(DrawItem& it, const Aabb& box, uint32_t layers) const {
        if (!it.material || !it.material->receive_decals) return;
        for (size_t i = 0; i < plan.decals.size() && it.decal_count < Renderer::MAX_DECALS_PER_DRAW; ++i)
            if ((plan.decals[i].decal->cull_mask & layers) && decal_boxes[i].intersects(box))
                it.decals[it.decal_count++] = int(i);
    }

    // A multimesh's decals: those whose box meets one of its instances, not just the group's
    // bounds (props spread over an airfield would take every soldier's patches and draw apart).
    std::vector<int> instance_decals(const MultiMeshInstance* mm, const Aabb& box) const {
        std::vector<int> near, hit;
        const Mesh& mesh = *mm->multimesh->mesh;
        bool receives = false;
        for (size_t s = 0; s < mesh.surface_count() && !receives; ++s) {
            const Material* m = mm->material_override ? mm->material_override.get() : mesh.surface(s).material.get();
            receives = !m || m->receive_decals;
        }
        if (!receives) return hit;
        for (size_t i = 0; i < plan.decals.size(); ++i)
            if ((plan.decals[i].decal->cull_mask & mm->layers) && decal_boxes[i].intersects(box)) near.push_back(int(i));
        if (near.empty()) return hit;
        const Transform g = mm->global_transform();
        const MultiMesh& m = *mm->multimesh;
        const Aabb& mb = mesh.aabb();
        std::vector<bool> met(near.size(), false);
        size_t left = near.size();
        auto test = [&](const Aabb& b) {
            for (size_t k = 0; k < near.size(); ++k)
                if (!met[k] && decal_boxes[size_t(near[k])].intersects(b)) {
                    met[k] = true;
                    --left;
                }
        };
        auto instance = [&](const float* row) {
            Transform t(Mat3(Vec3(row[0], row[4], row[8]), Vec3(row[1], row[5], row[9]), Vec3(row[2], row[6], row[10])),
                        Vec3(row[3], row[7], row[11]));
            if (t.basis[0] == Vec3(0) && t.basis[1] == Vec3(0) && t.basis[2] == Vec3(0)) return;  // hidden
            test(mb.transformed(g * t));
        };
        if (const InstanceCells* cells = InstanceCells::of(m)) {
            for (const auto& c : cells->cells) {
                if (left == 0) break;
                const Aabb cb = c.box.transformed(g);
                bool any = false;
                for (size_t k = 0; k < near.size() && !any; ++k) any = !met[k] && decal_boxes[size_t(near[k])].intersects(cb);
                if (!any) continue;
                for (int i = 0; i < c.count && left > 0; ++i)
                    instance(&cells->data[size_t(c.first + i) * size_t(cells->stride)]);
            }
        } else {
            const int n = m.drawn_count();
            for (int i = 0; i < n && left > 0; ++i) instance(&m.buffer()[size_t(i) * size_t(m.stride())]);
        }
        for (size_t k = 0; k < near.size(); ++k)
            if (met[k]) hit.push_back(near[k]);
        return hit;
    }

    // Whether a node's bounds span fewer window pixels than it asks for (by default a pixel
    // of the 3D view: smaller ones would light a pixel now and then, and cost every triangle).
    bool too_small(const VisualInstance* v, const Aabb& box) const {
        if (v->min_screen_pixels < 0.0f || plan.ortho) return false;
        const float least = v->min_screen_pixels > 0.0f
                                ? v->min_screen_pixels
                                : MIN_VISIBLE_PIXELS * float(plan.out_height) / float(std::max(plan.height, 1));
        const float dist = aabb_distance(box, plan.cam_pos);
        if (!(dist > 0.0f)) return false;
        // proj[1][1] is 1 / tan(half the vertical field of view).
        const float px = glm::length(box.max - box.min) / dist * std::abs(plan.proj[1][1]) * 0.5f * float(plan.out_height);
        return px < least;
    }

    // A vertex stage may move a vertex a little past the bounds the planner knows (leaves in
    // the wind, a card turned towards a rolled camera).
    static constexpr float SHADING_MARGIN = 2.0f;

    // The nearest view depth of a box (to the camera's plane, negative behind it).
    float nearest_depth(const Aabb& b) const {
        if (!b.valid) return -std::numeric_limits<float>::infinity();
        float nearest = std::numeric_limits<float>::infinity();
        for (int i = 0; i < 8; ++i) {
            const Vec3 c((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
            nearest = std::min(nearest, -(plan.view * Vec4(c, 1.0f)).z);
        }
        return nearest;
    }

    // Whether every point of the box lies past the last shadow cascade along the view (the
    // shaders read no shadow there).
    bool past_shadows(const Aabb& b) const {
        if (!plan.shadows) return true;
        return b.valid && nearest_depth(b) - SHADING_MARGIN >= shadow_reach;
    }

    // What a draw within the box leaves out of its shading (ShadingSkip bits).
    uint8_t shading(const Aabb& b, bool far, const Material* m) const {
        uint8_t s = 0;
        if (far || (m && !m->receive_shadows)) s |= SKIP_SUN_SHADOW;
        bool lit = false;
        for (size_t i = 0; i < plan.lights.size() && !lit; ++i) {
            const LightData& l = plan.lights[i];
            lit = !b.valid || aabb_distance(b, l.pos) < l.range + SHADING_MARGIN;
        }
        if (!lit) s |= SKIP_LIGHTS;
        return s;
    }

    // Cut-out surfaces go after everything opaque that may hide them, nearest first: a software
    // renderer shades a cut-out pixel in full even where its picture is clear, and skips only
    // pixels that the depth test already hides. Equal ones that join into one draw stay
    // together, ordered by the nearest of them.
    void cutouts_last() {
        auto& list = plan.opaque;
        const auto first_cut =
            std::stable_partition(list.begin(), list.end(), [&](const DrawItem& d) { return !r.cuts(*d.material); });
        struct Run {
            size_t begin, end;
            float depth;
        };
        std::vector<Run> runs;
        for (size_t i = size_t(first_cut - list.begin()); i < list.size();) {
            size_t j = i + 1;
            float depth = list[i].depth;
            while (j < list.size() && list[j].material == list[i].material && list[j].surface == list[i].surface &&
                   list[j].shading == list[i].shading)
                depth = std::min(depth, list[j++].depth);
            runs.push_back({i, j, depth});
            i = j;
        }
        std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.depth < b.depth; });
        std::vector<DrawItem> cut;
        cut.reserve(list.size() - size_t(first_cut - list.begin()));
        for (const Run& run : runs)
            for (size_t k = run.begin; k < run.end; ++k) cut.push_back(std::move(list[k]));
        std::move(cut.begin(), cut.end(), first_cut);
    }

    void push(DrawItem&& it) {
        if (it.material && r.blends(*it.material)) plan.transparent.push_back(std::move(it));
        else plan.opaque.push_back(std::move(it));
    }

    void geometry() {
        for (auto* mi : world.meshes) {
            if (!mi->mesh || !(mi->layers & mask) || mi->cast_shadow == MeshInstance::Shadow::Only) continue;
            if (!mi->is_visible_in_tree()) continue;
            Aabb box = mi->world_aabb();
            if (MaterialPtr m0 = mi->active_material(0); m0 && m0->billboard != Material::Billboard::Off) {
                // A card turns to the camera: bound it by its reach in any direction.
                Transform g = mi->global_transform();
                float s = std::max({glm::length(g.basis[0]), glm::length(g.basis[1]), glm::length(g.basis[2])});
                Vec3 e = glm::max(glm::abs(mi->mesh->aabb().min), glm::abs(mi->mesh->aabb().max));
                float reach = glm::length(e) * s;
                box = Aabb();
                box.expand(g.origin - Vec3(reach));
                box.expand(g.origin + Vec3(reach));
            }
            if (!frustum.visible(box)) continue;
            float dist = aabb_distance(box, plan.cam_pos);
            if (!in_range(mi, dist) || too_small(mi, box)) continue;
            ++st.objects;
            Mat4 model = mi->global_transform().to_mat4();
            const bool far = past_shadows(box);
            mesh_items(mi, model, &default_material(), [&](DrawItem&& it) {
                it.dist = glm::dot(Vec3(model[3]) - plan.cam_pos, cam_fwd);
                it.shading = shading(box, far, it.material);
                it.depth = nearest_depth(box);
                pick_decals(it, box, mi->layers);
                place_bones(it);
                push(std::move(it));
            });
        }
        for (auto* mm : world.multimeshes) {
            if (!mm->multimesh || !mm->multimesh->mesh || !(mm->layers & mask)) continue;
            if (mm->cast_shadow == MeshInstance::Shadow::Only || !mm->is_visible_in_tree()) continue;
            int n = mm->multimesh->drawn_count();
            if (n <= 0) continue;
            Aabb box = mm->world_aabb();
            if (!frustum.visible(box) || !in_lod(mm, box, lod_focus)) continue;
            if (!in_range(mm, aabb_distance(box, plan.cam_pos))) continue;
            // Levels with distances of their own end where they choose to.
            const bool own_levels = mm->lod_end > 0.0f || mm->lod_begin > 0.0f;
            const Transform g = mm->global_transform();
            const Aabb one = mm->multimesh->mesh->aabb().transformed(Transform(g.basis, Vec3(0.0f)));
            const float one_size = own_levels ? 0.0f : glm::length(one.max - one.min);
            if (!big_enough(one_size, aabb_distance(box, plan.cam_pos))) continue;
            // Cells past the shadows draw apart from the rest, without the shadow lookups.
            const std::vector<CellsDraw> draws = gather_cells(
                mm,
                [&](const Aabb& b) {
                    const float d = aabb_distance(b, plan.cam_pos);
                    return frustum.visible(b) && in_lod(mm, b, lod_focus) && in_range(mm, d) && big_enough(one_size, d);
                },
                [&](const Aabb& b) { return past_shadows(b); }, plan.batches, n);
            if (draws.empty()) continue;
            ++st.objects;
            Mat4 model = mm->global_transform().to_mat4();
            const std::vector<int> decals = plan.decals.empty() ? std::vector<int>() : instance_decals(mm, box);
            for (const CellsDraw& d : draws)
                multimesh_items(mm, model, d.count, &default_material(), [&](DrawItem&& it) {
                    if (d.batch >= 0) {
                        it.multimesh = nullptr;
                        it.batch = d.batch;
                        it.cells = true;
                    }
                    it.dist = glm::dot(box.center() - plan.cam_pos, cam_fwd);
                    it.shading = shading(d.box, d.apart, it.material);
                    it.depth = nearest_depth(d.box);
                    if (it.material && it.material->receive_decals)
                        for (size_t k = 0; k < decals.size() && it.decal_count < Renderer::MAX_DECALS_PER_DRAW; ++k)
                            it.decals[it.decal_count++] = decals[k];
                    push(std::move(it));
                });
        }
        // Opaque: by shader, material, then surface, so state changes stay few; cut-outs last.
        std::sort(plan.opaque.begin(), plan.opaque.end(), state_order);
        cutouts_last();
        batch_runs(plan.opaque, plan.batches);
        // Transparent: by priority, then far to near.
        std::stable_sort(plan.transparent.begin(), plan.transparent.end(), [](const DrawItem& a, const DrawItem& b) {
            if (a.material->render_priority != b.material->render_priority)
                return a.material->render_priority < b.material->render_priority;
            return a.dist > b.dist;
        });
        // Neighbours in that order that are equal draw as one: instances keep their order.
        batch_runs(plan.transparent, plan.batches);
        for (auto* list : {&plan.opaque, &plan.transparent})
            for (auto& it : *list) {
                ++st.draw_calls;
                st.primitives += int64_t(it.surface->arrays.triangle_count()) * it.instances;
            }
        if (plan.env->background == Environment::Background::Sky) {
            ++st.draw_calls;
            st.primitives += 1;
        }
    }

    void particles() {
        // Pools of one batch share a draw call; their bounds merge for the far-to-near order.
        std::vector<Aabb> boxes;
        for (auto* p : world.particles) {
            if (p->alive_count() == 0 || !(p->layers & mask) || !p->is_visible_in_tree()) continue;
            if (!frustum.visible(p->world_aabb())) continue;
            st.primitives += 2 * int64_t(p->alive_count());
            st.particles += p->alive_count();
            uint64_t key = p->settings.batch;
            size_t slot = plan.particles.size();
            if (key)
                for (size_t i = 0; i < plan.particles.size(); ++i)
                    if (plan.particles[i].pools.front()->settings.batch == key) slot = i;
            if (slot == plan.particles.size()) {
                plan.particles.emplace_back();
                boxes.emplace_back();
                ++st.draw_calls;
            }
            plan.particles[slot].pools.push_back(p);
            boxes[slot].merge(p->world_aabb());
        }
        for (size_t i = 0; i < plan.particles.size(); ++i)
            plan.particles[i].dist = glm::length(boxes[i].center() - plan.cam_pos);
        // Far to near, so alpha ones blend over what lies behind.
        std::sort(plan.particles.begin(), plan.particles.end(),
                  [](const ParticleDraw& a, const ParticleDraw& b) { return a.dist > b.dist; });
    }

    // Omni and spot lights: the nearest that reach into the view, up to the cap.
    void lights(int max_lights) {
        std::vector<std::pair<float, OmniLight*>> cand;
        for (auto* l : world.lights) {
            if (!l->is_visible_in_tree() || !(l->energy > 0.0f) || !(l->range > 0.0f) || !(l->layers & mask)) continue;
            if (!std::isfinite(l->energy) || !std::isfinite(l->range)) continue;
            Aabb b;
            Vec3 p = l->global_position();
            b.expand(p - Vec3(l->range));
            b.expand(p + Vec3(l->range));
            if (!frustum.visible(b)) continue;
            cand.emplace_back(glm::length(p - plan.cam_pos), l);
        }
        std::sort(cand.begin(), cand.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < cand.size() && int(i) < max_lights; ++i) {
            OmniLight* l = cand[i].second;
            LightData ld;
            ld.pos = l->global_position();
            ld.range = l->range;
            ld.color = to_linear(l->color) * l->energy;
            ld.attenuation = l->attenuation;
            ld.dir = glm::normalize(-l->global_transform().basis[2]);
            ld.cos_outer = -2.0f;
            ld.angle_attenuation = 1.0f;
            if (auto* s = dynamic_cast<SpotLight*>(l)) {
                ld.cos_outer = std::cos(glm::radians(std::clamp(s->angle, 0.1f, 89.9f)));
                ld.angle_attenuation = s->angle_attenuation;
            }
            plan.lights.push_back(ld);
        }
        st.lights += int(plan.lights.size());
    }

    // Sun shadow cascades: a sphere around each slice of the view, snapped to whole texels so
    // the edges don't crawl as the camera moves.
    void shadows(const Camera& cam, float aspect, int shadow_size) {
        const ShadowSettings& ss = plan.shadow;
        float ends[4];
        int n = cascade_ends(ss, plan.near, plan.far, ends);
        plan.cascade_count = n;
        Mat4 inv_view = glm::inverse(plan.view);
        float prev = plan.near;
        Vec3 ldir = -plan.sun_dir;  // the way light travels
        Vec3 up = std::abs(ldir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        float tan_y = plan.ortho ? 0.0f : std::tan(glm::radians(cam.fov) * 0.5f);
        float tan_x = tan_y * aspect;
        float before = 0.0f;  // where the cascade before this one began (the shader's 0 for the first)
        auto slice = [&](float d0, float d1, Vec3 (&corners)[8]) {
            int k = 0;
            for (float d : {d0, d1})
                for (int sx = -1; sx <= 1; sx += 2)
                    for (int sy = -1; sy <= 1; sy += 2) {
                        float hx = plan.ortho ? cam.size * 0.5f * aspect : d * tan_x;
                        float hy = plan.ortho ? cam.size * 0.5f : d * tan_y;
                        corners[k++] = Vec3(inv_view * Vec4(hx * sx, hy * sy, -d, 1.0f));
                    }
        };
        for (int c = 0; c < n; ++c) {
            const float far_d = ends[c];
            Vec3 corners[8];
            slice(prev, far_d, corners);
            Vec3 center(0.0f);
            for (auto& p : corners) center += p / 8.0f;
            float radius = 0.0f;
            for (auto& p : corners) radius = std::max(radius, glm::length(p - center));
            radius = std::ceil(radius * 16.0f) / 16.0f;
            float texel = 2.0f * radius / float(shadow_size);
            Mat4 lview = glm::lookAt(Vec3(0.0f), ldir, up);
            Vec3 lc = Vec3(lview * Vec4(center, 1.0f));
            lc.x = std::floor(lc.x / texel) * texel;
            lc.y = std::floor(lc.y / texel) * texel;
            const float back = 400.0f;  // casters this far towards the sun still throw shadows in
            Mat4 lproj = glm::ortho(lc.x - radius, lc.x + radius, lc.y - radius, lc.y + radius, -lc.z - radius - back,
                                    -lc.z + radius);
            CascadeData& cd = plan.cascades[c];
            cd.view_proj = lproj * lview;
            cd.far_dist = far_d;
            cd.texel = texel;
            // Pixels read this cascade from its own slice on, and from the last tenth of the
            // slice before when cascades blend.
            Vec3 reads[8];
            slice(ss.blend_cascades && c > 0 ? prev - 0.1f * (prev - before) : prev, far_d, reads);
            const float taps = 2.0f + ss.normal_bias + 4.0f * ss.bias + 2.0f * std::max(ss.blur, 0.25f);
            ShadowReach reach(lview, ldir, reads, (taps + 2.0f) * texel);
            casters(cd, reach, prev > plan.near ? texel * MIN_CASTER_TEXELS : 0.0f);
            before = prev;
            prev = far_d;
        }
    }

    // One cascade's casters; ones smaller than min_size are left out (the nearest cascade keeps all).
    void casters(CascadeData& cd, const ShadowReach& reach, float min_size) {
        Frustum lf(cd.view_proj);
        // One mesh's casters at a time, so surfaces whose shadow is their bare shape join.
        std::vector<DrawItem> own;
        auto add_caster = [&](DrawItem&& it) {
            if (it.material && !r.casts_shadow(*it.material)) return;
            own.push_back(std::move(it));
        };
        auto flush = [&](const Mesh& mesh) {
            join_shapes(mesh, own);
            for (auto& it : own) {
                place_bones(it);
                cd.casters.push_back(std::move(it));
            }
            own.clear();
        };
        auto big_enough = [&](const Aabb& b) { return glm::length(b.max - b.min) >= min_size; };
        for (auto* mi : world.meshes) {
            if (!mi->mesh || mi->cast_shadow == MeshInstance::Shadow::Off || !mi->is_visible_in_tree()) continue;
            Aabb box = mi->world_aabb();
            if (!big_enough(box) || !lf.visible(box) || !reach.reaches(box)) continue;
            if (!in_range(mi, aabb_distance(box, plan.cam_pos)) || too_small(mi, box)) continue;
            mesh_items(mi, mi->global_transform().to_mat4(), &default_material(), add_caster);
            flush(*mi->mesh);
        }
        for (auto* mm : world.multimeshes) {
            if (!mm->multimesh || !mm->multimesh->mesh || mm->cast_shadow == MeshInstance::Shadow::Off) continue;
            if (!mm->is_visible_in_tree()) continue;
            int cnt = mm->multimesh->drawn_count();
            if (cnt <= 0) continue;
            Aabb box = mm->world_aabb();
            if (!lf.visible(box) || !in_lod(mm, box, lod_focus) || !reach.reaches(box)) continue;
            if (!in_range(mm, aabb_distance(box, plan.cam_pos))) continue;
            // One instance's size: the mesh under the node's own scale.
            const Transform g = mm->global_transform();
            if (!big_enough(mm->multimesh->mesh->aabb().transformed(Transform(g.basis, Vec3(0.0f))))) continue;
            const std::vector<CellsDraw> draws = gather_cells(
                mm,
                [&](const Aabb& b) {
                    return lf.visible(b) && in_lod(mm, b, lod_focus) && reach.reaches(b) &&
                           in_range(mm, aabb_distance(b, plan.cam_pos));
                },
                [](const Aabb&) { return false; }, plan.batches, cnt);
            if (draws.empty()) continue;
            const CellsDraw& d = draws.front();
            multimesh_items(mm, g.to_mat4(), d.count, &default_material(), [&](DrawItem&& it) {
                if (d.batch >= 0) {
                    it.multimesh = nullptr;
                    it.batch = d.batch;
                    it.cells = true;
                }
                add_caster(std::move(it));
            });
            flush(*mm->multimesh->mesh);
        }
        std::sort(cd.casters.begin(), cd.casters.end(), state_order);
        batch_runs(cd.casters, plan.batches);
        for (auto& it : cd.casters) {
            ++st.shadow_draw_calls;
            st.shadow_primitives += int64_t(it.surface->arrays.triangle_count()) * it.instances;
        }
    }
};

}  // namespace

void Renderer::draw_view(RenderWorld& world, Camera* cam, int out_w, int out_h, Viewport* target, bool main,
                         RenderStats& st) {
    ViewPlan plan;
    plan.target = target;
    plan.main = main;
    plan.out_width = std::max(out_w, 1);
    plan.out_height = std::max(out_h, 1);
    float scale = main ? _scale : 1.0f;
    plan.width = std::max(1, int(std::lround(plan.out_width * scale)));
    plan.height = std::max(1, int(std::lround(plan.out_height * scale)));
    if (target && target->environment) plan.env = target->environment.get();
    else plan.env = world.environment.get();
    static const Environment fallback;
    if (!plan.env) plan.env = &fallback;

    float aspect = float(plan.out_width) / float(plan.out_height);
    plan.view = cam->view_matrix();
    plan.proj = cam->projection_matrix(aspect);
    plan.cam_pos = cam->global_position();
    plan.near = cam->near;
    plan.far = cam->far;
    plan.ortho = cam->projection == Camera::Projection::Orthographic;
    Planner pl{*this, world, plan, st, Frustum(plan.proj * plan.view), cam->cull_mask,
               -Vec3(glm::inverse(plan.view)[2]), world.lod_focus.value_or(plan.cam_pos), 0.0f, 0.0f, {}, {}};
    if (!plan.ortho) pl.px_per_m = 0.5f * float(plan.height) * std::fabs(plan.proj[1][1]);
    if (target) {
        // Upside down, so the texture's first row is the picture's top like any image's.
        plan.flip_y = true;
        plan.proj = glm::scale(Mat4(1.0f), Vec3(1.0f, -1.0f, 1.0f)) * plan.proj;
    }
    if (DirectionalLight* sun = world.sun()) {
        plan.has_sun = true;
        plan.sun_dir = -sun->direction();
        plan.sun_color = to_linear(sun->color) * sun->energy;
        plan.shadow = sun->shadow;
        plan.shadows = sun->shadow.enabled && (main || (target && target->shadows)) && sun->energy > 0.0f;
    }
    if (plan.shadows) {
        float ends[4];
        pl.shadow_reach = ends[cascade_ends(plan.shadow, plan.near, plan.far, ends) - 1];
    }
    pl.decals();  // first: draws pick theirs by overlap
    pl.lights(_max_lights);  // before the geometry: a draw no light reaches leaves them out
    pl.geometry();
    pl.particles();
    if (plan.shadows) pl.shadows(*cam, aspect, _shadow_size);
    if (plan_observer) plan_observer(plan);
    if (_device) _device->draw_view(plan);
}

}  // namespace eng
