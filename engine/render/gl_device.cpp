/*
 * Turns a ViewPlan into OpenGL calls and owns the GL objects this takes. GLDevice is a thin front
 * over Impl, which holds the programs, buffers, targets and caches. Impl::draw runs a view in a
 * fixed order: frame data, bones, decals and sky map, then shadows, the HDR scene, occlusion, glow
 * and a composite that may be scaled up. Programs are built on first use under a string key, and
 * uploads are repeated when a version changes. Resources that die queue their GL names in one
 * shared list, which begin_frame empties with the context current.
 */
#include "engine/render/gl_device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/log.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/render_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_source.h"
#include "engine/render/viewport.h"
#include "engine/render/window.h"

namespace eng {

// ---- deferred deletion of GL names (resources may die anywhere, the context may be gone)

namespace {
// GL names waiting for begin_frame to delete them. Names are queued only while live is true, from
// the GLDevice constructor to the end of its destructor; outside that span there is no device to
// delete them, so they are dropped.
struct Graveyard {
    std::vector<GLuint> textures, buffers, arrays;
    bool live = false;
    int64_t resident = 0;  // bytes of the live uploads
};
// A function-local static is built on first call, so a handle made before the device still finds
// it, whatever the order of static initialisation.
Graveyard& graveyard() {
    static Graveyard g;
    return g;
}
}  // namespace

// Adds the difference and not the new size, so a second upload replaces the first in the total: a
// handle going from 4096 to 1024 bytes lowers it by 3072.
void GpuHandle::set_bytes(int64_t b) {
    graveyard().resident += b - bytes;
    bytes = b;
}

int64_t GpuHandle::resident_bytes() { return graveyard().resident; }

// Gives the bytes back even when no device is live, then queues the names by kind. A Tex handle
// uses ids[0] alone; a Buffers handle has a vertex array in ids[0] and buffers in ids[1] to
// ids[3]. Zero entries are skipped, since a multimesh, for one, has a buffer but no vertex array.
GpuHandle::~GpuHandle() {
    auto& g = graveyard();
    g.resident -= bytes;
    if (!g.live) return;
    if (kind == Tex) {
        if (ids[0]) g.textures.push_back(ids[0]);
    } else if (kind == Buffers) {
        if (ids[0]) g.arrays.push_back(ids[0]);
        for (int i = 1; i < 4; ++i)
            if (ids[i]) g.buffers.push_back(ids[i]);
    }
}

namespace {

// Fixed texture units, so a texture bound once for a view stays in place while programs change.
// Samplers without a fixed place get units from U_CUSTOM up to but not including U_MAX, that is 5
// to 13. The full-screen passes use the low units again for their own inputs.
enum Unit {
    U_ALBEDO = 0, U_SHADOW = 1, U_SKY = 2, U_DECAL = 3, U_BONES = 4, U_CUSTOM = 5, U_DECAL_DATA = 14, U_IRRADIANCE = 15,
    U_MAX = 14
};

// The sRGB curve, channel by channel; alpha is left out. 0.5 gives ((0.5 + 0.055) / 1.055)^2.4,
// about 0.214, while 0.02 lies on the straight part near black and gives 0.02 / 12.92, about
// 0.0015.
Vec3 to_linear(const Color& c) {
    auto f = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return Vec3(f(c.x), f(c.y), f(c.z));
}

// One active uniform as link found it. size is the array length, 1 for a plain value, and unit
// stays -1 for anything but a sampler. Other lists keep pointers to these, which works because the
// uniforms map does not change after linking and its nodes do not move.
struct UniformInfo {
    GLint loc;
    GLenum type;
    GLint size;
    int unit;  // samplers
    float init[16] = {};  // its value after linking (the shader's initialiser, or zero)
};

// Where a scene program takes the values every draw sets, found once at link time.
struct SceneLocs {
    // A location of -1 means this variant has no such uniform; set_material and draw_item_once
    // test for that before they work out a value.
    GLint albedo = -1, has_albedo_tex = -1, roughness = -1, metallic = -1, emission = -1, uv_scale = -1,
          vertex_colors = -1, alpha_cut = -1, billboard = -1, unshaded = -1, receive_shadows = -1, fog = -1,
          model = -1, light_vp = -1;
};

// A material's own parameters matched to a program's uniforms, kept until the material
// changes its set of parameters.
struct ResolvedParams {
    uint64_t version = 0;
    // Points at the material's own values and does not copy them, so a value changed in place
    // reaches the next draw without the list being rebuilt.
    std::vector<std::pair<const UniformInfo*, const ShaderValue*>> list;
};

// GL keeps uniform values inside the program, so the record of what was last set (globals_version,
// set_by_material) lives here and not in the device. A program that sits unused for a while
// catches up when it is next used.
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, UniformInfo> uniforms;
    SceneLocs at;
    std::unordered_map<uint64_t, ResolvedParams> resolved;  // by material id
    // Uniforms the material drawn last set: the next material that leaves one unset gets the
    // shader's own value back, not the last material's.
    std::vector<const UniformInfo*> set_by_material;
    uint64_t globals_version = 0;
    ShaderFile file;  // render modes of a custom material
    bool custom = false;
    const UniformInfo* find(const char* n) const {
        auto it = uniforms.find(n);
        return it == uniforms.end() ? nullptr : &it->second;
    }
    // Gives -1 for an unknown name. GL ignores a glUniform call at location -1, so a pass may set
    // a uniform that its variant does not have.
    GLint loc(const char* n) const {
        auto* u = find(n);
        return u ? u->loc : -1;
    }
};

// std140 layout of the Frame block (common.glsl).
struct FrameBlock {
    // Every member is made of whole four-component rows, because std140 rounds array elements up
    // to 16 bytes; a float[8] here would not line up with the shader's array. Having no padding
    // also lets draw_sky_map compare two blocks with memcmp. A change here needs the same change
    // in the shader's block.
    float view[16], proj[16], view_proj[16], inv_view_proj[16];
    float camera_pos[4], sun_dir[4], sun_color[4], ambient[4], fog_color[4], fog_params[4], viewport[4];
    float shadow_mat[4][16];
    float cascade_far[4], shadow_params[4], shadow_misc[4], cascade_texel[4];
    float light_pos[8][4], light_color[8][4], light_dir[8][4], light_misc[8][4];
    float env[4];
    // Only the first is filled: the number of lights, at most 8.
    int counts[4];
};

void put(float* dst, const Mat4& m) { std::memcpy(dst, &m[0][0], 64); }
void put4(float* dst, const Vec4& v) { std::memcpy(dst, &v[0], 16); }

struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int w = 0, h = 0;
};

struct ViewTargets {
    int w = 0, h = 0, ow = 0, oh = 0;
    Target hdr;     // RGBA16F + depth texture
    Target ao, ao_blur;
    Target glow[5];  // bright pass, then four levels
    Target ldr;     // the composite at render size when it is scaled up afterwards
    Target up;      // the upscaled picture before sharpening
    Target up4;     // scaled up twice: the four pixels of each cell, one layer each
};

}  // namespace

struct GLDevice::Impl {
    Renderer& r;
    bool ok = false;
    // The key spells out the variant. A null entry records a build that failed, so it is not
    // compiled and reported again at every draw; forget_programs drops it, which allows another
    // try.
    std::unordered_map<std::string, std::unique_ptr<Program>> programs;
    GLuint frame_ubo = 0;
    GLuint empty_vao = 0;
    GLuint quad_vbo = 0, quad_vao = 0;
    GLuint batch_vbo = 0;
    // Small instanced meshes drawn as one plain vertex stream (see draw_stream).
    GLuint stream_vao = 0, stream_vbo = 0, stream_ibo = 0;
    std::vector<float> stream_vertices;
    std::vector<uint32_t> stream_indices;
    // Streams kept between frames by what they are made of: the same cells of the same
    // multimeshes draw again without being written and sent again.
    struct KeptStream {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
        bool indexed = false;
        // These repeat what the map key was mixed from. The key is a hash, so draw_stream takes a
        // hit only when all three agree as well.
        uint64_t surface = 0, version = 0, content = 0;
        uint64_t used = 0;
    };
    std::unordered_map<uint64_t, KeptStream> kept_streams;
    uint64_t stream_clock = 0;
    // Counted in views, not frames: the clock moves once for each Impl::draw, so several viewports
    // in one frame use it up faster.
    static constexpr uint64_t STREAM_KEEP_VIEWS = 8;
    static constexpr size_t STREAM_KEEP_MAX = 256;
    GLuint bones_tex = 0;
    int bones_lines = 0;
    GLuint decals_tex = 0;
    int decals_lines = 0;
    GLuint shadow_tex = 0;
    int shadow_size = 0;
    GLuint shadow_fbo[4] = {0, 0, 0, 0};
    Target sky_map;
    Target irr_map;
    // What the sky map and its light were last drawn from: they are drawn again only when
    // this changes.
    struct SkyKey {
        bool valid = false;
        const Program* program = nullptr;
        uint64_t material = 0;
        std::map<std::string, ShaderValue> params;
        // Texture parameters compare by pointer, which stays the same when new pixels are put into
        // the same texture. The versions catch that case.
        std::vector<uint64_t> texture_versions;
        std::vector<ShaderValue> globals;  // those the program reads, in its uniforms' order
        FrameBlock frame{};
    } sky_key;
    GLuint sky_ubo = 0;
    GLuint white_tex = 0, white3d = 0;
    // Decal atlas: textures packed in shelves.
    GLuint atlas_tex = 0;
    int atlas_size = 2048;
    // Caches are keyed by never-reused ids, not addresses: a new object at a freed one's
    // address must not find the old one's picture or buffers.
    std::unordered_map<uint64_t, std::pair<Vec4, uint64_t>> atlas_rects;  // by texture id
    // The next free place in the atlas: shelf_x runs along the current row, shelf_y is the row's
    // top, and shelf_h is the height of its tallest picture with the gap included.
    int shelf_x = 0, shelf_y = 0, shelf_h = 0;
    std::unordered_map<uint64_t, ViewTargets> targets;  // by viewport node id (0: the window)
    GLuint particle_vao = 0, particle_vbo = 0;
    std::vector<std::pair<const Particles*, const Particles::Particle*>> particle_order;
    // Finished pictures of off-screen viewports. The viewport's texture refers to the colour name
    // here through external_gl, so whoever frees or remakes an entry has to update that as well,
    // as draw and release_viewport do.
    std::unordered_map<uint64_t, Target> viewport_out;  // by viewport node id
    std::vector<float> scratch;
    std::vector<Vec4> decal_scratch;
    FrameBlock fb{};
    int errors = 0;
    std::unordered_set<unsigned> logged_errors;
    // What GL is believed to have in use. Code that changes the program or the render state behind
    // these must set them to null, or use and set_material will skip work that is needed.
    const Program* bound = nullptr;
    const Material* bound_material = nullptr;
    bool software = false;
    static constexpr int64_t FLUSH_TRIANGLES = 24000;

    explicit Impl(Renderer& rr) : r(rr) {}

    // ---------- programs

    std::string load_engine(const std::string& name) { return r.shader_source("engine/" + name); }

