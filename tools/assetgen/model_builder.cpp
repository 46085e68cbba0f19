/*
 * Collects materials, nodes, meshes, skins and animation clips, and packs them into one binary
 * glTF file in memory. Nodes are named by the index that node() returns, and that same index
 * serves as parent, mesh target, joint and animation target, so a node must exist before a mesh or
 * skin is attached to it. Mistakes made while building are noted in _error, and glb() reports them
 * and returns no bytes. Materials are also entered in a table shared by all builders of the
 * process, so one name cannot stand for two looks.
 */
#include "model_builder.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "kit.h"

namespace ag {

namespace {
// Lives until the program ends and keeps the first look given to each name, whichever builder
// declared it.
std::map<std::string, Material>& palette() {
    static std::map<std::string, Material> p;
    return p;
}

// A turn as glTF stores it (x, y, z, w): of unit length, normalised in double so that no
// component rounds past 1.
std::vector<double> unit_xyzw(const quat& q) {
    double v[4] = {q.x, q.y, q.z, q.w};
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // The negated test also catches NaN. A turn without a usable length becomes no turn at all.
    if (!(len > 1e-12) || !std::isfinite(len)) return {0.0, 0.0, 0.0, 1.0};
    std::vector<double> out(4);
    for (int i = 0; i < 4; ++i) out[size_t(i)] = std::clamp(v[i] / len, -1.0, 1.0);
    return out;
}

bool same(const Material& a, const Material& b) {
    // Compares only the look set at declaration. The name is already equal as the map's key, and
    // the texture is left out.
    return a.color == b.color && a.metallic == b.metallic && a.roughness == b.roughness && a.emissive == b.emissive &&
           a.shade == b.shade;
}
}  // namespace

bool register_material(const Material& m) {
    // emplace keeps an existing entry, so the first look wins and a later, different one is the
    // clash.
    auto [it, fresh] = palette().emplace(m.name, m);
    if (!fresh && !same(it->second, m))
        return fail("materials", "material \"" + m.name + "\" is given two different looks");
    return true;
}

void ModelBuilder::material(const std::string& name, const vec4& color, float metallic, float roughness,
                            const vec3& emissive, float shade) {
    Material m{name, color, metallic, roughness, emissive, shade};
    // Registered before the search below, so that a name repeated within this model with another
    // look is noticed too.
    if (!register_material(m)) _error = "material " + name + " clashes";
    // Declaring the same material again is harmless: the entry stays as it was, along with any
    // texture already set on it.
    for (auto& e : _materials)
        if (e.name == name) return;
    _materials.push_back(m);
}

void ModelBuilder::texture(const std::string& material, const Image& image) {
    for (auto& m : _materials)
        if (m.name == material) {
            // Encodes the picture at once, so later changes to the image do not reach the model.
            m.png = image.png();
            return;
        }
    _error = "texture for undeclared material " + material;
}

int ModelBuilder::node(const std::string& name, int parent, const vec3& pos, const quat& rot, const vec3& scale) {
    // Parents must come first, so following parent links goes to ever smaller indices and ends. A
    // negative parent makes a root.
    if (parent >= int(_nodes.size())) _error = "node " + name + " has a parent made after it";
    // The two -1 values mean no mesh and no skin; set_mesh and skin fill them in later.
    _nodes.push_back(Node{name, parent, pos, rot, scale, -1, -1});
    return int(_nodes.size()) - 1;
}

void ModelBuilder::set_mesh(int node, const MeshBuilder& mesh) {
    if (node < 0 || node >= int(_nodes.size())) {
        _error = "mesh on a missing node";
        return;
    }
    // Stores a copy, so shapes added to the caller's builder afterwards are not part of the model.
    _meshes.push_back(mesh);
    _nodes[size_t(node)].mesh = int(_meshes.size()) - 1;
}

int ModelBuilder::collision_box(const std::string& name, int parent, const vec3& center, const vec3& size,
                                const quat& rot) {
    // The node carries no mesh: its scale holds the half extents, so the volume is a cube from -1
    // to 1 under this transform. A size of (2, 1, 4) is stored as scale (1, 0.5, 2).
    return node("COL_" + name, parent, center, rot, size * 0.5f);
}

mat4 ModelBuilder::global(int node) const {
    mat4 m(1.0f);
    // Climbs from the node to its root and multiplies each parent on the left, so the node's own
    // placement acts first. An index of -1 gives the identity.
    for (int n = node; n >= 0; n = _nodes[size_t(n)].parent) m = place(_nodes[size_t(n)].pos, _nodes[size_t(n)].rot, _nodes[size_t(n)].scale) * m;
    return m;
}

int ModelBuilder::find(const std::string& name) const {
    // With repeated names the node made first is returned.
    for (size_t i = 0; i < _nodes.size(); ++i)
        if (_nodes[i].name == name) return int(i);
    return -1;
}

void ModelBuilder::skin(int mesh_node, const std::vector<int>& joints) {
    if (mesh_node < 0 || mesh_node >= int(_nodes.size())) {
        _error = "skin on a missing node";
        return;
    }
    // The joints are node indices, which are checked only in glb().
    _skins.push_back(Skin{mesh_node, joints});
    _nodes[size_t(mesh_node)].skin = int(_skins.size()) - 1;
}

void ModelBuilder::Clip::rotation(int node, const std::vector<float>& times, const std::vector<quat>& keys,
                                  const std::string& interpolation) {
    Channel c{node, "rotation", interpolation, times, {}};
    for (auto& q : keys) {
        std::vector<double> u = unit_xyzw(q);
        // Keys are kept in glTF's order x, y, z, w, which differs from the argument order of
        // quat's constructor, where w comes first.
        c.values.push_back(vec4(float(u[0]), float(u[1]), float(u[2]), float(u[3])));
    }
    channels.push_back(std::move(c));
}

void ModelBuilder::Clip::translation(int node, const std::vector<float>& times, const std::vector<vec3>& keys,
                                     const std::string& interpolation) {
    Channel c{node, "translation", interpolation, times, {}};
    // The fourth component is only filler that lets all channels share one value type; glb()
    // leaves it out.
    for (auto& v : keys) c.values.push_back(vec4(v, 0.0f));
    channels.push_back(std::move(c));
}

void ModelBuilder::Clip::scale(int node, const std::vector<float>& times, const std::vector<vec3>& keys,
                               const std::string& interpolation) {
    Channel c{node, "scale", interpolation, times, {}};
    for (auto& v : keys) c.values.push_back(vec4(v, 0.0f));
    channels.push_back(std::move(c));
}

ModelBuilder::Clip& ModelBuilder::clip(const std::string& name) {
    // Asking again for a name returns the same clip, so its channels can be added over several
    // calls.
    for (auto& c : _clips)
        if (c.name == name) return c;
    _clips.push_back(Clip{name, {}});
    return _clips.back();
}

namespace {
namespace tg = tinygltf;

// The game reads base and vertex colours as sRGB and multiplies them as linear light.
float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// The inverse of to_linear, with a straight piece near black where the power curve does not apply.
float to_srgb(float l) { return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f; }

// The base colour that, under vertex colours divided by shade, looks as color did under white.
vec4 shaded_base(const vec4& color, float shade) {
    // Returned untouched so that ordinary colours do not pick up rounding from the way to linear
    // light and back.
    if (shade == 1.0f) return color;
    // The division has to be undone in linear light. With shade 2, vertex colours of 0.5 count as
    // about 0.214, so a base of 0.4 is raised to about 0.81.
    float k = to_linear(1.0f / shade);
    return vec4(to_srgb(to_linear(color.x) / k), to_srgb(to_linear(color.y) / k), to_srgb(to_linear(color.z) / k),
                color.w);
}

// A NaN component fails the comparisons and so counts as outside the range.
bool unit_range(const vec4& c) { return glm::all(glm::greaterThanEqual(c, vec4(0.0f))) && glm::all(glm::lessThanEqual(c, vec4(1.0f))); }

// Appends data to the one buffer and makes an accessor on it.
struct Packer {
    tg::Model& m;

