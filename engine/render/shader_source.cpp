#include "engine/render/shader_source.h"

#include <sstream>

namespace eng {

namespace {
std::string trim(const std::string& s) {
    // Carriage returns count as blanks, so directives in files with CRLF line ends still match.
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

std::string expand_includes(const std::string& text, const std::function<std::string(const std::string&)>& load) {
    std::string cur = text;
    // Each pass pastes one level of nesting: if A includes B and B includes C, pass one brings in
    // B, pass two C, and pass three finds nothing and stops. The cap of eight ends files that
    // include each other; include lines left by then stay in the text.
    for (int depth = 0; depth < 8; ++depth) {
        std::istringstream in(cur);
        std::string line, out;
        bool any = false;
        while (std::getline(in, line)) {
            std::string t = trim(line);
            if (t.rfind("#include", 0) == 0) {
                size_t a = t.find('"'), b = t.rfind('"');
                // A line with fewer than two quotes, or with no loader, is kept as it stands.
                if (a != std::string::npos && b > a && load) {
                    out += load(t.substr(a + 1, b - a - 1));
                    out += "\n";
                    any = true;
                    continue;
                }
            }
            out += line;
            out += "\n";
        }
        cur = std::move(out);
        if (!any) break;
    }
    return cur;
}

ShaderFile parse_shader_file(const std::string& text, const std::function<std::string(const std::string&)>& load) {
    ShaderFile f;
    std::string src = load ? expand_includes(text, load) : text;
    std::istringstream in(src);
    std::string line;
    enum { Common, Vertex, Fragment } part = Common;
    bool saw_marker = false;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.rfind("#pragma", 0) == 0) {
            std::istringstream words(t.substr(7));
            std::string w;
            words >> w;
            if (w == "stage") {
                words >> w;
                saw_marker = true;
                if (w == "vertex") {
                    // Set by the marker alone, even if no vertex code follows; compose_scene turns
                    // it into a define.
                    part = Vertex;
                    f.has_vertex = true;
                } else {
                    // Any stage word other than vertex selects the fragment part.
                    part = Fragment;
                }
                line.clear();
            } else if (w == "render") {
                // Modes may stand in any part and add up over several lines; of two blend modes
                // the last wins.
                while (words >> w) {
                    if (w == "unshaded") f.unshaded = true;
                    else if (w == "blend_alpha") f.blend = ShaderFile::Blend::Alpha;
                    else if (w == "blend_add") f.blend = ShaderFile::Blend::Add;
                    else if (w == "blend_mul") f.blend = ShaderFile::Blend::Mul;
                    else if (w == "cull_none") f.cull = ShaderFile::Cull::None;
                    else if (w == "cull_front") f.cull = ShaderFile::Cull::Front;
                    else if (w == "depth_write_off") f.depth_write = false;
                    else if (w == "depth_test_off") f.depth_test = false;
                    else if (w == "no_shadows") f.cast_shadows = false;
                    else if (w == "no_fog") f.fog = false;
                    else if (w == "alpha_cut") f.alpha_cut = true;
                    else f.warnings.push_back("unknown render mode " + w);
                }
                line.clear();
            }
        }
        std::string& dst = part == Common ? f.common : (part == Vertex ? f.vertex : f.fragment);
        dst += line;
        dst += "\n";
    }
    if (!saw_marker) {
        // No stages named: it is all fragment code.
        f.fragment = std::move(f.common);
        f.common.clear();
    }
    return f;
}

std::string shader_header(bool es, const std::vector<std::string>& defines) {
    // GLSL wants #version ahead of everything but comments and blanks, so this header must start
    // the source.
    std::string h = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                         "precision highp sampler2DArrayShadow;\nprecision highp sampler3D;\n"
                       : "#version 330 core\n";
    for (auto& d : defines) h += "#define " + d + "\n";
    return h;
}

namespace {
void replace_marker(std::string& s, const std::string& marker, const std::string& with) {
    // Only the first occurrence is replaced; without the marker the text stays unchanged.
    size_t p = s.find(marker);
    if (p != std::string::npos) s.replace(p, marker.size(), with);
}
}  // namespace

StageSources compose_scene(const ShaderFile& m, std::vector<std::string> defines, bool es, const ShaderLoader& load) {
    if (m.has_vertex) defines.push_back("HAS_VERTEX_HOOK");
    if (m.alpha_cut) defines.push_back("ALPHA_CUT");
    std::string common = load("engine/common");
    std::string vs = load("engine/scene.vert"), fs = load("engine/scene.frag");
    replace_marker(vs, "MATERIAL_COMMON", m.common);
    replace_marker(vs, "MATERIAL_VERTEX", m.vertex);
    replace_marker(fs, "MATERIAL_COMMON", m.common);
    replace_marker(fs, "MATERIAL_FRAGMENT", m.fragment);
    // The defines precede the common code, so its conditionals can test them.
    std::string head = shader_header(es, defines) + common;
    return {head + vs, head + fs};
}

StageSources compose_fullscreen(const std::string& vert, const std::string& frag, const ShaderFile& body,
                                const std::vector<std::string>& defines, bool es, const ShaderLoader& load) {
    std::string common = load("engine/common");
    std::string fs = load("engine/" + frag);
    replace_marker(fs, "MATERIAL_COMMON", body.common);
    replace_marker(fs, "MATERIAL_FRAGMENT", body.fragment);
    std::string head = shader_header(es, defines) + common;
    // The body's vertex part is not used here; the vertex template goes in as loaded.
    return {head + load("engine/" + vert), head + fs};
}

}  // namespace eng