    // Returns 0 after logging the driver's message, and deletes the failed shader itself; on
    // success the caller owns the name.
    GLuint compile(GLenum stage, const std::string& src, const std::string& what) {
        GLuint s = glCreateShader(stage);
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint okc = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &okc);
        if (!okc) {
            char log[4096];
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            Log::warn("шейдер не собран: " + what + ": " + log);
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    // Both stages are compiled before either result is tested, so one attempt reports the errors
    // of both. After linking, the program is asked for its uniforms once, and draws then work from
    // stored locations. Null means a failure that has been logged and cleaned up.
    std::unique_ptr<Program> link(const std::string& vs, const std::string& fs, const std::string& what) {
        GLuint v = compile(GL_VERTEX_SHADER, vs, what + " (vertex)");
        GLuint f = compile(GL_FRAGMENT_SHADER, fs, what + " (fragment)");
        if (!v || !f) {
            if (v) glDeleteShader(v);
            if (f) glDeleteShader(f);
            return nullptr;
        }
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        // GL puts off the deletion while a shader is attached, so both go when the program does.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint okl = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &okl);
        if (!okl) {
            char log[4096];
            glGetProgramInfoLog(p, sizeof log, nullptr, log);
            Log::warn("шейдер не связан: " + what + ": " + log);
            glDeleteProgram(p);
            return nullptr;
        }
        auto prog = std::make_unique<Program>();
        prog->id = p;
        GLuint bi = glGetUniformBlockIndex(p, "Frame");
        // Binding point 0 is where fill_frame and draw_sky_map put their uniform buffers; every
        // program with a Frame block reads whichever of the two is bound there.
        if (bi != GL_INVALID_INDEX) glUniformBlockBinding(p, bi, 0);
        // The glUniform1i below acts on the program in use, so this has to come first. It goes
        // past use(), which means bound does not know of it.
        glUseProgram(p);
        GLint n = 0;
        glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &n);
        int next_unit = U_CUSTOM;
        for (GLint i = 0; i < n; ++i) {
            char name[256];
            GLsizei len = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(p, GLuint(i), sizeof name, &len, &size, &type, name);
            std::string nm(name, size_t(len));
            // GL reports an array as "name[0]". Cutting at the bracket lets materials and globals
            // address it by its plain name.
            if (auto br = nm.find('['); br != std::string::npos) nm = nm.substr(0, br);
            GLint loc = glGetUniformLocation(p, nm.c_str());
            if (loc < 0) continue;  // inside the block
            UniformInfo ui{loc, type, size, -1};
            // Read before anything is written to the uniform, while it still holds the shader's
            // own starting value.
            if (size == 1) read_initial(p, ui);
            bool sampler = type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_2D_ARRAY_SHADOW ||
                           type == GL_SAMPLER_2D_ARRAY || type == GL_SAMPLER_CUBE;
            // The unit is chosen by name and written into the program once; later only textures
            // are bound. Names that share a unit, such as u_shadow_map and u_ao, must not stand
            // for different textures in one program. Unlisted samplers take 5, 6, 7 and so on in
            // the order GL lists them, and once 13 is reached the rest share it.
            if (sampler) {
                if (nm == "u_albedo_tex" || nm == "u_tex" || nm == "u_src" || nm == "u_hdr") ui.unit = U_ALBEDO;
                else if (nm == "u_shadow_map" || nm == "u_ao") ui.unit = U_SHADOW;
                else if (nm == "u_sky_map" || nm == "u_glow1") ui.unit = U_SKY;
                else if (nm == "u_decal_atlas" || nm == "u_glow2") ui.unit = U_DECAL;
                else if (nm == "u_decal_data") ui.unit = U_DECAL_DATA;
                else if (nm == "u_bones" || nm == "u_glow3") ui.unit = U_BONES;
                else if (nm == "u_depth") ui.unit = U_ALBEDO;
                else if (nm == "u_irradiance") ui.unit = U_IRRADIANCE;
                else ui.unit = next_unit < U_MAX ? next_unit++ : U_MAX - 1;
                glUniform1i(loc, ui.unit);
            }
            prog->uniforms[nm] = ui;
        }
        SceneLocs& a = prog->at;
        const Program& pr = *prog;
        // Done after the loop, when the uniforms map is complete. Names the linker dropped come
        // out as -1.
        for (auto [field, name] : std::initializer_list<std::pair<GLint*, const char*>>{
                 {&a.albedo, "u_albedo"}, {&a.has_albedo_tex, "u_has_albedo_tex"}, {&a.roughness, "u_roughness"},
                 {&a.metallic, "u_metallic"}, {&a.emission, "u_emission"}, {&a.uv_scale, "u_uv_scale"},
                 {&a.vertex_colors, "u_vertex_colors"}, {&a.alpha_cut, "u_alpha_cut"}, {&a.billboard, "u_billboard"},
                 {&a.unshaded, "u_unshaded"}, {&a.receive_shadows, "u_receive_shadows"}, {&a.fog, "u_fog"},
                 {&a.model, "u_model"}, {&a.light_vp, "u_light_vp"}})
            *field = pr.loc(name);
        return prog;
    }

    // A scene program for a material shader (empty name: standard), by variant.
    Program* scene_program(const std::string& shader, bool instanced, bool skinned, bool shadow, bool alpha_cut,
                           bool decals, uint8_t skip = 0) {
        // One letter a flag, in a fixed order: a skinned, alpha-cut draw of "leaf" without lights
        // is "scene:leaf:s:a:l". warm_variants takes these keys apart at the colons, so a new flag
        // must be handled there too, and a shader name must not hold a colon.
        std::string key = "scene:" + shader + (instanced ? ":i" : "") + (skinned ? ":s" : "") + (shadow ? ":d" : "") +
                          (alpha_cut ? ":a" : "") + (decals ? ":c" : "") + (skip & SKIP_SUN_SHADOW ? ":n" : "") +
                          (skip & SKIP_LIGHTS ? ":l" : "");
        auto it = programs.find(key);
        if (it != programs.end()) return it->second.get();
        auto loader = [this](const std::string& n) { return r.shader_source(n); };
        ShaderFile file;
        bool custom = !shader.empty();
        if (custom) {
            const std::string& text = r.shader_source(shader);
            if (text.empty()) {
                // Remembers the missing source as a failure, so draws with this shader return
                // early without parsing anything.
                programs[key] = nullptr;
                return nullptr;
            }
            file = parse_shader_file(text, loader);
            for (auto& w : file.warnings) Log::warn("шейдер " + shader + ": " + w);
        } else {
            file = parse_shader_file(load_engine("standard"), loader);
        }
        std::vector<std::string> defs;
        if (instanced) defs.push_back("INSTANCED");
        if (skinned) defs.push_back("SKINNED");
        if (shadow) defs.push_back("SHADOW_PASS");
        // A file that already declares alpha_cut in its own modes is not given the define a second
        // time from here.
        if (alpha_cut && !file.alpha_cut) defs.push_back("ALPHA_CUT");
        if (decals) defs.push_back("DECALS");
        if (skip & SKIP_SUN_SHADOW) defs.push_back("NO_SUN_SHADOW");
        if (skip & SKIP_LIGHTS) defs.push_back("NO_LIGHTS");
        StageSources src = compose_scene(file, defs, false, loader);
        const std::string& vs = src.vertex;
        const std::string& fs = src.fragment;
        auto prog = link(vs, fs, custom ? shader : "standard");
        if (prog) {
            prog->file = file;
            prog->custom = custom;
        }
        // Taken before the move, which leaves prog empty. It stays null when linking failed, and
        // the null is stored like any other result.
        Program* raw = prog.get();
        programs[key] = std::move(prog);
        return raw;
    }

    // Full-screen and particle programs. A hit is decided by the key alone, so the key must name
    // everything that changes the source, the defines and the body included: "blur", "blur:box"
    // and "blur:bright" are the same files built with different defines.
    Program* simple_program(const std::string& key, const std::string& vert, const std::string& frag,
                            const std::vector<std::string>& defs = {}, const std::string& body = {}) {
        auto it = programs.find(key);
        if (it != programs.end()) return it->second.get();
        ShaderFile file;
        auto loader = [this](const std::string& n) { return r.shader_source(n); };
        if (!body.empty()) file = parse_shader_file(body, loader);
        StageSources src = compose_fullscreen(vert, frag, file, defs, false, loader);
        const std::string& vs = src.vertex;
        const std::string& fs = src.fragment;
        auto prog = link(vs, fs, key);
        if (prog) prog->file = file;
        Program* raw = prog.get();
        programs[key] = std::move(prog);
        return raw;
    }

    // Makes the program current and brings its globals up to date. Changing program clears
    // bound_material, since the new program has its own uniforms and the material must be written
    // to it again.
    void use(const Program* p) {
        if (bound == p) return;
        bound = p;
        bound_material = nullptr;
        glUseProgram(p ? p->id : 0);
        if (p && p->globals_version != r.globals_version()) {
            // Plain globals stay in the program, so they are sent once per version and only to
            // programs that are really used. Texture bindings belong to the context and not to the
            // program, which is why those are bound again at every change.
            const_cast<Program*>(p)->globals_version = r.globals_version();
            for (auto& [name, value] : r.globals())
                if (auto* u = p->find(name.c_str())) set_uniform(*u, value);
        }
        if (p) bind_global_textures(*p);
    }

    void bind_global_textures(const Program& p) {
        for (auto& [name, value] : r.globals())
            if (auto* t = std::get_if<TexturePtr>(&value))
                if (auto* u = p.find(name.c_str()); u && u->unit >= 0) bind_texture(u->unit, t->get(), u->type);
    }

    static bool int_type(GLenum t) {
        return t == GL_INT || t == GL_BOOL || t == GL_INT_VEC2 || t == GL_INT_VEC3 || t == GL_INT_VEC4 ||
               t == GL_BOOL_VEC2 || t == GL_BOOL_VEC3 || t == GL_BOOL_VEC4;
    }

    // Keeps integers and booleans as floats so that one array serves all types; a 4x4 matrix fills
    // all sixteen. Types outside both branches, samplers among them, keep zeros, and
    // restore_initial passes over them.
    static void read_initial(GLuint program, UniformInfo& u) {
        if (int_type(u.type)) {
            GLint v[4] = {0, 0, 0, 0};
            glGetUniformiv(program, u.loc, v);
            for (int i = 0; i < 4; ++i) u.init[i] = float(v[i]);
        } else if (u.type == GL_FLOAT || u.type == GL_FLOAT_VEC2 || u.type == GL_FLOAT_VEC3 || u.type == GL_FLOAT_VEC4 ||
                   u.type == GL_FLOAT_MAT3 || u.type == GL_FLOAT_MAT4) {
            glGetUniformfv(program, u.loc, u.init);
        }
    }

    // A single value back to what the program started with (arrays and samplers stay).
    static void restore_initial(const UniformInfo& u) {
        // Arrays were not read at link time, so there is no starting value to give back.
        if (u.size != 1) return;
        const float* f = u.init;
        switch (u.type) {
        case GL_FLOAT: glUniform1fv(u.loc, 1, f); break;
        case GL_FLOAT_VEC2: glUniform2fv(u.loc, 1, f); break;
        case GL_FLOAT_VEC3: glUniform3fv(u.loc, 1, f); break;
        case GL_FLOAT_VEC4: glUniform4fv(u.loc, 1, f); break;
        case GL_FLOAT_MAT3: glUniformMatrix3fv(u.loc, 1, GL_FALSE, f); break;
        case GL_FLOAT_MAT4: glUniformMatrix4fv(u.loc, 1, GL_FALSE, f); break;
        case GL_INT:
        case GL_BOOL: glUniform1i(u.loc, GLint(f[0])); break;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2: glUniform2i(u.loc, GLint(f[0]), GLint(f[1])); break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3: glUniform3i(u.loc, GLint(f[0]), GLint(f[1]), GLint(f[2])); break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4: glUniform4i(u.loc, GLint(f[0]), GLint(f[1]), GLint(f[2]), GLint(f[3])); break;
        default: break;
        }
    }