    int add(const void* data, size_t bytes, int component, int type, size_t count, int target, bool normalized = false) {
        auto& buf = m.buffers[0].data;
        while (buf.size() % 4) buf.push_back(0);
        // The offset is taken after the padding and before the data is appended. A buffer of 10
        // bytes is first filled to 12, because accessors must start on a multiple of their
        // component size.
        tg::BufferView v;
        v.buffer = 0;
        v.byteOffset = buf.size();
        v.byteLength = bytes;
        // Zero leaves the view without a target, as is done for inverse bind matrices and
        // animation keys, which are not vertex or index data.
        if (target) v.target = target;
        const auto* p = static_cast<const uint8_t*>(data);
        buf.insert(buf.end(), p, p + bytes);
        m.bufferViews.push_back(v);
        tg::Accessor a;
        a.bufferView = int(m.bufferViews.size()) - 1;
        a.componentType = component;
        a.type = type;
        a.count = count;
        a.normalized = normalized;
        m.accessors.push_back(a);
        return int(m.accessors.size()) - 1;
    }
    int floats(const std::vector<float>& f, int type, size_t count, int target = 0) {
        // `count` is the number of elements, not floats: 12 floats of type VEC3 make 4.
        return add(f.data(), f.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type, count, target);
    }
};
}  // namespace

std::vector<uint8_t> ModelBuilder::glb() const {
    // Failures in this method end here: the reason is reported under the model's name, and the
    // empty result tells the caller that there is no file.
    auto bad = [&](const std::string& why) {
        fail("model " + _name, why);
        return std::vector<uint8_t>();
    };
    if (!_error.empty()) return bad(_error);
    tg::Model m;
    m.asset.version = "2.0";
    m.asset.generator = "kolbrant2 assetgen";
    // Must come before any packing, since Packer and the texture code write straight into buffer
    // 0.
    m.buffers.resize(1);
    Packer pk{m};

    std::map<std::string, int> mat_index;
    std::map<std::string, float> mat_shade;
    for (auto& mat : _materials) {
        tg::Material t;
        t.name = mat.name;
        if (mat.shade < 1.0f || (mat.shade > 1.0f && !mat.png.empty()))
            return bad("material " + mat.name + " has a shade below 1 or a shade with a texture");
        vec4 base = shaded_base(mat.color, mat.shade);
        // Checked after the shade is worked in, because that can push a valid colour out of range:
        // 0.6 with shade 2 comes to about 1.49 in linear light and is refused.
        if (!unit_range(base) || !unit_range(vec4(mat.emissive, 1.0f)) || mat.metallic < 0.0f || mat.metallic > 1.0f ||
            mat.roughness < 0.0f || mat.roughness > 1.0f)
            return bad("material " + mat.name + " has a factor outside 0..1");
        mat_shade[mat.name] = mat.shade;
        t.pbrMetallicRoughness.baseColorFactor = {base.x, base.y, base.z, base.w};
        t.pbrMetallicRoughness.metallicFactor = mat.metallic;
        t.pbrMetallicRoughness.roughnessFactor = mat.roughness;
        t.emissiveFactor = {mat.emissive.x, mat.emissive.y, mat.emissive.z};
        if (mat.color.w < 1.0f) t.alphaMode = "BLEND";
        if (!mat.png.empty()) {
            auto& buf = m.buffers[0].data;
            while (buf.size() % 4) buf.push_back(0);
            tg::BufferView v;
            v.buffer = 0;
            v.byteOffset = buf.size();
            v.byteLength = mat.png.size();
            buf.insert(buf.end(), mat.png.begin(), mat.png.end());
            m.bufferViews.push_back(v);
            tg::Image img;
            img.name = mat.name;
            img.mimeType = "image/png";
            img.bufferView = int(m.bufferViews.size()) - 1;
            m.images.push_back(img);
            // One sampler is enough, as the textures share the same filtering. It is made only
            // when a texture needs it.
            if (m.samplers.empty()) {
                tg::Sampler smp;
                smp.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
                smp.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
                m.samplers.push_back(smp);
            }
            tg::Texture tex;
            tex.source = int(m.images.size()) - 1;
            tex.sampler = 0;
            m.textures.push_back(tex);
            t.pbrMetallicRoughness.baseColorTexture.index = int(m.textures.size()) - 1;
        }
        // The index is noted before the material is appended, so it equals the position the
        // material will take.
        mat_index[mat.name] = int(m.materials.size());
        m.materials.push_back(t);
    }

    for (size_t mi = 0; mi < _meshes.size(); ++mi) {
        const MeshBuilder& mb = _meshes[mi];
        tg::Mesh mesh;
        for (size_t ni = 0; ni < _nodes.size(); ++ni)
            if (_nodes[ni].mesh == int(mi)) mesh.name = _nodes[ni].name;
        for (const MeshPart& part : mb.parts()) {
            // A part whose triangles were all dropped as slivers is skipped. Past this line the
            // part has at least one vertex, which the bounds below rely on.
            if (part.indices.empty()) continue;
            auto it = mat_index.find(part.material);
            if (it == mat_index.end()) return bad("mesh " + mesh.name + " uses undeclared material \"" + part.material + "\"");
            const size_t nv = part.vertices.size();
            const float shade = mat_shade[part.material];
            std::vector<float> pos, nrm, uv, col, wts;
            std::vector<uint16_t> jts;
            // With a shade, even white vertices must be written, as 1 / shade. Without one, an
            // all-white part leaves the colours out, which glTF reads as white.
            bool coloured = shade != 1.0f;
            vec3 lo = part.vertices[0].pos, hi = lo;
            for (auto& v : part.vertices) {
                pos.insert(pos.end(), {v.pos.x, v.pos.y, v.pos.z});
                nrm.insert(nrm.end(), {v.normal.x, v.normal.y, v.normal.z});
                uv.insert(uv.end(), {v.uv.x, v.uv.y});
                // Vertex colours may go up to the shade: 1.5 under shade 2 is stored as 0.75.
                // Alpha is not divided and must itself lie within 0..1.
                vec4 c(vec3(v.color) / shade, v.color.w);
                if (!unit_range(c))
                    return bad("mesh " + mesh.name + ": a vertex colour on \"" + part.material + "\" leaves 0..1" +
                               (shade != 1.0f ? " even divided by its shade" : "; give the material a shade"));
                col.insert(col.end(), {c.x, c.y, c.z, c.w});
                coloured |= v.color != vec4(1.0f);
                jts.insert(jts.end(), {v.joints.x, v.joints.y, v.joints.z, v.joints.w});
                wts.insert(wts.end(), {v.weights.x, v.weights.y, v.weights.z, v.weights.w});
                lo = glm::min(lo, v.pos);
                hi = glm::max(hi, v.pos);
            }
            tg::Primitive prim;
            prim.mode = TINYGLTF_MODE_TRIANGLES;
            prim.material = it->second;
            int pa = pk.floats(pos, TINYGLTF_TYPE_VEC3, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
            // glTF requires the bounds of the positions to be stated on their accessor.
            m.accessors[size_t(pa)].minValues = {lo.x, lo.y, lo.z};
            m.accessors[size_t(pa)].maxValues = {hi.x, hi.y, hi.z};
            prim.attributes["POSITION"] = pa;
            prim.attributes["NORMAL"] = pk.floats(nrm, TINYGLTF_TYPE_VEC3, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
            prim.attributes["TEXCOORD_0"] = pk.floats(uv, TINYGLTF_TYPE_VEC2, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
            if (coloured) prim.attributes["COLOR_0"] = pk.floats(col, TINYGLTF_TYPE_VEC4, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
            if (mb.skinned()) {
                prim.attributes["JOINTS_0"] = pk.add(jts.data(), jts.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                     TINYGLTF_TYPE_VEC4, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
                prim.attributes["WEIGHTS_0"] = pk.floats(wts, TINYGLTF_TYPE_VEC4, nv, TINYGLTF_TARGET_ARRAY_BUFFER);
            }
            // Each primitive has its own vertex accessors, so the part's indices can be written
            // without an offset.
            prim.indices = pk.add(part.indices.data(), part.indices.size() * 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                  TINYGLTF_TYPE_SCALAR, part.indices.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
            mesh.primitives.push_back(std::move(prim));
        }
        m.meshes.push_back(std::move(mesh));
    }

    for (auto& n : _nodes) {
        // Nodes are written in their own order, so indices held by parents, joints and channels
        // stay valid. Parts of a transform that equal glTF's defaults are left out.
        tg::Node t;
        t.name = n.name;
        if (n.pos != vec3(0.0f)) t.translation = {n.pos.x, n.pos.y, n.pos.z};
        if (n.rot != quat(1, 0, 0, 0)) t.rotation = unit_xyzw(n.rot);
        if (n.scale != vec3(1.0f)) t.scale = {n.scale.x, n.scale.y, n.scale.z};
        t.mesh = n.mesh;
        t.skin = n.skin;
        m.nodes.push_back(std::move(t));
    }
    tg::Scene scene;
    scene.name = _name;
    for (size_t i = 0; i < _nodes.size(); ++i) {
        // The model stores only the parent of a node while glTF stores lists of children, so the
        // links are turned round here.
        if (_nodes[i].parent >= 0) m.nodes[size_t(_nodes[i].parent)].children.push_back(int(i));
        else scene.nodes.push_back(int(i));
    }
    m.scenes.push_back(scene);
    m.defaultScene = 0;

    for (const Skin& s : _skins) {
        tg::Skin t;
        t.name = _nodes[size_t(s.mesh_node)].name;
        std::vector<float> ibm;
        mat4 mesh_global = global(s.mesh_node);
        for (int j : s.joints) {
            if (j < 0 || j >= int(_nodes.size())) return bad("skin with a missing joint");
            t.joints.push_back(j);
            // Takes a point from the mesh's space to the joint's, with the nodes as placed now as
            // the bind pose. For a mesh at (1, 0, 0) and a joint at (1, 2, 0), it moves points by
            // (0, -2, 0).
            mat4 inv = glm::inverse(glm::inverse(mesh_global) * global(j));
            // glm keeps matrices column by column in memory, as glTF does, so the 16 floats are
            // copied as they are.
            const float* f = &inv[0][0];
            ibm.insert(ibm.end(), f, f + 16);
        }
        t.inverseBindMatrices = pk.floats(ibm, TINYGLTF_TYPE_MAT4, s.joints.size());
        m.skins.push_back(std::move(t));
    }

    for (const Clip& c : _clips) {
        tg::Animation a;
        a.name = c.name;
        for (const Channel& ch : c.channels) {
            // A cubic spline stores an incoming tangent, a value and an outgoing tangent for each
            // time, so 2 times need 6 values.
            size_t per = ch.interpolation == "CUBICSPLINE" ? 3 : 1;
            if (ch.times.empty() || ch.values.size() != ch.times.size() * per)
                return bad("clip " + c.name + " has keys that do not match their times");
            if (ch.node < 0 || ch.node >= int(_nodes.size())) return bad("clip " + c.name + " animates a missing node");
            bool rot = ch.path == "rotation";
            std::vector<float> vals;
            for (auto& v : ch.values) {
                vals.insert(vals.end(), {v.x, v.y, v.z});
                if (rot) vals.push_back(v.w);
            }
            tg::AnimationSampler s;
            s.input = pk.floats(ch.times, TINYGLTF_TYPE_SCALAR, ch.times.size());
            // glTF wants the range of the times stated. First and last are taken as the limits, so
            // the times must be given in rising order.
            m.accessors[size_t(s.input)].minValues = {ch.times.front()};
            m.accessors[size_t(s.input)].maxValues = {ch.times.back()};
            s.output = pk.floats(vals, rot ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, ch.values.size());
            s.interpolation = ch.interpolation;
            a.samplers.push_back(s);
            tg::AnimationChannel t;
            t.sampler = int(a.samplers.size()) - 1;
            t.target_node = ch.node;
            t.target_path = ch.path;
            a.channels.push_back(t);
        }
        m.animations.push_back(std::move(a));
    }

    tg::TinyGLTF writer;
    std::ostringstream os;
    // The two flags ask for compact JSON and for the binary container.
    if (!writer.WriteGltfSceneToStream(&m, os, false, true)) return bad("tinygltf could not write it");
    std::string s = os.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace ag
