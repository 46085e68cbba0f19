/*
 * Turns model files into node trees ready for the game and takes them apart again for physics and
 * instancing. `load_model` checks the name, instantiates the asset, lays game materials over its
 * surfaces as overrides and lets equal meshes share one object. `material_for` picks each material
 * by the part of its name before the first underscore and remembers the answer by full name for
 * the rest of the run. After loading, `take_boxes` lifts box nodes out of the tree as records for
 * `add_boxes`, while `own_materials` and `meshes_of` give a caller copies it can change without
 * touching other models.
 */
#include "game/core/model_kit.h"

#include <unordered_map>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/physics/collision_object.h"
#include "engine/render/render_nodes.h"
#include "engine/scene/model_library.h"
#include "engine/anim/skeleton.h"
#include "engine/scene/model_node.h"

namespace game {
namespace {

bool begins(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The key is the material's name alone, so the first material seen under a name decides the look
// of that name in all models loaded later.
std::unordered_map<std::string, eng::MaterialPtr>& material_cache() {
    static std::unordered_map<std::string, eng::MaterialPtr> c;
    return c;
}

// A name from outside, fit for one log line.
std::string shown(const std::string& name) {
    // Bytes from 0x80 up pass, so UTF-8 letters stay. The cast is needed for that: where char is
    // signed, those bytes are negative and would count as control characters.
    std::string s = name.substr(0, 80);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

// Depth first, a parent before its children. It walks the live child lists, so `f` must not add or
// remove nodes on the way; `take_boxes` collects first and removes afterwards for this reason.
template <class F>
void each_below(eng::Node* n, const F& f) {
    for (const auto& c : n->children()) {
        f(c.get());
        each_below(c.get(), f);
    }
}

// The node and every node below it.
template <class F>
void each_in(eng::Node* n, const F& f) {
    f(n);
    each_below(n, f);
}

float luminance(const eng::Color& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// Materials match by pointer or by name, as the material cache does. The vertex and index arrays
// are compared exactly, without tolerance, so a copy moved by rounding counts as another mesh.
bool same_mesh(const eng::Mesh& a, const eng::Mesh& b) {
    if (a.surface_count() != b.surface_count()) return false;
    for (size_t i = 0; i < a.surface_count(); ++i) {
        const auto &x = a.surface(i), &y = b.surface(i);
        if (x.material != y.material && (!x.material || !y.material || x.material->name != y.material->name)) return false;
        const eng::MeshArrays &p = x.arrays, &q = y.arrays;
        if (p.positions != q.positions || p.indices != q.indices || p.normals != q.normals || p.uvs != q.uvs ||
            p.colors != q.colors || p.tangents != q.tangents || p.joints != q.joints || p.weights != q.weights)
            return false;
    }
    return true;
}

// Parts of one model with equal geometry and materials (a car's wheels on one side, a
// hangar's two sliding doors) draw from one mesh, so they draw as one instanced call.
void share_equal_meshes(eng::Node* root) {
    // The first of several equal meshes in tree order is the one kept. Only this tree's mesh
    // pointers change, and the overrides stay on each instance. The pointer test comes first to
    // spare a full array comparison.
    std::vector<eng::MeshPtr> kept;
    each_in(root, [&](eng::Node* n) {
        auto* mi = dynamic_cast<eng::MeshInstance*>(n);
        if (!mi || !mi->mesh) return;
        for (const auto& k : kept) {
            if (k == mi->mesh) return;
            if (same_mesh(*k, *mi->mesh)) {
                mi->mesh = k;
                return;
            }
        }
        kept.push_back(mi->mesh);
    });
}

}  // namespace

// The whole prefix must match: "rust" gives 2, "rusty" gives -1. The index is passed to the worn
// shader as `kind`, so the order of KINDS is part of what the shader is told.
int ModelKit::kind_of(const std::string& prefix) {
    for (size_t i = 0; i < KINDS.size(); ++i)
        if (prefix == KINDS[i]) return int(i);
    return -1;
}

eng::TexturePtr ModelKit::white() {
    static eng::TexturePtr t = eng::Texture::from_image(eng::Image(4, 4, eng::Color(1.0f)), false);
    return t;
}

// One object for the whole run, made at the first call. `material_for` recognises it by pointer,
// so it must stay shared and must not be duplicated per model.
eng::MaterialPtr ModelKit::_hidden() {
    static eng::MaterialPtr m = [] {
        auto h = eng::Material::shader("hidden");
        h->invisible = true;
        h->unshaded = true;
        h->receive_shadows = false;
        h->fog = false;
        return h;
    }();
    return m;
}

// Colours are taken as the model file stores them, the way the standard material shows them;
// the shaders turn them linear.
eng::MaterialPtr ModelKit::material_for(const eng::MaterialPtr& material) {
    // Without a name there is neither a prefix to choose by nor a key to cache under, so the
    // material goes back as it came.
    if (!material || material->name.empty()) return material;
    const std::string& name = material->name;
    auto& cache = material_cache();
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    // An empty shader name marks a standard material. One with a shader of its own is not asked
    // for colour, roughness or picture; fixed values stand in.
    const bool standard = material->shader_name.empty();
    eng::Color color = standard ? material->albedo : eng::Color(0.6f, 0.55f, 0.45f, 1.0f);
    float roughness = standard ? material->roughness : 0.7f;
    float metallic = standard ? material->metallic : 0.0f;
    eng::TexturePtr texture = standard ? material->albedo_texture : nullptr;

    // "Glass_Front" gives "glass"; a name without an underscore is its own prefix, since substr
    // then takes it all. Lower case is needed because the tests below and KINDS are lower case.
    std::string prefix = name.substr(0, name.find('_'));
    for (char& c : prefix)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');

    eng::MaterialPtr out;
    // The tests by `begins` also take longer prefixes, so "glass2_door" is glass, while "bark" and
    // the worn kinds must match in full.
    if (begins(prefix, "glass")) {
        out = eng::Material::shader("glass");
        out->set_param("tint", eng::Vec4(eng::Vec3(color), 1.0f));
        out->transparency = eng::Material::Transparency::Alpha;
    } else if (begins(prefix, "foliage") || prefix == "bark") {
        out = eng::Material::shader("foliage");
        out->set_param("tex", texture ? texture : white());
        // With a picture the tint is plain white and the material's colour is dropped; without one
        // the colour goes in through the tint over the white texture.
        out->set_param("tint", texture ? eng::Vec4(1.0f) : eng::Vec4(color));
        out->set_param("trunk", prefix == "bark" ? 1.0f : 0.0f);
        if (standard) {
            out->cull = material->cull;
            if (material->transparency == eng::Material::Transparency::AlphaCut) out->alpha_cut = material->alpha_cut;
        }
    } else if (begins(prefix, "grass")) {
        out = eng::Material::shader("grass");
        out->set_param("tex", texture ? texture : white());
        if (standard && material->transparency == eng::Material::Transparency::AlphaCut) out->alpha_cut = material->alpha_cut;
    } else if (begins(prefix, "decal")) {
        // Decals are hidden unless the name says they carry something to read: "decal_gauge_2" is
        // kept, "decal_dirt" gets the hidden material.
        bool kept = name.find("plane") != std::string::npos || name.find("gauge") != std::string::npos ||
                    name.find("dial") != std::string::npos;
        if (!kept) {
            out = _hidden();
        } else if (!standard) {
            out = material;
        } else {
            // A copy, because the changes below would otherwise reach the model's own material.
            out = material->duplicate();
            out->transparency = eng::Material::Transparency::AlphaCut;
            out->alpha_cut = 0.4f;
            out->vertex_colors = false;
        }
    } else if (int kind = kind_of(prefix); kind >= 0) {
        eng::Vec3 albedo(color);
        const std::string& k = KINDS[size_t(kind)];
        // Bright paint, plaster and concrete are darkened: grey 0.6 has luminance 0.6 and becomes
        // 0.432, grey 0.5 stays as it is. The test reads the undarkened colour.
        if ((k == "paint" || k == "plaster" || k == "concrete") && luminance(color) > 0.55f) albedo *= 0.72f;
        out = eng::Material::shader(WORN);
        // Its shadow is its shape until a building's holes cut into it (Structures).
        out->shape_shadow = true;
        out->set_param("kind", kind);
        out->set_param("albedo", eng::Vec4(albedo, 1.0f));
        out->set_param("roughness", roughness);
        out->set_param("metallic", metallic);
        if (k == "emit") {
            // A lamp whose material has no emission set glows in its own albedo instead of black.
            bool lit = standard && glm::length(material->emission) > 0.0f;
            out->set_param("emission", eng::Vec4(lit ? material->emission : albedo, 1.0f));
            out->set_param("emission_energy", 1.5f);
        }
        if (k == "concrete" || k == "plaster" || k == "corrugated") out->set_param("scale", 0.35f);
        // A picture the model carries (a number plate, a sign) stays on it.
        if (texture) {
            out->set_param("tex", texture);
            out->set_param("use_tex", 1);
        }
        out->albedo = eng::Color(albedo, 1.0f);
        out->roughness = roughness;
        out->metallic = metallic;
        if (standard) out->cull = material->cull;
    } else {
        out = material;
    }
    // The hidden material is shared by many names, so it must not take the name of the first decal
    // that used it. The others carry the source name, so passing a finished material in again
    // finds itself in the cache.
    if (out != _hidden() && out->name.empty()) out->name = name;
    cache.emplace(name, out);
    return out;
}

// Looks in the cache before building anything, so `make_material` runs only for unnamed materials
// and names not met yet.
eng::MaterialPtr ModelKit::material_for(const eng::MaterialData& material) {
    if (!material.name.empty())
        if (auto it = material_cache().find(material.name); it != material_cache().end()) return it->second;
    return material_for(eng::ModelNode::make_material(material));
}

// Writes overrides on the instances and leaves the mesh's own materials alone. It reads the mesh's
// material, not the current override, so calling it after `own_materials` puts the shared
// materials back in place of the private copies.
void ModelKit::dress(eng::Node* root) {
    if (!root) return;
    each_in(root, [](eng::Node* n) {
        auto* mi = dynamic_cast<eng::MeshInstance*>(n);
        if (!mi || !mi->mesh) return;
        for (size_t i = 0; i < mi->mesh->surface_count(); ++i)
            if (const auto& m = mi->mesh->surface(i).material) mi->set_surface_override(i, material_for(m));
    });
}

// Gives the worn surfaces below a node private materials, so that changing a parameter does not
// change every model using the same name. The "own" mark makes it repeatable: a later call finds
// the marked copies and returns them instead of copying again.
std::vector<eng::MaterialPtr> ModelKit::own_materials(eng::Node* node) {
    std::vector<eng::MaterialPtr> out;
    if (!node) return out;
    auto listed = [&](const eng::MaterialPtr& m) {
        for (auto& o : out)
            if (o == m) return true;
        return false;
    };
    each_in(node, [&](eng::Node* n) {
        auto* mi = dynamic_cast<eng::MeshInstance*>(n);
        if (!mi || !mi->mesh) return;
        for (size_t i = 0; i < mi->mesh->surface_count(); ++i) {
            eng::MaterialPtr cur = mi->surface_override(i);
            if (!cur) cur = mi->mesh->surface(i).material;
            if (!cur || cur->shader_name != WORN) continue;
            if (!cur->metas.count("own")) {
                cur = cur->duplicate();
                cur->metas["own"] = true;
                mi->set_surface_override(i, cur);
            }
            // One private material may sit on several surfaces, and the caller should get it once.
            if (!listed(cur)) out.push_back(cur);
        }
    });
    return out;
}

// Climbs from the node to just below root, putting each parent's transform on the left. The node's
// own transform counts and root's does not, so equal arguments give identity. Nodes without a
// transform are passed through. If root is not above the node, the climb ends at the top of the
// tree.
eng::Transform ModelKit::rel(const eng::Node* root, const eng::Node* node) {
    eng::Transform t;
    for (const eng::Node* n = node; n && n != root; n = n->parent())
        if (auto* n3 = dynamic_cast<const eng::Node3D*>(n)) t = n3->transform() * t;
    return t;
}

// Works in two passes: all records are made while the tree is whole, since transforms and parents
// are read by climbing it, and only then are the nodes removed. The removed nodes take their
// subtrees along.
std::vector<BoxRecord> ModelKit::take_boxes(eng::Node* root, const std::string& prefix) {
    std::vector<BoxRecord> out;
    if (!root) return out;
    std::vector<eng::Node*> found;
    each_below(root, [&](eng::Node* n) {
        if (dynamic_cast<eng::Node3D*>(n) && n->name().rfind(prefix, 0) == 0) found.push_back(n);
    });
    for (eng::Node* n : found) {
        BoxRecord b;
        b.name = n->name();
        eng::Transform t = rel(root, n);
        // The scale is read as half the box's size: scale (0.5, 1, 2) gives a box of 1 by 2 by 4.
        // A mirrored node has a negative scale, hence abs.
        b.size = 2.0f * glm::abs(t.scale());
        // The scale already went into the size, so only rotation and position may remain here.
        b.xform = t.orthonormalized();
        // The nearest 3D ancestor that is a real part owns the box; "Body", other boxes and
        // ladders are skipped. When none is left, `parent` stays empty and the box belongs to the
        // body as a whole.
        for (eng::Node* p = n->parent(); p && p != root; p = p->parent()) {
            const std::string& pn = p->name();
            if (dynamic_cast<eng::Node3D*>(p) && pn != "Body" && !begins(pn, "COL_") && !begins(pn, "LADDER_")) {
                b.parent = pn;
                break;
            }
        }
        out.push_back(std::move(b));
    }
    // Innermost first, so a box inside another box is never touched after it was freed.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (eng::Node* p = (*it)->parent()) p->remove_child(*it);
    return out;
}

std::vector<int> ModelKit::add_boxes(eng::CollisionObject* body, const std::vector<BoxRecord>& boxes,
                                     const std::string& parent) {
    std::vector<int> out;
    if (!body) return out;
    for (const BoxRecord& b : boxes) {
        if (parent != "*" && b.parent != parent) continue;
        eng::Shape s = eng::Shape::box(b.size);
        s.name = b.name;
        int i = body->add_shape(s, b.xform);
        // Refused shapes are left out, so the result can be shorter than the matching records and
        // must not be paired with them by position.
        if (i >= 0) out.push_back(i);
    }
    return out;
}

bool ModelKit::name_matches(const std::string& pattern, const std::string& name) {
    // Greedy matching with one backtrack point for the last "*".
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "a*c" on "abcc" the star first takes nothing, then "b", then "bc", and the final
            // "c" ends both strings.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Tests a child before going into its subtree. A node that matches by name but is not a 3D node is
// passed over, yet its children are still searched.
eng::Node3D* ModelKit::find(const eng::Node* root, const std::string& name) {
    if (!root) return nullptr;
    for (const auto& c : root->children()) {
        if (auto* n3 = dynamic_cast<eng::Node3D*>(c.get()); n3 && name_matches(name, c->name())) return n3;
        if (auto* below = find(c.get(), name)) return below;
    }
    return nullptr;
}

// Overrides live on the node and would be lost with a bare mesh, so each copy gets the material
// that shows: the override, else the game material for the mesh's own one.
std::vector<MeshPart> ModelKit::meshes_of(eng::Node* node) {
    std::vector<MeshPart> out;
    if (!node) return out;
    auto copy = [](const eng::MeshInstance& mi) {
        auto m = std::make_shared<eng::Mesh>();
        m->name = mi.mesh->name;
        for (size_t i = 0; i < mi.mesh->surface_count(); ++i) {
            const auto& s = mi.mesh->surface(i);
            eng::MaterialPtr mat = mi.surface_override(i);
            if (!mat && s.material) mat = material_for(s.material);
            m->add_surface(s.arrays, mat);
        }
        return m;
    };
    if (auto* mi = dynamic_cast<eng::MeshInstance*>(node); mi && mi->mesh) out.push_back({copy(*mi), {}, {}});
    each_below(node, [&](eng::Node* n) {
        auto* mi = dynamic_cast<eng::MeshInstance*>(n);
        // Only the box's mesh is skipped; the walk still visits what hangs below it.
        if (!mi || !mi->mesh || begins(n->name(), "COL_")) return;
        out.push_back({copy(*mi), rel(node, n), n->name()});
    });
    return out;
}

bool ModelKit::exists(const std::string& name) {
    return eng::Paths::is_plain_name(name) && !eng::Paths::resource(model_path(name)).empty();
}

std::unique_ptr<eng::Node3D> ModelKit::load_model(const std::string& name) {
    if (!eng::Paths::is_plain_name(name)) {
        eng::Log::warn("нет модели: имя «" + shown(name) + "» не простое имя модели");
        return nullptr;
    }
    const std::string path = model_path(name);
    if (eng::Paths::resource(path).empty()) {
        eng::Log::warn("нет модели " + path);
        return nullptr;
    }
    auto asset = eng::Models::get(path);
    if (!asset) return nullptr;  // the loader said why
    auto root = asset->instantiate();
    dress(root.get());
    share_equal_meshes(root.get());
    return root;
}

// A missing or unreadable file gives the same empty dictionary as a bad name, so callers need no
// null test. Only a file whose top level is not an object is logged here.
eng::Variant ModelKit::sheet(const std::string& name) {
    if (!eng::Paths::is_plain_name(name)) return eng::Variant::dict();
    std::string path = eng::Paths::resource("assets/models/" + name + ".json");
    if (path.empty()) return eng::Variant::dict();
    auto j = eng::JsonIO::read(path);
    if (!j) return eng::Variant::dict();
    if (!j->is_object()) {
        eng::Log::warn("модель " + name + ": файл описания не объект JSON");
        return eng::Variant::dict();
    }
    return eng::JsonIO::to_variant(*j);
}

}  // namespace game