    // Picks the GL call by the value's C++ type, then bends it to the type the shader declared,
    // because GL refuses a call of the wrong kind and would leave the old value in place.
    void set_uniform(const UniformInfo& u, const ShaderValue& v) {
        auto as_float = [&](float f) {
            // A float given to an int or bool uniform is cut toward zero: 2.7 becomes 2.
            if (u.type == GL_INT || u.type == GL_BOOL) glUniform1i(u.loc, int(f));
            else glUniform1f(u.loc, f);
        };
        std::visit(
            [&](auto&& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, float>) as_float(x);
                else if constexpr (std::is_same_v<T, int>) {
                    if (u.type == GL_FLOAT) glUniform1f(u.loc, float(x));
                    else glUniform1i(u.loc, x);
                } else if constexpr (std::is_same_v<T, Vec2>) glUniform2fv(u.loc, 1, &x[0]);
                else if constexpr (std::is_same_v<T, Vec3>) {
                    // A three-part colour given to a vec4 gets alpha 1. The reverse case below
                    // drops the fourth component.
                    if (u.type == GL_FLOAT_VEC4) glUniform4f(u.loc, x.x, x.y, x.z, 1.0f);
                    else glUniform3fv(u.loc, 1, &x[0]);
                } else if constexpr (std::is_same_v<T, Vec4>) {
                    if (u.type == GL_FLOAT_VEC3) glUniform3fv(u.loc, 1, &x[0]);
                    else glUniform4fv(u.loc, 1, &x[0]);
                } else if constexpr (std::is_same_v<T, Mat4>) glUniformMatrix4fv(u.loc, 1, GL_FALSE, &x[0][0]);
                else if constexpr (std::is_same_v<T, TexturePtr>) {
                    if (u.unit >= 0) bind_texture(u.unit, x.get(), u.type);
                } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                    // Sends no more than the shader's array holds: ten values for a float[8] send
                    // eight. A shorter list fills only the front and leaves the rest as it was; an
                    // empty one changes nothing.
                    if (!x.empty()) glUniform1fv(u.loc, std::min<GLint>(GLint(x.size()), u.size), x.data());
                } else if constexpr (std::is_same_v<T, std::vector<Vec2>>) {
                    if (!x.empty()) glUniform2fv(u.loc, std::min<GLint>(GLint(x.size()), u.size), &x[0][0]);
                } else if constexpr (std::is_same_v<T, std::vector<Vec4>>) {
                    if (!x.empty()) glUniform4fv(u.loc, std::min<GLint>(GLint(x.size()), u.size), &x[0][0]);
                }
            },
            v);
    }

    // ---------- textures

    void bind_texture(int unit, const Texture* t, GLenum sampler_type = GL_SAMPLER_2D) {
        // The unit is made active first because upload binds the texture as well, and would
        // otherwise replace whatever the previously active unit held.
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        if (sampler_type == GL_SAMPLER_3D) {
            // A sampler must have a texture of its own dimension, so a missing 3D texture gets a
            // white 3D one and not white_tex.
            glBindTexture(GL_TEXTURE_3D, t ? upload(*t) : white3d);
            return;
        }
        GLuint id = white_tex;
        // A viewport's picture already has a GL name, kept in external_gl, and has nothing to
        // upload.
        if (t) id = t->external_gl ? t->external_gl : upload(*t);
        glBindTexture(GL_TEXTURE_2D, id ? id : white_tex);
    }

    GLuint upload(const Texture& t) {
        if (t.external_gl) return t.external_gl;
        // The usual way out: the texture is on the GPU at its current version. Filter and wrap
        // settings are applied further down, so changing one of those takes effect only along with
        // a new version.
        if (t.gpu.ids[0] && t.gpu.version == t.version()) return t.gpu.ids[0];
        bool fresh = !t.gpu.ids[0];
        if (fresh) {
            glGenTextures(1, &t.gpu.ids[0]);
            t.gpu.kind = GpuHandle::Tex;
        }
        GLenum target = t.is_3d() ? GL_TEXTURE_3D : GL_TEXTURE_2D;
        glBindTexture(target, t.gpu.ids[0]);
        // Rows are packed without padding; setting the alignment here means the upload does not
        // depend on what other code left behind.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t.is_3d()) {
            glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, t.width(), t.height(), t.depth(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         t.data3d().data());
            glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            t.gpu.set_bytes(int64_t(t.width()) * t.height() * t.depth() * 4);
        } else if (!t.image().empty()) {
            // Texture rows are stored top first; GL's t = 0 is the first row, so uv (0, 0) is
            // the top-left corner of the picture, as in glTF.
            bool same = !fresh && t.gpu.count == t.width() * 65536 + t.height();
            // A new picture of the same size goes into the storage that exists, which saves
            // allocating again. The size is packed into count: 256 by 128 is 256 * 65536 + 128 =
            // 16777344.
            if (same)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width(), t.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                                t.image().pixels.data());
            else
                glTexImage2D(GL_TEXTURE_2D, 0, t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t.width(), t.height(), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, t.image().pixels.data());
            t.gpu.count = t.width() * 65536 + t.height();
            if (t.mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
            // A mip chain adds a third.
            const int64_t level = int64_t(t.width()) * t.height() * 4;
            // For 256 by 256 the base level is 262144 bytes, and 349525 with its mip levels.
            t.gpu.set_bytes(t.mipmaps() ? level * 4 / 3 : level);
        }
        // A 3D table never gets mip levels, so it must not ask for a mip filter: a texture whose
        // filter wants levels it lacks is incomplete and does not sample its pixels.
        GLint minf = t.filter ? (t.mipmaps() && !t.is_3d() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : GL_NEAREST;
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minf);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, t.filter ? GL_LINEAR : GL_NEAREST);
        GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
        t.gpu.version = t.version();
        return t.gpu.ids[0];
    }

    // The view's bone matrices in lines of BONE_TEXTURE_WIDTH texels, written once per view.
    void upload_bones(const ViewPlan& plan) {
        if (plan.bones.empty()) return;
        if (!bones_tex) glGenTextures(1, &bones_tex);
        // A matrix is four RGBA texels, one for each column, and a texel of four floats is 16
        // bytes.
        const size_t texels = plan.bones.size() * 4;
        const size_t lines = (texels + BONE_TEXTURE_WIDTH - 1) / BONE_TEXTURE_WIDTH;
        const float* data = &plan.bones[0][0][0];
        // The upload sends whole lines. When the last one is only part full, the data is copied
        // into a zero-padded buffer first; otherwise GL would read past the end of plan.bones.
        if (texels % BONE_TEXTURE_WIDTH) {
            scratch.assign(lines * BONE_TEXTURE_WIDTH * 4, 0.0f);
            std::memcpy(scratch.data(), data, texels * 16);
            data = scratch.data();
        }
        glBindTexture(GL_TEXTURE_2D, bones_tex);
        // Storage is made again only when the number of lines changes; otherwise the texels are
        // overwritten in place.
        if (bones_lines == int(lines))
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, BONE_TEXTURE_WIDTH, GLsizei(lines), GL_RGBA, GL_FLOAT, data);
        else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, BONE_TEXTURE_WIDTH, GLsizei(lines), 0, GL_RGBA, GL_FLOAT, data);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            bones_lines = int(lines);
        }
    }

    // The view's decals, eight texels each, in lines of the bone texture's width.
    void upload_decals(const ViewPlan& plan) {
        if (plan.decals.empty()) return;
        if (!decals_tex) glGenTextures(1, &decals_tex);
        const size_t lines = (plan.decals.size() * 8 + BONE_TEXTURE_WIDTH - 1) / BONE_TEXTURE_WIDTH;
        // Whole lines again, with zeros after the last decal, so the buffer is as large as the
        // upload reads.
        decal_scratch.assign(lines * BONE_TEXTURE_WIDTH, Vec4(0.0f));
        for (size_t i = 0; i < plan.decals.size(); ++i) {
            const DecalData& dd = plan.decals[i];
            const Decal& d = *dd.decal;
            // Decal i starts at texel i * 8: four texels of inverse matrix, then the atlas
            // rectangle, the colour, the mix and fade values, and the up direction. Decal 3
            // therefore fills texels 24 to 31. The shader must read them in this order.
            Vec4* t = &decal_scratch[i * 8];
            for (int c = 0; c < 4; ++c) t[c] = dd.inv[c];
            t[4] = atlas_rect(d.texture.get());
            t[5] = d.modulate;
            t[6] = Vec4(d.albedo_mix, d.normal_fade, d.upper_fade, d.lower_fade);
            t[7] = Vec4(dd.up, 0.0f);
        }
        // Bound after the loop because atlas_rect binds the atlas on the same active unit whenever
        // it has to upload a picture.
        glBindTexture(GL_TEXTURE_2D, decals_tex);
        if (decals_lines == int(lines))
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, BONE_TEXTURE_WIDTH, GLsizei(lines), GL_RGBA, GL_FLOAT,
                            decal_scratch.data());
        else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, BONE_TEXTURE_WIDTH, GLsizei(lines), 0, GL_RGBA, GL_FLOAT,
                         decal_scratch.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            decals_lines = int(lines);
        }
    }

    // ---------- meshes

    void attrib(GLuint loc, int comps, size_t offset) {
        glEnableVertexAttribArray(loc);
        // Stride 0 means tightly packed: mesh_vao lays each attribute out as a block of its own
        // and does not interleave them.
        glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
    }

    // Returns the surface's vertex array, filling it when the surface is new or its version has
    // moved. ids[0] is the vertex array, ids[1] the vertex buffer and ids[2] the index buffer, the
    // layout ~GpuHandle expects for Buffers.
    GLuint mesh_vao(const Mesh::Surface& s) {
        if (s.gpu.ids[0] && s.gpu.version == s.version) return s.gpu.ids[0];
        if (!s.gpu.ids[0]) {
            glGenVertexArrays(1, &s.gpu.ids[0]);
            glGenBuffers(2, &s.gpu.ids[1]);
            s.gpu.kind = GpuHandle::Buffers;
        }
        const auto& a = s.arrays;
        size_t n = a.positions.size();
        // An attribute counts only when it has one entry for each position. Any other length takes
        // no room, and its array stays off.
        auto bytes = [&](auto& v, size_t comp) { return v.size() == n ? n * comp * 4 : 0; };
        // Blocks follow one another, four bytes a component. With 100 vertices that have normals
        // and uvs but nothing else, normals start at 1200, uvs at 2400, and the total is 3200.
        size_t off_pos = 0, off_nrm = off_pos + n * 12, off_uv = off_nrm + bytes(a.normals, 3),
               off_col = off_uv + bytes(a.uvs, 2), off_tan = off_col + bytes(a.colors, 4),
               off_j = off_tan + bytes(a.tangents, 4), off_w = off_j + bytes(a.joints, 4),
               total = off_w + bytes(a.weights, 4);
        glBindVertexArray(s.gpu.ids[0]);
        glBindBuffer(GL_ARRAY_BUFFER, s.gpu.ids[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
        auto sub = [&](size_t off, auto& v, size_t comp) {
            if (v.size() == n && n) glBufferSubData(GL_ARRAY_BUFFER, GLintptr(off), GLsizeiptr(n * comp * 4), v.data());
        };
        sub(off_pos, a.positions, 3);
        sub(off_nrm, a.normals, 3);
        sub(off_uv, a.uvs, 2);
        sub(off_col, a.colors, 4);
        sub(off_tan, a.tangents, 4);
        sub(off_j, a.joints, 4);
        sub(off_w, a.weights, 4);
        // The surface may have had more attributes at its last upload, and an array left on would
        // read from offsets that no longer belong to it.
        for (GLuint l = 0; l < 7; ++l) glDisableVertexAttribArray(l);
        attrib(0, 3, off_pos);
        if (a.normals.size() == n) attrib(1, 3, off_nrm);
        if (a.uvs.size() == n) attrib(2, 2, off_uv);
        if (a.colors.size() == n) attrib(3, 4, off_col);
        if (a.tangents.size() == n) attrib(4, 4, off_tan);
        if (a.joints.size() == n) attrib(5, 4, off_j);
        if (a.weights.size() == n) attrib(6, 4, off_w);
        // The index buffer binding is stored in the vertex array, so this must happen while that
        // array is bound. Draws then need only the array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gpu.ids[2]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(a.indices.size() * 4), a.indices.data(), GL_STATIC_DRAW);
        s.gpu.set_bytes(int64_t(total + a.indices.size() * 4));
        // Bit 1 says the surface has colours and bit 2 that it has tangents; draw_item_once reads
        // them to decide which constant values to supply.
        s.gpu.count = int((a.colors.size() == n ? 1 : 0) | (a.tangents.size() == n ? 2 : 0));
        s.gpu.version = s.version;
        return s.gpu.ids[0];
    }

    // The instance buffer of a multimesh, bound to the surface's VAO for this draw.
    void bind_instances(const MultiMesh& mm) {
        // The instance rows are sent again only when the multimesh's version moves. Only ids[1] is
        // used, because the vertex array belongs to the surface.
        if (!mm.gpu.ids[1] || mm.gpu.version != mm.version()) {
            if (!mm.gpu.ids[1]) {
                glGenBuffers(1, &mm.gpu.ids[1]);
                mm.gpu.kind = GpuHandle::Buffers;
            }
            glBindBuffer(GL_ARRAY_BUFFER, mm.gpu.ids[1]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mm.buffer().size() * 4), mm.buffer().data(), GL_DYNAMIC_DRAW);
            mm.gpu.version = mm.version();
        }
        glBindBuffer(GL_ARRAY_BUFFER, mm.gpu.ids[1]);
        // The pointers are stored in the surface's vertex array, which other multimeshes and
        // batches may draw with too, so they are set again for each draw.
        instance_attribs(mm.stride(), mm.use_colors(), mm.use_custom(), false, false);
    }

    // A gathered batch, streamed through one buffer.
    void bind_batch(const InstanceBatch& b) {
        if (!batch_vbo) glGenBuffers(1, &batch_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, batch_vbo);
        // Giving the buffer new storage each time leaves earlier draws with the data they were
        // issued with, even if the GPU has yet to reach them.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.data.size() * 4), b.data.data(), GL_STREAM_DRAW);
        instance_attribs(b.stride, b.colors, b.custom, b.bones, b.decals);
    }

    // Per-instance rows of the bound buffer: 3x4 transform, then colour and custom data, then
    // a skinned instance's first bone matrix and its decals. A plain stream gives them every
    // vertex instead (divisor 0), at base in rows of vertex_stride bytes.
    void instance_attribs(int stride_floats, bool colors, bool custom, bool bones, bool decals, size_t base = 0,
                          GLsizei vertex_stride = 0, GLuint divisor = 1) {
        const GLsizei stride = vertex_stride ? vertex_stride : GLsizei(stride_floats * 4);
        auto at = [&](size_t off) { return reinterpret_cast<void*>(base + off); };
        for (GLuint i = 0; i < 3; ++i) {
            glEnableVertexAttribArray(8 + i);
            glVertexAttribPointer(8 + i, 4, GL_FLOAT, GL_FALSE, stride, at(size_t(i) * 16));
            glVertexAttribDivisor(8 + i, divisor);
        }
        // The transform takes 48 bytes, and each optional part moves the next one along. With
        // colours and custom data, colour is at 48, custom at 64, bone base at 80 and decals at
        // 84; without those two, the bone base is at 48. The writer of the rows must keep this
        // order.
        size_t off = 48;
        if (colors) {
            glEnableVertexAttribArray(11);
            glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, stride, at(off));
            glVertexAttribDivisor(11, divisor);
            off += 16;
        } else {
            glDisableVertexAttribArray(11);
            // With the array off the shader reads this constant: white leaves the colour alone,
            // and the custom data below becomes zero.
            glVertexAttrib4f(11, 1, 1, 1, 1);
        }
        if (custom) {
            glEnableVertexAttribArray(12);
            glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, stride, at(off));
            glVertexAttribDivisor(12, divisor);
            off += 16;
        } else {
            glDisableVertexAttribArray(12);
            glVertexAttrib4f(12, 0, 0, 0, 0);
        }
        // There is no else for bones and decals: unbind_instances leaves both arrays off after a
        // draw, and draw_item_once supplies the constants for programs that read them.
        if (bones) {
            glEnableVertexAttribArray(13);
            glVertexAttribPointer(13, 1, GL_FLOAT, GL_FALSE, stride, at(off));
            glVertexAttribDivisor(13, divisor);
            off += 4;
        }
        if (decals) {
            glEnableVertexAttribArray(14);
            glVertexAttribPointer(14, 4, GL_FLOAT, GL_FALSE, stride, at(off));
            glVertexAttribDivisor(14, divisor);
        }
    }

    // A software renderer runs its whole vertex pipeline once per instance, which costs a
    // four-cornered card several times what its two triangles do. Many instances of so small a
    // mesh (billboards) therefore go as one plain stream in which every vertex carries its
    // instance's rows; the shaders see the same inputs.
    static constexpr size_t STREAM_MAX_VERTICES = 4;
    static constexpr int STREAM_MIN_INSTANCES = 16;
    // Skinned surfaces are left out because draw_stream writes no joints or weights. The limits
    // mean at least 16 instances of a mesh with at most 4 vertices.
    bool streams(const DrawItem& it) const {
        const auto& a = it.surface->arrays;
        return software && (it.multimesh || it.batch >= 0) && it.instances >= STREAM_MIN_INSTANCES &&
               a.positions.size() <= STREAM_MAX_VERTICES && a.joints.empty();
    }
    void drop_stream(KeptStream& k) {
        glDeleteVertexArrays(1, &k.vao);
        glDeleteBuffers(1, &k.vbo);
        glDeleteBuffers(1, &k.ibo);
    }
    // Streams not drawn in the last few views go, and the oldest past the cap.
    void age_streams() {
        // Runs once at the start of each view. A stream last used at clock 10 is still there at 18
        // and goes at 19, as 10 + 8 is then less than the clock.
        ++stream_clock;
        for (auto i = kept_streams.begin(); i != kept_streams.end();) {
            if (i->second.used + STREAM_KEEP_VIEWS < stream_clock) {
                drop_stream(i->second);
                i = kept_streams.erase(i);
            } else {
                ++i;
            }
        }
        // The cap is applied between views, so a single view may go above it while it draws.
        while (kept_streams.size() > STREAM_KEEP_MAX) {
            auto oldest = kept_streams.begin();
            for (auto i = kept_streams.begin(); i != kept_streams.end(); ++i)
                if (i->second.used < oldest->second.used) oldest = i;
            drop_stream(oldest->second);
            kept_streams.erase(oldest);
        }
    }
    // Copies the mesh once per instance into one vertex stream, each vertex followed by its
    // instance's row, and draws it without instancing. When the source can be named by a content
    // number, the stream is kept in buffers of its own, and a later view that asks for the same
    // one draws it straight away.
    void draw_stream(const DrawItem& it, const ViewPlan& plan) {
        const auto& a = it.surface->arrays;
        const size_t nv = a.positions.size();
        const std::vector<float>* src = nullptr;
        int stride = 12;
        bool colors = false, custom = false, bones = false, decals = false;
        uint64_t content = 0;
        if (it.multimesh) {
            src = &it.multimesh->buffer();
            stride = it.multimesh->stride();
            colors = it.multimesh->use_colors();
            custom = it.multimesh->use_custom();
            content = it.multimesh->version();
        } else {
            const InstanceBatch& b = plan.batches[size_t(it.batch)];
            src = &b.data;
            stride = b.stride;
            colors = b.colors;
            custom = b.custom;
            bones = b.bones;
            decals = b.decals;
            content = b.key;
        }
        // Never more instances than the buffer has whole rows for, so the copy below stays inside
        // it.
        const size_t n = std::min(size_t(it.instances), src->size() / size_t(stride));
        const bool has_n = a.normals.size() == nv, has_uv = a.uvs.size() == nv, has_c = a.colors.size() == nv,
                   has_t = a.tangents.size() == nv;
        KeptStream* kept = nullptr;
        uint64_t key = 0;
        // Zero means the content has no name to recognise it by; such a stream goes through the
        // shared buffers and is not kept.
        if (content) {
            // The instance count is part of the key because the same multimesh at the same version
            // may be drawn with fewer instances.
            key = mix_key(mix_key(mix_key(content, it.surface->uid), it.surface->version), uint64_t(n));
            auto found = kept_streams.find(key);
            if (found != kept_streams.end() && found->second.surface == it.surface->uid &&
                found->second.version == it.surface->version && found->second.content == content) {
                KeptStream& k = found->second;
                // Marks the stream as used in this view, which keeps age_streams from dropping it.
                k.used = stream_clock;
                glBindVertexArray(k.vao);
                // Constant attribute values belong to the context and not to the vertex array, so
                // a kept stream has to be given its colour and tangent again.
                if (!has_c) glVertexAttrib4f(3, 1, 1, 1, 1);
                if (!has_t) glVertexAttrib4f(4, 1, 0, 0, 1);
                if (k.indexed) glDrawElements(GL_TRIANGLES, k.count, GL_UNSIGNED_INT, nullptr);
                else glDrawArrays(GL_TRIANGLES, 0, k.count);
                return;
            }
            KeptStream& k = kept_streams[key];
            // An entry found under this key but made from something else keeps its GL names and is
            // filled anew, so nothing is created twice.
            if (!k.vao) {
                glGenVertexArrays(1, &k.vao);
                glGenBuffers(1, &k.vbo);
                glGenBuffers(1, &k.ibo);
            }
            k.surface = it.surface->uid;
            k.version = it.surface->version;
            k.content = content;
            k.used = stream_clock;
            kept = &k;
        }
        // Floats per vertex. Position, normal and uv make 8, and a bare 12-float transform brings
        // it to 20, or 80 bytes. Sixteen cards of four vertices then need 16 * 4 * 20 = 1280
        // floats.
        const size_t mesh_floats = 3 + (has_n ? 3 : 0) + (has_uv ? 2 : 0) + (has_c ? 4 : 0) + (has_t ? 4 : 0);
        const size_t vf = mesh_floats + size_t(stride);
        stream_vertices.resize(n * nv * vf);
        float* o = stream_vertices.data();
        for (size_t i = 0; i < n; ++i) {
            const float* row = src->data() + i * size_t(stride);
            for (size_t v = 0; v < nv; ++v) {
                *o++ = a.positions[v].x, *o++ = a.positions[v].y, *o++ = a.positions[v].z;
                if (has_n) *o++ = a.normals[v].x, *o++ = a.normals[v].y, *o++ = a.normals[v].z;
                if (has_uv) *o++ = a.uvs[v].x, *o++ = a.uvs[v].y;
                if (has_c) *o++ = a.colors[v].x, *o++ = a.colors[v].y, *o++ = a.colors[v].z, *o++ = a.colors[v].w;
                if (has_t) *o++ = a.tangents[v].x, *o++ = a.tangents[v].y, *o++ = a.tangents[v].z, *o++ = a.tangents[v].w;
                // The whole instance row is copied unchanged after each vertex, so
                // instance_attribs can describe it with the same offsets it uses for real
                // instancing.
                o = std::copy_n(row, stride, o);
            }
        }
        if (!stream_vao) {
            glGenVertexArrays(1, &stream_vao);
            glGenBuffers(1, &stream_vbo);
            glGenBuffers(1, &stream_ibo);
        }
        const GLenum usage = kept ? GL_STATIC_DRAW : GL_STREAM_DRAW;
        glBindVertexArray(kept ? kept->vao : stream_vao);
        glBindBuffer(GL_ARRAY_BUFFER, kept ? kept->vbo : stream_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stream_vertices.size() * 4), stream_vertices.data(), usage);
        const GLsizei vs = GLsizei(vf * 4);
        size_t off = 0;
        // Walks the attributes in the order the loop above wrote them, moving off past each one
        // present. The two orders must match.
        auto attr = [&](GLuint loc, int comps, bool on) {
            if (!on) {
                glDisableVertexAttribArray(loc);
                return;
            }
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, vs, reinterpret_cast<void*>(off));
            off += size_t(comps) * 4;
        };
        attr(0, 3, true);
        attr(1, 3, has_n);
        attr(2, 2, has_uv);
        attr(3, 4, has_c);
        attr(4, 4, has_t);
        if (!has_c) glVertexAttrib4f(3, 1, 1, 1, 1);
        if (!has_t) glVertexAttrib4f(4, 1, 0, 0, 1);
        // off now stands just past the mesh's own values, which is where the instance row begins.
        // Divisor 0 makes GL step through it by vertex.
        instance_attribs(stride, colors, custom, bones, decals, off, vs, 0);
        if (!a.indices.empty()) {
            stream_indices.resize(n * a.indices.size());
            uint32_t* k = stream_indices.data();
            // Each copy's indices are shifted by the vertices before it: with four vertices, index
            // 2 of the third instance becomes 2 + 2 * 4 = 10.
            for (size_t i = 0; i < n; ++i)
                for (uint32_t idx : a.indices) *k++ = idx + uint32_t(i * nv);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, kept ? kept->ibo : stream_ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(stream_indices.size() * 4), stream_indices.data(), usage);
            glDrawElements(GL_TRIANGLES, GLsizei(stream_indices.size()), GL_UNSIGNED_INT, nullptr);
        } else {
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(n * nv));
        }
        if (kept) {
            // Stored only now that the buffers are filled; a later hit draws from these two fields
            // alone.
            kept->indexed = !a.indices.empty();
            kept->count = GLsizei(kept->indexed ? stream_indices.size() : n * nv);
            // A kept stream's array keeps its attributes for the next frame.
            return;
        }
        // The shared vertex array serves streams of different layouts, so the instance arrays are
        // switched off for the next one to start clean.
        unbind_instances();
    }

    // Puts attributes 8 to 14 back to plain constants. A surface's vertex array is also used for
    // single draws, which would otherwise go on reading the old instance buffer and miss the
    // constants draw_item_once sets.
    void unbind_instances() {
        for (GLuint i = 8; i <= 14; ++i) {
            glDisableVertexAttribArray(i);
            glVertexAttribDivisor(i, 0);
        }
    }

    // ---------- targets

    static void make_target(Target& t, int w, int h, GLenum fmt, bool depth, bool linear = true) {
        // Only the size is compared, so a given Target must be asked for with the same format each
        // time. When the target is remade, its framebuffer and texture are left bound; when it is
        // not, nothing is touched. Callers therefore bind what they need afterwards.
        if (t.fbo && t.w == w && t.h == h) return;
        free_target(t);
        t.w = w;
        t.h = h;
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glGenTextures(1, &t.color);
        glBindTexture(GL_TEXTURE_2D, t.color);
        // Formats other than RGBA16F and R8 are described as RGBA bytes. No pixels are passed, but
        // GL still checks that the description fits the format.
        GLenum type = fmt == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
        GLenum f = fmt == GL_R8 ? GL_RED : GL_RGBA;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(fmt), w, h, 0, f, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        // The depth is a texture, not a renderbuffer, because the occlusion pass samples it.
        if (depth) {
            glGenTextures(1, &t.depth);
            glBindTexture(GL_TEXTURE_2D, t.depth);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
        }
    }

    // Four RGBA8 layers of one array texture, each a colour attachment of one framebuffer.
    static void make_layered_target(Target& t, int w, int h) {
        if (t.fbo && t.w == w && t.h == h) return;
        free_target(t);
        t.w = w;
        t.h = h;
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glGenTextures(1, &t.color);
        glBindTexture(GL_TEXTURE_2D_ARRAY, t.color);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, w, h, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLenum bufs[4];
        for (int i = 0; i < 4; ++i) {
            glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), t.color, 0, i);
            bufs[i] = GL_COLOR_ATTACHMENT0 + GLenum(i);
        }
        // The list of draw buffers is part of the framebuffer's own state, so setting it once is
        // enough. Without it only the first layer would be written.
        glDrawBuffers(4, bufs);
    }

    static void free_target(Target& t) {
        if (!t.fbo) return;
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.color);
        if (t.depth) glDeleteTextures(1, &t.depth);
        // Zeroed names and size make a second call do nothing and the next make_target build
        // afresh.
        t = Target{};
    }

    void ensure_shadow(int size) {
        // One depth array of four layers with a framebuffer for each, shared by all views and
        // rebuilt when the size changes.
        if (shadow_tex && shadow_size == size) return;
        if (shadow_tex) {
            glDeleteTextures(1, &shadow_tex);
            glDeleteFramebuffers(4, shadow_fbo);
        }
        shadow_size = size;
        glGenTextures(1, &shadow_tex);
        glBindTexture(GL_TEXTURE_2D_ARRAY, shadow_tex);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT24, size, size, 4, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The sampler compares and returns lit or unlit in place of depth, and linear filtering
        // then blends four such answers, which softens the edge.
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(4, shadow_fbo);
        for (int i = 0; i < 4; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo[i]);
            glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, shadow_tex, 0, i);
            // A framebuffer with depth alone has no colour to write or read, and saying so keeps
            // it complete on drivers that insist on it.
            GLenum none = GL_NONE;
            glDrawBuffers(1, &none);
            glReadBuffer(GL_NONE);
        }
    }

    // ---------- drawing

    void fullscreen() {
        // No vertex buffer: the vertex shader has to make the triangle's corners from the vertex
        // number. The core profile still wants a vertex array bound, hence the empty one.
        glBindVertexArray(empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // Matches parameter names to uniforms once for each pair of program and material, so that
    // draws need no lookup by string. Parameters the program does not have are left out. The
    // returned list is good until the material's parameter set changes or the cache is cleared.
    const std::vector<std::pair<const UniformInfo*, const ShaderValue*>>& resolved_params(const Program& p,
                                                                                        const Material& m) {
        auto& cache = const_cast<Program&>(p).resolved;
        // Materials made and dropped at run time leave entries behind: start afresh now and then.
        if (cache.size() > 4096) cache.clear();
        ResolvedParams& rp = cache[m.id()];
        if (rp.version != m.params_version()) {
            rp.list.clear();
            for (auto& [name, value] : m.params())
                if (auto* u = p.find(name.c_str())) rp.list.emplace_back(u, &value);
            rp.version = m.params_version();
        }
        return rp.list;
    }

    // Writes the material's values to the program in use and sets culling, depth and blending.
    // use(p) must come first, since the uniform calls act on the current program and a change of
    // program is what clears bound_material.
    void set_material(const Program& p, const Material& m, bool shadow) {
        // Consecutive draws with one material skip everything below. This is right only while no
        // one else has touched the state, so draw clears bound_material between passes.
        if (bound_material == &m) return;
        bound_material = &m;
        const SceneLocs& a = p.at;
        if (a.albedo >= 0) {
            Vec3 c = to_linear(m.albedo);
            glUniform4f(a.albedo, c.x, c.y, c.z, m.albedo.w);
        }
        if (a.has_albedo_tex >= 0) glUniform1i(a.has_albedo_tex, m.albedo_texture ? 1 : 0);
        if (m.albedo_texture) bind_texture(U_ALBEDO, m.albedo_texture.get());
        if (a.roughness >= 0) glUniform1f(a.roughness, m.roughness);
        if (a.metallic >= 0) glUniform1f(a.metallic, m.metallic);
        if (a.emission >= 0) {
            // The energy is applied after the change to linear light, so doubling it doubles the
            // light given off.
            Vec3 e = to_linear(Color(m.emission, 1.0f)) * m.emission_energy;
            glUniform3f(a.emission, e.x, e.y, e.z);
        }
        if (a.uv_scale >= 0) glUniform2f(a.uv_scale, m.uv_scale.x, m.uv_scale.y);
        if (a.vertex_colors >= 0) glUniform1i(a.vertex_colors, m.vertex_colors ? 1 : 0);
        if (a.alpha_cut >= 0) glUniform1f(a.alpha_cut, m.alpha_cut);
        if (a.billboard >= 0) glUniform1i(a.billboard, int(m.billboard));
        bool unshaded = m.unshaded || (p.custom && p.file.unshaded);
        if (a.unshaded >= 0) glUniform1i(a.unshaded, unshaded ? 1 : 0);
        if (a.receive_shadows >= 0) glUniform1i(a.receive_shadows, m.receive_shadows ? 1 : 0);
        if (a.fog >= 0) glUniform1i(a.fog, m.fog && !(p.custom && !p.file.fog) ? 1 : 0);
        const auto& params = resolved_params(p, m);
        auto& last = const_cast<Program&>(p).set_by_material;
        // Uniforms the last material set and this one does not go back to the shader's own value.
        // If the last one set a tint and wind and this one sets only a tint, wind alone is
        // restored.
        for (const UniformInfo* u : last)
            if (std::none_of(params.begin(), params.end(), [u](const auto& e) { return e.first == u; })) restore_initial(*u);
        last.clear();
        for (auto& [u, value] : params) {
            set_uniform(*u, *value);
            last.push_back(u);
        }
        // Render state.
        Material::Cull cull = m.cull;
        // A custom shader's declared culling wins over the material's, but only when it asks for
        // none or front; back leaves the material's choice standing.
        if (p.custom && p.file.cull == ShaderFile::Cull::None) cull = Material::Cull::None;
        if (p.custom && p.file.cull == ShaderFile::Cull::Front) cull = Material::Cull::Front;
        if (cull == Material::Cull::None) glDisable(GL_CULL_FACE);
        else {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == Material::Cull::Back ? GL_BACK : GL_FRONT);
        }
        // Depth and blending are the same for all shadow casters and were set by draw before the
        // cascades; a material must not change them there.
        if (shadow) return;
        bool dt = m.depth_test && !(p.custom && !p.file.depth_test);
        if (dt) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        auto blend = ShaderFile::Blend::Opaque;
        if (m.transparency == Material::Transparency::Alpha) blend = ShaderFile::Blend::Alpha;
        if (m.transparency == Material::Transparency::Additive) blend = ShaderFile::Blend::Add;
        if (p.custom && p.file.blend != ShaderFile::Blend::Opaque) blend = p.file.blend;
        // Blended surfaces do not write depth whatever the material says, or they would hide other
        // blended things drawn after them.
        bool dw = m.depth_write && blend == ShaderFile::Blend::Opaque && !(p.custom && !p.file.depth_write);
        glDepthMask(dw ? GL_TRUE : GL_FALSE);
        switch (blend) {
        case ShaderFile::Blend::Opaque: glDisable(GL_BLEND); break;
        case ShaderFile::Blend::Alpha:
            glEnable(GL_BLEND);
            // Alpha has factors of its own so that coverage builds up: a half-transparent surface
            // over an empty, transparent background leaves alpha 0.5, where the colour factors
            // would leave 0.25.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case ShaderFile::Blend::Add:
            glEnable(GL_BLEND);
            // Adds light but keeps the alpha that is there, so a glow over a transparent
            // background does not make it opaque.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case ShaderFile::Blend::Mul:
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_COLOR, GL_ZERO);
            break;
        }
    }

    // One frame after warm_variants: every visible draw is drawn again in its other lighting
    // cases, in its own state, so a software driver builds each of those ways of drawing then
    // (under the loading screen) and not on the frame a blast first lights it.
    bool warm_siblings = false;

    // The four shading values from 0 to 3 are tried in turn, leaving out the one just drawn.
    // Shadow draws are not repeated, as the shading value has no part in them.
    void draw_item(const DrawItem& it, bool shadow, const ViewPlan& plan, const Mat4* light_vp) {
        draw_item_once(it, shadow, plan, light_vp);
        if (!warm_siblings || shadow) return;
        for (uint8_t skip = 0; skip < 4; ++skip) {
            if (skip == it.shading) continue;
            DrawItem other = it;
            other.shading = skip;
            draw_item_once(other, false, plan, nullptr);
        }
    }

    // Chooses the program variant for one item, sets its material and per-draw values, binds the
    // geometry and issues the call. The order matters: uniforms need the program in use, and the
    // instance arrays are set in the vertex array bound just before.
    void draw_item_once(const DrawItem& it, bool shadow, const ViewPlan& plan, const Mat4* light_vp) {
        const Material& m = *it.material;
        bool inst = it.multimesh != nullptr || it.batch >= 0;
        // Both halves are needed: a skin on a surface without joints draws as a plain mesh.
        bool skinned = it.skin && !it.surface->arrays.joints.empty();
        bool cut = m.transparency == Material::Transparency::AlphaCut;
        const InstanceBatch* batch = it.batch >= 0 ? &plan.batches[size_t(it.batch)] : nullptr;
        bool decals = !shadow && (it.decal_count > 0 || (batch && batch->decals));
        // The shadow pass ignores the shading flags by passing 0; otherwise the same depth program
        // would be built again for each lighting case.
        Program* p = scene_program(m.shader_name, inst, skinned, shadow, cut, decals, shadow ? 0 : it.shading);
        if (!p) return;
        // Tested after the program is fetched because the mode comes from the shader file, which
        // is parsed when the program is built.
        if (shadow && p->custom && !p->file.cast_shadows) return;
        use(p);
        set_material(*p, m, shadow);
        const SceneLocs& at = p->at;
        if (at.model >= 0) glUniformMatrix4fv(at.model, 1, GL_FALSE, &it.model[0][0]);
        if (light_vp && at.light_vp >= 0) glUniformMatrix4fv(at.light_vp, 1, GL_FALSE, &(*light_vp)[0][0]);
        if (skinned) {
            glActiveTexture(GL_TEXTURE0 + U_BONES);
            glBindTexture(GL_TEXTURE_2D, bones_tex);
            glVertexAttrib1f(13, float(it.bone_base));  // drawn alone; a batch's rows say it per instance
        }
        if (decals) {
            glActiveTexture(GL_TEXTURE0 + U_DECAL);
            glBindTexture(GL_TEXTURE_2D, atlas_tex);
            glActiveTexture(GL_TEXTURE0 + U_DECAL_DATA);
            glBindTexture(GL_TEXTURE_2D, decals_tex);
            // Drawn alone: the draw's own; a batch's rows say it per instance.
            float d[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
            // Up to four decals, each an index into the view's list, with -1 for an empty place:
            // decals 5 and 9 give (5, 9, -1, -1).
            for (int i = 0; i < it.decal_count && i < 4; ++i) d[i] = float(it.decals[i]);
            glVertexAttrib4fv(14, d);
        }
        if (!inst) glVertexAttrib4fv(12, &it.custom[0]);  // drawn alone; a batch's rows say it per instance
        if (inst && streams(it)) {
            draw_stream(it, plan);
            return;
        }
        GLuint vao = mesh_vao(*it.surface);
        glBindVertexArray(vao);
        // Without these a surface that has no colours or tangents would take over whatever
        // constant an earlier draw left: white, and a tangent along x.
        if (!(it.surface->gpu.count & 1)) glVertexAttrib4f(3, 1, 1, 1, 1);
        if (!(it.surface->gpu.count & 2)) glVertexAttrib4f(4, 1, 0, 0, 1);
        if (it.multimesh) bind_instances(*it.multimesh);
        else if (it.batch >= 0) bind_batch(plan.batches[size_t(it.batch)]);
        const auto& a = it.surface->arrays;
        if (!a.indices.empty()) {
            if (inst) glDrawElementsInstanced(GL_TRIANGLES, GLsizei(a.indices.size()), GL_UNSIGNED_INT, nullptr, it.instances);
            else glDrawElements(GL_TRIANGLES, GLsizei(a.indices.size()), GL_UNSIGNED_INT, nullptr);
        } else {
            if (inst) glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(a.positions.size()), it.instances);
            else glDrawArrays(GL_TRIANGLES, 0, GLsizei(a.positions.size()));
        }
        if (inst) unbind_instances();
    }

    Vec4 atlas_rect(const Texture* t) {
        auto it = atlas_rects.find(t->id());
        if (it != atlas_rects.end() && it->second.second == t->version()) return it->second.first;
        const Image& img = t->image();
        // A picture larger than the atlas is cut to its top-left part, not scaled down.
        int w = std::min(img.width, atlas_size), h = std::min(img.height, atlas_size);
        if (img.empty()) return Vec4(0, 0, 0, 0);
        Vec4 rect;
        if (it != atlas_rects.end()) {
            rect = it->second.first;  // same place, new pixels
        } else {
            // The picture does not fit on the rest of this row, so a new row starts below the
            // tallest picture of the last one.
            if (shelf_x + w > atlas_size) {
                shelf_x = 0;
                shelf_y += shelf_h;
                shelf_h = 0;
            }
            if (shelf_y + h > atlas_size) {
                // Full: start over; pictures in use come back as they are drawn.
                atlas_rects.clear();
                shelf_x = shelf_y = shelf_h = 0;
            }
            rect = Vec4(float(shelf_x) / float(atlas_size), float(shelf_y) / float(atlas_size),
                        float(w) / float(atlas_size), float(h) / float(atlas_size));
            // Two texels are left free to the right and below. Pictures of 100 by 60 and 100 by 80
            // in turn move shelf_x to 102 and 204, and shelf_h to 62 and then 82.
            shelf_x += w + 2;
            shelf_h = std::max(shelf_h, h + 2);
        }
        glBindTexture(GL_TEXTURE_2D, atlas_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Tells GL how long a source row really is, so that a picture cut to w reads each row from
        // its right start.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, img.width);
        glTexSubImage2D(GL_TEXTURE_2D, 0, int(rect.x * float(atlas_size)), int(rect.y * float(atlas_size)), w, h,
                        GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
        // Unpack settings are shared by all uploads, and upload relies on rows being exactly as
        // wide as the picture.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Half a texel in, so bilinear taps never reach a neighbour.
        Vec4 inset(rect.x + 0.5f / atlas_size, rect.y + 0.5f / atlas_size, rect.z - 1.0f / atlas_size,
                   rect.w - 1.0f / atlas_size);
        atlas_rects[t->id()] = {inset, t->version()};
        return inset;
    }

    // Fills the Frame block for this view and binds it. draw_sky_map copies from fb, so this has
    // to run before it.
    void fill_frame(const ViewPlan& plan, const Environment& env) {
        FrameBlock& f = fb;
        // Clears what the last view left, so light slots beyond this view's count hold zeros.
        std::memset(&f, 0, sizeof f);
        Mat4 vp = plan.proj * plan.view;
        put(f.view, plan.view);
        put(f.proj, plan.proj);
        put(f.view_proj, vp);
        put(f.inv_view_proj, glm::inverse(vp));
        put4(f.camera_pos, Vec4(plan.cam_pos, float(r.time())));
        put4(f.sun_dir, Vec4(plan.sun_dir, plan.has_sun ? 1.0f : 0.0f));
        put4(f.sun_color, Vec4(plan.sun_color, 1.0f));
        put4(f.ambient, Vec4(to_linear(env.ambient_color) * env.ambient_energy, env.sky_contribution));
        put4(f.fog_color, Vec4(to_linear(env.fog_color) * env.fog_energy, env.fog_density));
        put4(f.fog_params, Vec4(env.fog_sun_scatter, env.fog_aerial_perspective, env.fog_sky_affect,
                                env.fog_enabled ? 1.0f : 0.0f));
        put4(f.viewport, Vec4(float(plan.width), float(plan.height), 1.0f / float(plan.width), 1.0f / float(plan.height)));
        for (int c = 0; c < 4; ++c) {
            put(f.shadow_mat[c], plan.cascades[c].view_proj);
            f.cascade_far[c] = plan.cascades[c].far_dist;
            f.cascade_texel[c] = plan.cascades[c].texel;
        }
        // The far end of the last cascade in use, or 0 without shadows. The fade start is a share
        // of it: a range of 100 with fade_start 0.8 starts fading at 80.
        float range = plan.cascade_count ? plan.cascades[plan.cascade_count - 1].far_dist : 0.0f;
        put4(f.shadow_params, Vec4(plan.shadow.bias, plan.shadow.normal_bias, range * plan.shadow.fade_start, range));
        put4(f.shadow_misc, Vec4(float(plan.cascade_count), plan.shadow.blend_cascades ? 1.0f : 0.0f,
                                 plan.shadows ? 1.0f : 0.0f, env.reflection_energy));
        // The arrays hold eight lights, so later ones in the plan are dropped here; counts[0] is
        // limited in the same way.
        for (size_t i = 0; i < plan.lights.size() && i < 8; ++i) {
            const LightData& l = plan.lights[i];
            put4(f.light_pos[i], Vec4(l.pos, l.range));
            put4(f.light_color[i], Vec4(l.color, l.attenuation));
            put4(f.light_dir[i], Vec4(l.dir, l.cos_outer));
            put4(f.light_misc[i], Vec4(l.angle_attenuation, 0, 0, 0));
        }
        f.env[0] = env.ambient_energy;
        f.env[1] = plan.shadow.blur;
        f.counts[0] = int(std::min<size_t>(plan.lights.size(), 8));
        glBindBuffer(GL_UNIFORM_BUFFER, frame_ubo);
        glBufferData(GL_UNIFORM_BUFFER, sizeof f, &f, GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, frame_ubo);
    }

    // map chooses between the small panorama and the full-screen background, two programs from one
    // sky body. The key holds both the name and the kind, as simple_program needs.
    Program* sky_program(bool map, const Environment& env) {
        std::string name = env.sky_material && !env.sky_material->shader_name.empty() ? env.sky_material->shader_name : "";
        std::string key = std::string("sky:") + (map ? "map:" : "") + name;
        auto it = programs.find(key);
        if (it != programs.end()) return it->second.get();
        std::string body = name.empty() ? load_engine("sky_default") : r.shader_source(name);
        // An unknown sky shader falls back to the default one, and the result is stored under the
        // unknown name, so the lookup is not repeated.
        if (body.empty()) body = load_engine("sky_default");
        std::vector<std::string> defs;
        defs.push_back(map ? "SKY_MAP" : "SKY_RAY");
        return simple_program(key, "fullscreen.vert", "sky.frag", defs, body);
    }

    // The map sees the sky from nowhere in particular at no particular time: its frame holds
    // the sun, the ambient light and the fog, and no camera, clock, shadows or lights, so
    // that what it is drawn from is all in SkyKey.
    FrameBlock sky_frame() const {
        FrameBlock f{};
        std::memcpy(f.sun_dir, fb.sun_dir, 16);
        std::memcpy(f.sun_color, fb.sun_color, 16);
        std::memcpy(f.ambient, fb.ambient, 16);
        std::memcpy(f.fog_color, fb.fog_color, 16);
        std::memcpy(f.fog_params, fb.fog_params, 16);
        std::memcpy(f.env, fb.env, 16);
        return f;
    }

    // Draws the sky into a 128 by 64 map and from that a 32 by 16 map of ambient light. Both are
    // skipped when nothing they depend on has changed, which means a full key has to be gathered
    // for each view and compared with the last one.
    void draw_sky_map(const Environment& env) {
        make_target(sky_map, 128, 64, GL_RGBA16F, false);
        Program* p = sky_program(true, env);
        if (!p) return;
        SkyKey key;
        key.valid = true;
        key.program = p;
        key.material = env.sky_material ? env.sky_material->id() : 0;
        if (env.sky_material) {
            key.params = env.sky_material->params();
            for (auto& [name, value] : key.params)
                if (auto* t = std::get_if<TexturePtr>(&value)) key.texture_versions.push_back(*t ? (*t)->version() : 0);
        }
        // Only globals this program reads go into the key, so changing another one does not redraw
        // the sky. The map's order stays the same for a given program, which lets the lists be
        // compared item by item.
        for (auto& [name, u] : p->uniforms)
            if (const ShaderValue* g = r.global(name)) {
                key.globals.push_back(*g);
                if (auto* t = std::get_if<TexturePtr>(g)) key.texture_versions.push_back(*t ? (*t)->version() : 0);
            }
        key.frame = sky_frame();
        const SkyKey& old = sky_key;
        if (old.valid && old.program == key.program && old.material == key.material && old.globals == key.globals &&
            old.params == key.params && old.texture_versions == key.texture_versions &&
            std::memcmp(&old.frame, &key.frame, sizeof key.frame) == 0)
            return;
        if (!sky_ubo) glGenBuffers(1, &sky_ubo);
        glBindBuffer(GL_UNIFORM_BUFFER, sky_ubo);
        glBufferData(GL_UNIFORM_BUFFER, sizeof key.frame, &key.frame, GL_STATIC_DRAW);
        // Takes the place of the view's own frame at binding 0 for both maps; the last line puts
        // the view's buffer back. The early return above comes before this swap, so it has nothing
        // to undo.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, sky_ubo);
        sky_key = std::move(key);
        glBindFramebuffer(GL_FRAMEBUFFER, sky_map.fbo);
        glViewport(0, 0, 128, 64);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        use(p);
        if (env.sky_material)
            for (auto& [name, value] : env.sky_material->params())
                if (auto* u = p->find(name.c_str())) set_uniform(*u, value);
        fullscreen();
        glBindTexture(GL_TEXTURE_2D, sky_map.color);
        // make_target sets a filter without mip levels. Here the map gets levels, so that a
        // blurred sky can be read from the smaller ones.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // The left and right edges of the map meet, and repeating lets filtering run across the
        // join where clamping would leave a seam.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glGenerateMipmap(GL_TEXTURE_2D);
        // And the light it casts from all round, for ambient light.
        make_target(irr_map, 32, 16, GL_RGBA16F, false);
        if (Program* ip = simple_program("irradiance", "fullscreen.vert", "irradiance.frag")) {
            glBindFramebuffer(GL_FRAMEBUFFER, irr_map.fbo);
            glViewport(0, 0, 32, 16);
            use(ip);
            bind_tex(U_ALBEDO, sky_map.color);
            fullscreen();
            glBindTexture(GL_TEXTURE_2D, irr_map.color);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        }
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, frame_ubo);
    }

    // Draws each group of particles as instanced quads, one stream upload and one call a group.
    // The first pool's settings stand for the whole group, so pools that share a draw must agree
    // on them.
    void draw_particles(const ViewPlan& plan) {
        Program* p = simple_program("particles", "particles.vert", "particles.frag");
        if (!p) return;
        glEnable(GL_DEPTH_TEST);
        // Particles are tested against the scene but write no depth, so they do not cut holes in
        // one another.
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        use(p);
        if (!particle_vao) {
            // One stream buffer serves every draw: each upload orphans the last one's storage.
            glGenVertexArrays(1, &particle_vao);
            glGenBuffers(1, &particle_vbo);
            glBindVertexArray(particle_vao);
            // Attribute 0 takes the unit quad, a corner for each vertex; 8 to 10 step once per
            // particle. Each pointer remembers the buffer bound when it was set, so the order of
            // binds here decides where the data comes from.
            glBindBuffer(GL_ARRAY_BUFFER, quad_vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, particle_vbo);
            for (GLuint i = 0; i < 3; ++i) {
                glEnableVertexAttribArray(8 + i);
                glVertexAttribPointer(8 + i, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(size_t(i) * 16));
                glVertexAttribDivisor(8 + i, 1);
            }
        }
        glBindVertexArray(particle_vao);
        glBindBuffer(GL_ARRAY_BUFFER, particle_vbo);
        Vec3 cam = plan.cam_pos;
        for (const ParticleDraw& draw : plan.particles) {
            const auto& s = draw.pools.front()->settings;
            // Far to near within the draw for alpha blending.
            particle_order.clear();
            for (const Particles* ps : draw.pools)
                for (auto& q : ps->particles()) particle_order.emplace_back(ps, &q);
            // Squared distances sort the same way as distances and need no root. Other blend modes
            // skip the sort.
            if (s.blend == ParticleSettings::Blend::Alpha)
                std::sort(particle_order.begin(), particle_order.end(), [&](const auto& a, const auto& b) {
                    Vec3 da = a.second->pos - cam, db = b.second->pos - cam;
                    return glm::dot(da, da) > glm::dot(db, db);
                });
            scratch.clear();
            for (auto& [ps, q] : particle_order) {
                Color c = ps->color_at(*q);
                float sz = ps->size_at(*q);
                // Twelve floats, matching the 48-byte stride above: position and size, then
                // colour, then rotation and axis.
                scratch.insert(scratch.end(), {q->pos.x, q->pos.y, q->pos.z, sz, c.x, c.y, c.z, c.w, q->rot, q->axis.x,
                                               q->axis.y, q->axis.z});
            }
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scratch.size() * 4), scratch.data(), GL_STREAM_DRAW);
            bool add = s.blend == ParticleSettings::Blend::Additive;
            bool cut = s.blend == ParticleSettings::Blend::Cut;
            // Here the colour is added without being multiplied by alpha, unlike additive
            // materials; u_additive tells the shader which case it is in.
            if (add) glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
            else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUniform1i(p->loc("u_billboard"), s.billboard ? 1 : 0);
            glUniform1i(p->loc("u_lit"), s.lit ? 1 : 0);
            glUniform1i(p->loc("u_additive"), add ? 1 : 0);
            glUniform1f(p->loc("u_energy"), s.energy);
            // A threshold of -1 lies below any alpha, so outside Cut mode a test against it
            // discards nothing.
            glUniform1f(p->loc("u_alpha_cut"), cut ? s.alpha_cut : -1.0f);
            glUniform1i(p->loc("u_has_tex"), s.texture ? 1 : 0);
            if (s.texture) bind_texture(U_ALBEDO, s.texture.get());
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(particle_order.size()));
        }
        // Depth writes have to be back on before the next clear, since glClear leaves depth alone
        // while they are off.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    void bind_tex(int unit, GLuint id) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, id);
    }

    void draw(const ViewPlan& plan);
};

