#pragma once
// Shader files: the text of a custom material, sky or overlay shader split into its parts,
// with its render modes; and the version header for desktop GL 3.3 or GLSL ES 3.00.
#include <functional>
#include <string>
#include <vector>

namespace eng {

struct ShaderFile {
    std::string common;    // before any stage marker (uniforms shared by both stages)
    std::string vertex;    // after "#pragma stage vertex": defines void vertex(inout Vertex v)
    std::string fragment;  // after "#pragma stage fragment", or everything when no marker
    bool has_vertex = false;
    // "#pragma render ..." modes.
    bool unshaded = false;
    enum class Blend { Opaque, Alpha, Add, Mul } blend = Blend::Opaque;
    enum class Cull { Back, None, Front } cull = Cull::Back;
    bool depth_write = true;
    bool depth_test = true;
    bool cast_shadows = true;
    bool fog = true;
    bool alpha_cut = false;
    std::vector<std::string> warnings;  // unknown modes
};

// Splits a shader file; `#include "name"` lines are replaced by load(name) first.
ShaderFile parse_shader_file(const std::string& text,
                             const std::function<std::string(const std::string&)>& load = {});
// Replaces `#include "name"` lines (one level deep per call, up to 8 levels).
std::string expand_includes(const std::string& text, const std::function<std::string(const std::string&)>& load);
// The first lines of a stage for the target: "#version 330 core" or "#version 300 es" with
// precision statements, then one #define per entry.
std::string shader_header(bool es, const std::vector<std::string>& defines);

using ShaderLoader = std::function<std::string(const std::string&)>;
struct StageSources {
    std::string vertex;
    std::string fragment;
};
// The two stages of a scene program (engine/scene.vert and .frag around a material file) and
// of a full-screen program (engine/fullscreen.vert and an engine fragment file, with an optional
// sky or overlay body). load gives a shader text by name ("engine/common", "sky", ...).
StageSources compose_scene(const ShaderFile& material, std::vector<std::string> defines, bool es,
                           const ShaderLoader& load);
StageSources compose_fullscreen(const std::string& vert, const std::string& frag, const ShaderFile& body,
                                const std::vector<std::string>& defines, bool es, const ShaderLoader& load);

}  // namespace eng