// Needs a current GL context. Makes the small objects that are always needed and leaves the rest
// to first use; ok() then tells whether the standard material could be built.
GLDevice::GLDevice(Renderer& r) : _d(std::make_unique<Impl>(r)) {
    auto& d = *_d;
    graveyard().live = true;
    glGenBuffers(1, &d.frame_ubo);
    glGenVertexArrays(1, &d.empty_vao);
    // Corners in triangle-strip order, centred on the origin and one unit wide.
    const float quad[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenBuffers(1, &d.quad_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.quad_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &d.white_tex);
    glBindTexture(GL_TEXTURE_2D, d.white_tex);
    // A single texel is a whole mip chain by itself, so the texture is complete under GL's default
    // filter and none has to be set.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glGenTextures(1, &d.white3d);
    glBindTexture(GL_TEXTURE_3D, d.white3d);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glGenTextures(1, &d.atlas_tex);
    glBindTexture(GL_TEXTURE_2D, d.atlas_tex);
    // Only the room is set aside; atlas_rect fills it picture by picture. The sRGB format makes GL
    // turn the decals linear as they are sampled.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, d.atlas_size, d.atlas_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    d.software = software();
    // The standard material must build, or nothing could be drawn.
    d.ok = d.scene_program("", false, false, false, false, false) != nullptr;
}

// Also needs the context current. Optional objects are tested before deletion because they are
// made on first use.
GLDevice::~GLDevice() {
    auto& d = *_d;
    for (auto& [k, p] : d.programs)
        if (p) glDeleteProgram(p->id);
    for (auto& [k, t] : d.targets) {
        for (Target* x : {&t.hdr, &t.ao, &t.ao_blur, &t.ldr, &t.up, &t.up4}) Impl::free_target(*x);
        for (auto& g : t.glow) Impl::free_target(g);
    }
    for (auto& [k, t] : d.viewport_out) Impl::free_target(t);
    if (d.particle_vao) {
        glDeleteVertexArrays(1, &d.particle_vao);
        glDeleteBuffers(1, &d.particle_vbo);
    }
    Impl::free_target(d.sky_map);
    Impl::free_target(d.irr_map);
    if (d.shadow_tex) {
        glDeleteTextures(1, &d.shadow_tex);
        glDeleteFramebuffers(4, d.shadow_fbo);
    }
    glDeleteTextures(1, &d.white_tex);
    glDeleteTextures(1, &d.white3d);
    glDeleteTextures(1, &d.atlas_tex);
    glDeleteBuffers(1, &d.frame_ubo);
    if (d.sky_ubo) glDeleteBuffers(1, &d.sky_ubo);
    glDeleteBuffers(1, &d.quad_vbo);
    if (d.batch_vbo) glDeleteBuffers(1, &d.batch_vbo);
    for (auto& [key, kept] : d.kept_streams) d.drop_stream(kept);
    if (d.stream_vao) {
        glDeleteVertexArrays(1, &d.stream_vao);
        glDeleteBuffers(1, &d.stream_vbo);
        glDeleteBuffers(1, &d.stream_ibo);
    }
    if (d.bones_tex) glDeleteTextures(1, &d.bones_tex);
    if (d.decals_tex) glDeleteTextures(1, &d.decals_tex);
    glDeleteVertexArrays(1, &d.empty_vao);
    // Deletes the names queued so far while the context is still there. Once live is false,
    // handles that die later no longer queue theirs.
    begin_frame();
    graveyard().live = false;
}

bool GLDevice::ok() const { return _d->ok; }

int GLDevice::error_count() const { return _d->errors; }

void GLDevice::check_errors(const char* where) {
    // GL may hold several errors at once, so they are read until none is left. The limit ends the
    // loop if the driver goes on reporting one, as it can when the context is lost.
    for (int i = 0; i < 16; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        ++_d->errors;
        // Each error code is logged the first time only, or a fault repeated every frame would
        // flood the log; error_count still counts them all.
        if (_d->logged_errors.insert(unsigned(e)).second) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "ОКНО: ошибка GL 0x%04x (%s)", unsigned(e), where);
            Log::warn(buf);
        }
    }
}

// Recognises Mesa's two software rasterisers by name. A null name, which GL gives without a
// current context, counts as hardware.
bool GLDevice::software() const {
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string n = name ? name : "";
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos;
}

void GLDevice::forget_programs() {
    for (auto& [k, p] : _d->programs)
        if (p) glDeleteProgram(p->id);
    _d->programs.clear();
    // A new Program may be given the address of a deleted one. Left as it was, bound could match
    // it by chance and skip glUseProgram; the sky key holds such a pointer too.
    _d->bound = nullptr;
    _d->sky_key.valid = false;
}

void GLDevice::begin_frame() {
    // The repeated drawing asked for by warm_variants lasts until here, so it covers the views
    // drawn between that call and the next begin_frame.
    _d->warm_siblings = false;
    auto& g = graveyard();
    if (!g.textures.empty()) glDeleteTextures(GLsizei(g.textures.size()), g.textures.data());
    if (!g.buffers.empty()) glDeleteBuffers(GLsizei(g.buffers.size()), g.buffers.data());
    if (!g.arrays.empty()) glDeleteVertexArrays(GLsizei(g.arrays.size()), g.arrays.data());
    g.textures.clear();
    g.buffers.clear();
    g.arrays.clear();
}

void GLDevice::clear_window(int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLDevice::draw_view(const ViewPlan& plan) {
    _d->draw(plan);
    check_errors(plan.target ? "viewport" : "view");
}

void GLDevice::Impl::draw(const ViewPlan& plan) {
    const Environment& env = *plan.env;
    // Other code may have changed the program or the texture units since the last view, so the
    // first use() must do its work in full.
    bound = nullptr;
    age_streams();
    // The reference stays good through the whole view, since an unordered_map does not move its
    // elements.
    ViewTargets& vt = targets[plan.target ? plan.target->instance_id() : 0];
    int w = plan.width, h = plan.height;
    make_target(vt.hdr, w, h, GL_RGBA16F, true);
    fill_frame(plan, env);
    upload_bones(plan);
    upload_decals(plan);
    draw_sky_map(env);

    // Shadow cascades.
    if (plan.shadows && plan.cascade_count > 0) {
        ensure_shadow(r.shadow_size());
        glViewport(0, 0, shadow_size, shadow_size);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the casters a little away from the light, more so on slopes, so that a surface
        // does not shade itself through rounding.
        glPolygonOffset(1.5f, 2.0f);
        for (int c = 0; c < plan.cascade_count; ++c) {
            glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo[c]);
            glClear(GL_DEPTH_BUFFER_BIT);
            bound_material = nullptr;
            for (auto& it : plan.cascades[c].casters) draw_item(it, true, plan, &plan.cascades[c].view_proj);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glActiveTexture(GL_TEXTURE0 + U_SHADOW);
        glBindTexture(GL_TEXTURE_2D_ARRAY, shadow_tex);
    } else {
        // The shadow sampler needs a depth array bound even when nothing casts, so a small one
        // stands in; the frame block tells the shader that shadows are off.
        ensure_shadow(256);
        glActiveTexture(GL_TEXTURE0 + U_SHADOW);
        glBindTexture(GL_TEXTURE_2D_ARRAY, shadow_tex);
    }
    // Bound after the sky and shadow work, which uses units of its own. Scene draws leave these
    // two units alone, so once for the view is enough.
    bind_tex(U_SKY, sky_map.color);
    bind_tex(U_IRRADIANCE, irr_map.color);

    // The 3D view in HDR.
    glBindFramebuffer(GL_FRAMEBUFFER, vt.hdr.fbo);
    glViewport(0, 0, w, h);
    // Must come before the clear: glClear writes no depth while the depth mask is off.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    if (env.background == Environment::Background::Color) {
        Vec3 c = to_linear(env.background_color);
        glClearColor(c.x, c.y, c.z, 1.0f);
    } else {
        // Black with zero alpha, which leaves uncovered pixels transparent for a Clear background.
        // For Sky it is painted over below.
        glClearColor(0, 0, 0, 0);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Shadow draws leave set_material before depth and blending are set, so a material met there
    // must be set again in full for this pass.
    bound_material = nullptr;
    // A picture drawn upside down reverses the winding of its triangles; without this, culling
    // would remove the front faces.
    glFrontFace(plan.flip_y ? GL_CW : GL_CCW);
    {
        // A software renderer rasterises only what was flushed: handing it the pass in parts
        // lets its threads fill pixels while this one still sets up the rest.
        int64_t since_flush = 0;
        for (auto& it : plan.opaque) {
            draw_item(it, false, plan, nullptr);
            // Counted by triangles times instances, so one large multimesh can reach the limit by
            // itself.
            since_flush += int64_t(it.surface->arrays.triangle_count()) * it.instances;
            if (software && since_flush >= FLUSH_TRIANGLES) {
                glFlush();
                since_flush = 0;
            }
        }
    }
    if (env.background == Environment::Background::Sky) {
        if (Program* p = sky_program(false, env)) {
            use(p);
            if (env.sky_material)
                for (auto& [name, value] : env.sky_material->params())
                    if (auto* u = p->find(name.c_str())) set_uniform(*u, value);
            glDepthMask(GL_FALSE);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            // Drawn at the far plane behind everything opaque.
            glDepthFunc(GL_LEQUAL);
            // Squeezes every depth to 1.0, the value the clear left. With a less-or-equal test the
            // sky then passes only where nothing has been drawn, and opaque pixels are not shaded
            // twice.
            glDepthRange(1.0, 1.0);
            fullscreen();
            glDepthRange(0.0, 1.0);
            glDepthMask(GL_TRUE);
        }
    }
    bound_material = nullptr;
    for (auto& it : plan.transparent) draw_item(it, false, plan, nullptr);
    if (!plan.particles.empty()) draw_particles(plan);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);

    // Ambient occlusion at half size.
    int hw = std::max(w / 2, 1), hh = std::max(h / 2, 1);
    // Left out for orthographic views.
    bool ao = env.ssao_enabled && !plan.ortho;
    if (ao) {
        make_target(vt.ao, hw, hh, GL_R8, false);
        make_target(vt.ao_blur, hw, hh, GL_R8, false);
        if (Program* p = simple_program("ssao", "fullscreen.vert", "ssao.frag")) {
            glBindFramebuffer(GL_FRAMEBUFFER, vt.ao.fbo);
            glViewport(0, 0, hw, hh);
            use(p);
            // Reads the scene's depth texture, which is free to sample now that another
            // framebuffer is bound.
            bind_tex(U_ALBEDO, vt.hdr.depth);
            glUniformMatrix4fv(p->loc("u_proj_m"), 1, GL_FALSE, &plan.proj[0][0]);
            Mat4 ip = glm::inverse(plan.proj);
            glUniformMatrix4fv(p->loc("u_inv_proj"), 1, GL_FALSE, &ip[0][0]);
            glUniform1f(p->loc("u_radius"), env.ssao_radius);
            glUniform1f(p->loc("u_intensity"), env.ssao_intensity);
            glUniform1f(p->loc("u_power"), env.ssao_power);
            fullscreen();
        }
        if (Program* p = simple_program("blur:box", "fullscreen.vert", "blur.frag", {"BOX"})) {
            glBindFramebuffer(GL_FRAMEBUFFER, vt.ao_blur.fbo);
            // No glViewport here: both occlusion targets have the same size.
            use(p);
            bind_tex(U_ALBEDO, vt.ao.color);
            glUniform2f(p->loc("u_texel"), 1.0f / float(hw), 1.0f / float(hh));
            fullscreen();
        }
    }

    // Glow: a bright pass and four blurred levels.
    bool glow = env.glow_enabled;
    if (glow) {
        Program* bright = simple_program("blur:bright", "fullscreen.vert", "blur.frag", {"BRIGHT"});
        Program* down = simple_program("blur", "fullscreen.vert", "blur.frag");
        if (bright && down) {
            GLuint src = vt.hdr.color;
            int sw = w, sh = h;
            // Each level reads the one before it at half the size. A 1280 by 720 view gives
            // 640x360, 320x180, 160x90, 80x45 and 40x22. u_texel is the texel of the picture being
            // read, so sw and sh follow one step behind gw and gh.
            for (int i = 0; i < 5; ++i) {
                Program* p = i == 0 ? bright : down;
                use(p);
                int gw = std::max(w >> (i + 1), 1), gh = std::max(h >> (i + 1), 1);
                if (i == 0) {
                    gw = hw;
                    gh = hh;
                }
                // Making a target binds its texture on the active unit, so the source is bound
                // after this and not before.
                make_target(vt.glow[i], gw, gh, GL_RGBA16F, false);
                glBindFramebuffer(GL_FRAMEBUFFER, vt.glow[i].fbo);
                glViewport(0, 0, gw, gh);
                bind_tex(U_ALBEDO, src);
                if (i == 0) {
                    glUniform1f(p->loc("u_threshold"), env.glow_threshold);
                    glUniform1f(p->loc("u_bloom"), env.glow_bloom);
                }
                glUniform2f(p->loc("u_texel"), 1.0f / float(sw), 1.0f / float(sh));
                fullscreen();
                src = vt.glow[i].color;
                sw = gw;
                sh = gh;
            }
        }
    }

    // Composite into the target: straight when the size matches, else at render size and
    // scaled up after.
    bool scaled = plan.width != plan.out_width || plan.height != plan.out_height;
    GLuint out_fbo = 0;
    if (plan.target) {
        Target& vo = viewport_out[plan.target->instance_id()];
        make_target(vo, plan.out_width, plan.out_height, GL_RGBA8, false);
        out_fbo = vo.fbo;
        // Lets materials sample the viewport's picture through bind_texture. It is set again each
        // time because a resize makes a new texture.
        plan.target->texture()->external_gl = vo.color;
    }
    if (scaled) make_target(vt.ldr, w, h, GL_RGBA8, false);
    bool lut = env.adjustments_enabled && env.color_grading && env.color_grading->is_3d();
    bool soft = env.glow_blend == Environment::GlowBlend::SoftLight;
    bool aces = env.tonemap == Environment::ToneMap::Aces;
    std::vector<std::string> parts;
    // Each effect is a define and not a uniform, so a pass pays only for what is on. The fixed
    // order keeps keys alike: the Environment defaults in a perspective view give
    // "composite:AO:GLOW:GLOW_SOFT:ACES:ADJUST".
    for (auto [on, def] : {std::pair{ao, "AO"}, {glow, "GLOW"}, {glow && soft, "GLOW_SOFT"}, {aces, "ACES"},
                           {env.adjustments_enabled, "ADJUST"}, {lut, "LUT"}})
        if (on) parts.push_back(def);
    std::string key = "composite";
    for (auto& d : parts) key += ":" + d;
    if (Program* p = simple_program(key, "fullscreen.vert", "composite.frag", parts)) {
        glBindFramebuffer(GL_FRAMEBUFFER, scaled ? vt.ldr.fbo : out_fbo);
        glViewport(0, 0, w, h);
        use(p);
        bind_tex(U_ALBEDO, vt.hdr.color);
        // Inputs that are off get the white texture, so no unit is left with a picture from an
        // earlier pass.
        bind_tex(U_SHADOW, ao ? vt.ao_blur.color : white_tex);
        bind_tex(U_SKY, glow ? vt.glow[1].color : white_tex);
        bind_tex(U_DECAL, glow ? vt.glow[2].color : white_tex);
        bind_tex(U_BONES, glow ? vt.glow[3].color : white_tex);
        // There is no fixed unit for the fourth level; link gave it one of the custom units, which
        // has to be looked up. The bright pass itself, glow[0], only feeds the others and is not
        // read here.
        if (auto* u = p->find("u_glow4")) bind_tex(u->unit, glow ? vt.glow[4].color : white_tex);
        glUniform1f(p->loc("u_ao_affect"), env.ssao_light_affect);
        glUniform1f(p->loc("u_glow_intensity"), env.glow_intensity);
        glUniform1f(p->loc("u_glow_strength"), env.glow_strength);
        glUniform1f(p->loc("u_exposure"), env.exposure);
        // Keeps the white point above zero whatever the environment says.
        glUniform1f(p->loc("u_white"), std::max(env.white, 0.01f));
        glUniform3f(p->loc("u_bcs"), env.brightness, env.contrast, env.saturation);
        if (auto* u = p->find("u_lut")) {
            glActiveTexture(GL_TEXTURE0 + GLenum(u->unit));
            // The table goes up on first use like any other texture, after its unit has been made
            // active. Without one, the white 3D texture and a size of 1 stand in.
            glBindTexture(GL_TEXTURE_3D, lut ? upload(*env.color_grading) : white3d);
        }
        glUniform1f(p->loc("u_lut_size"), lut ? float(env.color_grading->width()) : 1.0f);
        fullscreen();
    }
    if (scaled) {
        int ow = plan.out_width, oh = plan.out_height;
        bool edge = r.upscaler() == Renderer::Upscaler::EdgeAdaptive;
        bool sharpen = edge && r.sharpness() > 0.0f;
        // Twice the size: each source cell's taps serve the four pixels inside it.
        Program* up2 = edge && ow == 2 * w && oh == 2 * h
                           ? simple_program("upscale:2x", "fullscreen.vert", "upscale.frag", {"DOUBLE"})
                           : nullptr;
        Program* place2 = up2 ? simple_program("sharpen:2x", "fullscreen.vert", "sharpen.frag", {"DOUBLE"}) : nullptr;
        if (up2 && place2) {
            // The centres of w source pixels cut a row into w + 1 cells, counting the half cells
            // at both ends, so a picture 960 wide needs 961.
            make_layered_target(vt.up4, w + 1, h + 1);
            glBindFramebuffer(GL_FRAMEBUFFER, vt.up4.fbo);
            glViewport(0, 0, w + 1, h + 1);
            use(up2);
            bind_tex(U_ALBEDO, vt.ldr.color);
            fullscreen();
            glBindFramebuffer(GL_FRAMEBUFFER, out_fbo);
            glViewport(0, 0, ow, oh);
            use(place2);
            glActiveTexture(GL_TEXTURE0 + U_ALBEDO);
            glBindTexture(GL_TEXTURE_2D_ARRAY, vt.up4.color);
            // Strength 0 still runs this pass, because it is also the one that places the four
            // layers' pixels into the output.
            glUniform1f(place2->loc("u_sharpness"), sharpen ? r.sharpness() : 0.0f);
            fullscreen();
            glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
            // The general way below is now skipped. If either of the two programs could not be
            // built, it stays in force and does the scaling.
            scaled = false;
        }
    }
    if (scaled) {
        int ow = plan.out_width, oh = plan.out_height;
        bool edge = r.upscaler() == Renderer::Upscaler::EdgeAdaptive;
        bool sharpen = edge && r.sharpness() > 0.0f;
        // A separate picture is needed only when sharpening follows, since a pass cannot read the
        // target it writes. Otherwise scaling goes straight to the output.
        if (sharpen) make_target(vt.up, ow, oh, GL_RGBA8, false);
        Program* p = edge ? simple_program("upscale", "fullscreen.vert", "upscale.frag")
                          : simple_program("copy", "fullscreen.vert", "copy.frag");
        if (p) {
            glBindFramebuffer(GL_FRAMEBUFFER, sharpen ? vt.up.fbo : out_fbo);
            glViewport(0, 0, ow, oh);
            use(p);
            bind_tex(U_ALBEDO, vt.ldr.color);
            if (GLint l = p->loc("u_src_size"); l >= 0) glUniform2f(l, float(w), float(h));
            fullscreen();
        }
        if (sharpen)
            if (Program* s = simple_program("sharpen", "fullscreen.vert", "sharpen.frag")) {
                glBindFramebuffer(GL_FRAMEBUFFER, out_fbo);
                // The viewport is still at output size from the scaling pass.
                use(s);
                bind_tex(U_ALBEDO, vt.up.color);
                glUniform1f(s->loc("u_sharpness"), r.sharpness());
                fullscreen();
            }
    }
    // Leaves the window's framebuffer bound, which is where draw_overlay then draws.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
}

// Looks at the scene programs built so far and builds the other lighting cases of each, so that
// they are not compiled in mid-game. Returns how many entries were added to the program table.
// Views drawn before the next begin_frame also draw their items in every case.
int GLDevice::warm_variants() {
    auto& d = *_d;
    struct Variant {
        std::string shader;
        bool instanced, skinned, cut, decals;
    };
    // Collected first and built afterwards, because scene_program adds to the map and that can
    // break the loop over it.
    std::vector<Variant> seen;
    for (const auto& [key, prog] : d.programs) {
        if (!prog || key.rfind("scene:", 0) != 0) continue;
        // "scene:" + shader, then one letter a flag (see scene_program).
        std::vector<std::string> parts;
        // Skips the six characters of "scene:". "scene:leaf:i:a:c" splits into leaf, i, a and c;
        // the standard material has an empty name, so "scene::i" gives an empty part and then i.
        size_t at = 6;
        for (;;) {
            size_t colon = key.find(':', at);
            parts.push_back(key.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        // The search starts at the second part, so a shader that happens to be called "i" is not
        // taken for a flag.
        auto has = [&](const char* flag) { return std::find(parts.begin() + 1, parts.end(), flag) != parts.end(); };
        // A shadow-pass program tells of a drawing whose own pass may not have shown yet (it has
        // no decals there).
        seen.push_back({parts[0], has("i"), has("s"), has("a"), has("c") && !has("d")});
    }
    const size_t before = d.programs.size();
    // Shadow programs are listed too but rebuilt as ordinary ones, and variants met twice cost
    // only a lookup.
    for (const Variant& v : seen)
        for (uint8_t skip : {uint8_t(0), uint8_t(SKIP_SUN_SHADOW), uint8_t(SKIP_LIGHTS), uint8_t(SKIP_SUN_SHADOW | SKIP_LIGHTS)})
            d.scene_program(v.shader, v.instanced, v.skinned, false, v.cut, v.decals, skip);
    // The same key and files draw_overlay uses for an overlay without a material, so that one is
    // ready as well.
    d.simple_program("overlay:", "fullscreen.vert", "overlay.frag");
    d.warm_siblings = true;
    return int(d.programs.size() - before);
}

// Draws over whatever framebuffer is bound, across its current viewport; call it after the views
// and before the window is shown.
void GLDevice::draw_overlay(const ScreenOverlay& o) {
    auto& d = *_d;
    std::string name = o.material ? o.material->shader_name : "";
    std::vector<std::string> defs;
    if (!name.empty()) defs.push_back("HAS_OVERLAY");
    Program* p = d.simple_program("overlay:" + name, "fullscreen.vert", "overlay.frag", defs,
                                  name.empty() ? std::string() : d.r.shader_source(name));
    if (!p) return;
    // Cleared before use() so that the program and its global textures are really bound, and again
    // after it so that the next user does not trust what this pass leaves.
    d.bound = nullptr;
    d.use(p);
    d.bound = nullptr;
    GLint vp[4];
    // The screen size is taken from the current viewport, so the caller must have set that to the
    // area being covered.
    glGetIntegerv(GL_VIEWPORT, vp);
    if (GLint l = p->loc("u_overlay_color"); l >= 0) glUniform4f(l, o.color.x, o.color.y, o.color.z, o.color.w);
    if (GLint l = p->loc("u_time"); l >= 0) glUniform1f(l, float(d.r.time()));
    if (GLint l = p->loc("u_screen_size"); l >= 0) glUniform2f(l, float(vp[2]), float(vp[3]));
    if (o.material)
        for (auto& [n, v] : o.material->params())
            if (auto* u = p->find(n.c_str())) d.set_uniform(*u, v);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    d.fullscreen();
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// Reads the back buffer, whose content GL does not define after a swap, so it must be called once
// the frame is drawn and before it is shown. Without a window the image is empty.
Image GLDevice::capture_window() {
    Window* w = _d->r.window();
    if (!w) return {};
    Image img(w->pixel_width(), w->pixel_height());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows are written without padding, which is how Image stores them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    // GL returns the bottom row first, while Image keeps the top row first.
    img.flip_rows();
    // Alpha in the window's buffer is left over from blending; a picture of the screen should be
    // opaque.
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

Image GLDevice::read_viewport(const Viewport* v) {
    auto it = _d->viewport_out.find(v ? v->instance_id() : 0);
    // A viewport that has not been drawn yet gives an empty image.
    if (it == _d->viewport_out.end() || !it->second.fbo) return {};
    Image img(it->second.w, it->second.h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, it->second.fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return img;  // drawn top row first already
}

// Frees both the finished picture and the working targets of a viewport. It needs the context, as
// the names are deleted here and not queued.
void GLDevice::release_viewport(Viewport* v) {
    auto& d = *_d;
    if (auto it = d.viewport_out.find(v->instance_id()); it != d.viewport_out.end()) {
        Impl::free_target(it->second);
        d.viewport_out.erase(it);
    }
    if (auto it = d.targets.find(v->instance_id()); it != d.targets.end()) {
        for (Target* x : {&it->second.hdr, &it->second.ao, &it->second.ao_blur, &it->second.ldr, &it->second.up,
                          &it->second.up4})
            Impl::free_target(*x);
        for (auto& g : it->second.glow) Impl::free_target(g);
        d.targets.erase(it);
    }
    // Without this the texture would go on naming a deleted GL texture, and materials that show it
    // would bind that name.
    if (v->texture()) v->texture()->external_gl = 0;
}

}  // namespace eng
