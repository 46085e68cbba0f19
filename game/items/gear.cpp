/*
 * Reads the gear catalogue from JSON and builds visuals, markers and aim poses for its items out
 * of one model library. Two process-wide states stand behind the static methods: the catalogue,
 * read at the first query, and the library, loaded when a model is first needed. An id leads
 * through the index to a definition, whose node name leads into the library's tree; an item with
 * no mesh there becomes a box. Parts and poses are cached by id, so whatever replaces the
 * catalogue or the library must clear both caches.
 */
#include "game/items/gear.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/gtx/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "net_protocol/json_limits.h"
#include "game/core/mesh_part.h"
#include "game/core/model_kit.h"

namespace game {
namespace {

// Bounds both the scan of the raw text and the recursion in to_variant.
constexpr int MAX_DEPTH = netp::MAX_JSON_DEPTH;
constexpr size_t MAX_BYTES = 4u << 20;
// Numbers run from 1 to 255 and 0 means no item, so each fits in one byte.
constexpr int NET_MAX = 255;

// ids and defs run in parallel in file order, and index gives an id's position in both. sorted and
// net serve only the network numbers.
struct Catalogue {
    bool read = false;
    eng::Variant data = eng::Variant::dict();
    std::vector<std::string> ids;
    std::vector<GearDef> defs;
    std::unordered_map<std::string, size_t> index;
    std::vector<std::string> sorted;
    std::unordered_map<std::string, int> net;
};

// parts and aims are keyed by item id and derive from the catalogue as well as the model; cleaned
// is keyed by the source material's id.
struct Library {
    bool loaded = false;
    std::unique_ptr<eng::Node3D> root;
    eng::Variant sheet = eng::Variant::dict();
    std::unordered_map<std::string, std::vector<MeshPart>> parts;
    std::unordered_map<uint64_t, eng::MaterialPtr> cleaned;
    std::unordered_map<std::string, Gear::AimPose> aims;
};

// Never destroyed: the library's nodes and meshes must not outlive the node registry and the
// GL device at exit.
Catalogue& cat_state() {
    static Catalogue* c = new Catalogue;
    return *c;
}

Library& lib_state() {
    static Library* l = new Library;
    return *l;
}

// Ids are lower-case words: they become translation keys and travel to peers.
bool good_id(const std::string& id) {
    // Plain byte ranges instead of isalnum, so the locale has no say and bytes outside ASCII are
    // refused.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Key order kept: the catalogue's order is the file's.
bool to_variant(const nlohmann::ordered_json& j, eng::Variant& out, int depth) {
    // The root has depth 0. One value too deep fails the whole conversion, and `out` is then left
    // untouched.
    if (depth > MAX_DEPTH) return false;
    switch (j.type()) {
        case nlohmann::ordered_json::value_t::boolean: out = eng::Variant(j.get<bool>()); return true;
        case nlohmann::ordered_json::value_t::number_integer: out = eng::Variant(int64_t(j.get<int64_t>())); return true;
        case nlohmann::ordered_json::value_t::number_unsigned: {
            // Past the signed range it would wrap to a negative number.
            uint64_t u = j.get<uint64_t>();
            // 9223372036854775807 stays an integer; 9223372036854775808 becomes a double, and
            // larger values may be rounded.
            out = u > uint64_t(INT64_MAX) ? eng::Variant(double(u)) : eng::Variant(int64_t(u));
            return true;
        }
        case nlohmann::ordered_json::value_t::number_float: out = eng::Variant(j.get<double>()); return true;
        case nlohmann::ordered_json::value_t::string: out = eng::Variant(j.get<std::string>()); return true;
        case nlohmann::ordered_json::value_t::array: {
            eng::Variant::Array a;
            for (const auto& e : j) {
                eng::Variant v;
                if (!to_variant(e, v, depth + 1)) return false;
                a.push_back(std::move(v));
            }
            out = eng::Variant(std::move(a));
            return true;
        }
        case nlohmann::ordered_json::value_t::object: {
            eng::Variant d = eng::Variant::dict();
            for (auto it = j.begin(); it != j.end(); ++it) {
                eng::Variant v;
                if (!to_variant(it.value(), v, depth + 1)) return false;
                d.set(it.key(), std::move(v));
            }
            out = std::move(d);
            return true;
        }
        // Of the kinds a parsed text can hold, only null gets here.
        default: out = eng::Variant(); return true;
    }
}

// Leaves `read` alone: parse_into sets it and Gear::reset takes it back.
void clear_catalogue(Catalogue& c) {
    c.data = eng::Variant::dict();
    c.ids.clear();
    c.defs.clear();
    c.index.clear();
    c.sorted.clear();
    c.net.clear();
}

// Clears everything before the checks, so a refused text leaves an empty catalogue, not the
// previous one. Size and depth are checked on the raw text, before the parser builds anything from
// it.
bool parse_into(Catalogue& c, const std::string& text, const std::string& origin) {
    clear_catalogue(c);
    // Set even if the text is refused, so that a later query doesn't read the file over what
    // load_text was given.
    c.read = true;
    // Boxes take their size and colour from the definitions, and poses their kind and node, so
    // neither cache may outlast the old ones.
    lib_state().parts.clear();
    lib_state().aims.clear();
    const std::string where = "СНАРЯЖЕНИЕ: " + origin + ": ";
    if (text.size() > MAX_BYTES) {
        eng::Log::error(where + "файл больше " + std::to_string(MAX_BYTES) + " байт, каталог пуст");
        return false;
    }
    if (!netp::json_depth_within(text, MAX_DEPTH)) {
        eng::Log::error(where + "вложенность глубже " + std::to_string(MAX_DEPTH) + ", каталог пуст");
        return false;
    }
    // The false turns exceptions off: malformed text comes back as a discarded value, which the
    // next check catches.
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    eng::Variant v;
    if (j.is_discarded() || !j.is_object() || !to_variant(j, v, 0)) {
        eng::Log::error(where + "не объект JSON, каталог пуст");
        return false;
    }
    const eng::Variant& items = v.get("items");
    if (!items.is_dict()) {
        eng::Log::error(where + "нет объекта \"items\", каталог пуст");
        return false;
    }
    if (!v.get("caches").is_dict()) eng::Log::warn(where + "нет объекта \"caches\"");
    for (const auto& [id, d] : items.as_dict()) {
        if (!good_id(id)) {
            eng::Log::warn(where + "пропущен предмет с недопустимым именем");
            continue;
        }
        if (!d.is_dict()) {
            eng::Log::warn(where + "предмет " + id + " не объект, пропущен");
            continue;
        }
        if (c.index.count(id)) continue;
        // The size before the push is the new entry's position in both ids and defs (0 for the
        // first), so index must be filled before ids grows.
        c.index.emplace(id, c.ids.size());
        c.ids.push_back(id);
        c.defs.push_back(GearDef::read(id, d, where));
    }
    c.data = std::move(v);
    c.sorted = c.ids;
    std::sort(c.sorted.begin(), c.sorted.end());
    // Numbers follow the sorted ids, so peers with the same ids in another file order agree on
    // them: with only "rope" and "axe", axe is 1 and rope 2. A new id shifts the numbers of those
    // sorted after it, and ids past the 255th get none.
    for (size_t i = 0; i < c.sorted.size() && i < size_t(NET_MAX); ++i) c.net.emplace(c.sorted[i], int(i) + 1);
    return true;
}

// Read once; a missing or broken file is said once and leaves the catalogue empty.
const Catalogue& catalogue() {
    Catalogue& c = cat_state();
    if (c.read) return c;
    // Set before the read, so a missing file isn't looked for at every query; after Gear::reset
    // the next query tries again.
    c.read = true;
    std::string path = eng::Paths::resource(Gear::DATA_PATH);
    auto text = path.empty() ? std::nullopt : eng::Files::read_text(path);
    if (!text) {
        eng::Log::error(std::string("СНАРЯЖЕНИЕ: нет файла ") + Gear::DATA_PATH + ", каталог пуст");
        return c;
    }
    parse_into(c, *text, Gear::DATA_PATH);
    return c;
}

// The pointer goes into defs and holds only until the catalogue is loaded anew or reset.
const GearDef* find_def(const std::string& id) {
    const Catalogue& c = catalogue();
    auto it = c.index.find(id);
    return it == c.index.end() ? nullptr : &c.defs[it->second];
}

Library& library() {
    Library& l = lib_state();
    if (l.loaded) return l;
    // Set whatever the outcome: without a model, root stays null and callers turn to boxes, marker
    // fallbacks or null.
    l.loaded = true;
    if (ModelKit::exists(Gear::LIBRARY)) {
        l.root = ModelKit::load_model(Gear::LIBRARY);
        l.sheet = ModelKit::sheet(Gear::LIBRARY);
    } else {
        eng::Log::warn(std::string("СНАРЯЖЕНИЕ: нет модели ") + Gear::LIBRARY + ", предметы будут коробками");
    }
    return l;
}

// The node still belongs to the library, so it must not be kept past set_library or reset. Null
// for an unknown id, a definition without a node name, or no model.
eng::Node3D* library_node(const std::string& id) {
    const GearDef* d = find_def(id);
    if (!d) return nullptr;
    const std::string& node = d->node;
    Library& l = library();
    if (node.empty() || !l.root) return nullptr;
    return ModelKit::find(l.root.get(), node);
}

// Worn surfaces of carried gear read cleaner than the vehicles'; one copy per source material.
eng::MaterialPtr cleaned(const eng::MaterialPtr& m) {
    if (!m || m->shader_name != ModelKit::WORN) return m;
    auto& cache = lib_state().cleaned;
    auto it = cache.find(m->id());
    if (it != cache.end()) return it->second;
    auto c = m->duplicate();
    c->set_param("dust", 0.12f);
    c->set_param("wear", 0.6f);
    cache.emplace(m->id(), c);
    return c;
}

eng::Color box_color(const std::string& kind) {
    if (kind == "ammo") return {0.35f, 0.33f, 0.2f, 1.0f};
    if (kind == "med") return {0.7f, 0.68f, 0.6f, 1.0f};
    if (kind == "vest") return {0.3f, 0.32f, 0.22f, 1.0f};
    return {0.18f, 0.17f, 0.15f, 1.0f};
}

// Never gives an empty list: an id with no meshes, even an unknown one, gets one box.
const std::vector<MeshPart>& parts_of(const std::string& id) {
    Library& l = library();
    auto it = l.parts.find(id);
    if (it != l.parts.end()) return it->second;
    std::vector<MeshPart> parts;
    if (eng::Node3D* node = library_node(id)) {
        parts = ModelKit::meshes_of(node);
        for (MeshPart& p : parts)
            for (size_t i = 0; i < p.mesh->surface_count(); ++i)
                p.mesh->set_surface_material(i, cleaned(p.mesh->surface(i).material));
    }
    if (parts.empty()) {
        Cells s = Gear::size(id);
        // The item's cells set the box: x runs along its length and y across it, so 4 by 2 cells
        // give 0.16 wide, 0.06 high and 0.48 long.
        eng::Vec3 box(0.06f * float(s.y) + 0.04f, 0.06f, 0.12f * float(s.x));
        MeshPart p;
        p.mesh = eng::Mesh::box(box, eng::Material::standard(box_color(Gear::kind(id)), 0.8f));
        // Half the box's height, so that a box centred on its origin rests on y = 0.
        p.xform = eng::Transform(eng::Vec3(0.0f, 0.03f, 0.0f));
        parts.push_back(std::move(p));
    }
    // Later inserts into an unordered_map don't move its elements, so the reference holds until
    // parts is cleared.
    return l.parts.emplace(id, std::move(parts)).first->second;
}

std::unique_ptr<eng::Node3D> node_of(const std::string& name, const std::vector<MeshPart>& parts) {
    auto out = std::make_unique<eng::Node3D>(name);
    for (const MeshPart& p : parts) {
        auto* mi = out->add<eng::MeshInstance>(p.name.empty() ? "Mesh" : p.name, p.mesh);
        mi->set_transform(p.xform);
    }
    return out;
}

// Takes the name alone or followed by digits only: for "Eye", "Eye" and "Eye2" match, "Eyelet" and
// "Eye_2" don't.
bool marker_name(const std::string& child, const std::string& name) {
    if (child.rfind(name, 0) != 0) return false;
    if (child.size() == name.size()) return true;
    for (size_t i = name.size(); i < child.size(); ++i)
        if (child[i] < '0' || child[i] > '9') return false;
    return true;
}

}  // namespace

const eng::Variant& Gear::data() { return catalogue().data; }

const GearDef& Gear::def(const std::string& id) {
    // Stands in for every unknown id, so callers can read fields without a null check; has() tells
    // the cases apart.
    static const GearDef none;
    const GearDef* d = find_def(id);
    return d ? *d : none;
}

bool Gear::has(const std::string& id) { return find_def(id) != nullptr; }

const std::vector<std::string>& Gear::ids() { return catalogue().ids; }

int Gear::index_of(const std::string& id) {
    const Catalogue& c = catalogue();
    auto it = c.index.find(id);
    return it == c.index.end() ? -1 : int(it->second);
}

std::string Gear::title(const std::string& id) {
    std::string key = "GEAR_" + id;
    // Ids hold no other letters than a to z, so this is enough: "smoke_2" gives "GEAR_SMOKE_2".
    for (char& ch : key)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return eng::tr(key);
}

Cells Gear::size(const std::string& id) { return def(id).size; }

std::string Gear::kind(const std::string& id) { return def(id).kind; }

bool Gear::is_weapon(const std::string& id) {
    // A new weapon kind in the catalogue counts as a weapon only once it is listed here.
    static const char* const WEAPONS[] = {"melee", "pistol", "smg", "rifle", "sniper", "mg", "launcher", "guided", "grenade"};
    std::string k = kind(id);
    for (const char* w : WEAPONS)
        if (k == w) return true;
    return false;
}

int Gear::stack(const std::string& id) { return def(id).stack; }

int Gear::net_index(const std::string& id) {
    const Catalogue& c = catalogue();
    auto it = c.net.find(id);
    return it == c.net.end() ? 0 : it->second;
}

// Undoes net_index: 1 is the first sorted id, while 0, a negative number or one past the list
// gives an empty string.
std::string Gear::net_id(int n) {
    const Catalogue& c = catalogue();
    if (n < 1 || n > NET_MAX || size_t(n) > c.sorted.size()) return {};
    return c.sorted[size_t(n) - 1];
}

Cells Gear::backpack() {
    const eng::Variant& b = data().get("backpack");
    Cells out(8, 6);
    // Clamped as a double: a huge number has no whole-number value to convert to.
    auto cells = [](const eng::Variant& v, double def) {
        double x = v.as_float(def);
        // std::clamp would hand NaN on, so a value that isn't finite takes the default. Otherwise
        // 0 becomes 1, 100 becomes 64 and 7.9 becomes 7.
        return int(std::isfinite(x) ? std::clamp(x, 1.0, 64.0) : def);
    };
    if (b.is_array() && b.size() >= 2) {
        out.x = cells(b.as_array()[0], 8.0);
        out.y = cells(b.as_array()[1], 6.0);
    }
    return out;
}

// Keeps the list's order and its repeats; a name without a list gives an empty result.
std::vector<std::string> Gear::cache(const std::string& name) {
    std::vector<std::string> out;
    const eng::Variant& list = data().get("caches").get(name);
    if (!list.is_array()) return out;
    for (const eng::Variant& v : list.as_array()) {
        std::string id = v.as_string();
        if (has(id)) out.push_back(id);
        else eng::Log::warn("СНАРЯЖЕНИЕ: в тайнике " + name + " неизвестный предмет пропущен");
    }
    return out;
}

std::unique_ptr<eng::Node3D> Gear::make_visual(const std::string& id) { return node_of("Gear_" + id, parts_of(id)); }

// Looks a node up by its own name, past the catalogue and the parts cache; there is no box here,
// so callers must expect null.
std::unique_ptr<eng::Node3D> Gear::make_visual_node(const std::string& node_name) {
    Library& l = library();
    if (!l.root || node_name.empty()) return nullptr;
    eng::Node3D* node = ModelKit::find(l.root.get(), node_name);
    if (!node) return nullptr;
    return node_of(node_name, ModelKit::meshes_of(node));
}

// Searches only the direct children of the item's node, and the first match in their order wins.
// The result is relative to that node.
eng::Transform Gear::marker(const std::string& id, const std::string& name, const eng::Vec3& fallback) {
    if (eng::Node3D* node = library_node(id))
        for (const auto& c : node->children())
            if (auto* n3 = dynamic_cast<eng::Node3D*>(c.get()); n3 && marker_name(c->name(), name)) return n3->transform();
    return eng::Transform(fallback);
}

// Finds the eye point and the turn that brings the line of sight onto +Z. Kinds other than
// "pistol" get the eye lifted over the model's top and moved back to z = -0.22 or further. With
// both marker fallbacks and a top of 0.2, the eye is (0, 0.206, -0.22) and the front point (0,
// 0.12, 0.45), so the turn is about 7.3 degrees.
Gear::AimPose Gear::aim_pose(const std::string& id) {
    Library& l = library();
    if (auto it = l.aims.find(id); it != l.aims.end()) return it->second;
    AimPose pose;
    eng::Vec3 eye0 = marker(id, "Eye", eng::Vec3(0.0f, 0.12f, -0.1f)).origin;
    eng::Vec3 eye = eye0;
    if (kind(id) != "pistol") {
        const eng::Variant& max = l.sheet.get("items").get(def(id).node).get("aabb").get("max");
        // With no usable top in the sheet, the eye marker's own height stands in, and the eye
        // still rises by 0.006.
        float top = eye.y;
        // A top that is no size of a hand-held thing (out of float range, say) is not taken.
        double t = max.is_array() && max.size() >= 2 ? max.as_array()[1].as_float(eye.y) : eye.y;
        if (std::isfinite(t) && std::fabs(t) < 100.0) top = float(t);
        eye = eng::Vec3(eye0.x, std::max(eye0.y, top + 0.006f), std::min(eye0.z, -0.22f));
    }
    float muzzle_z = marker(id, "Muzzle", eng::Vec3(0.0f, 0.0f, 0.5f)).origin.z;
    eng::Vec3 front(eye0.x, eye0.y, muzzle_z - 0.05f);
    pose.eye = eye;
    eng::Vec3 d = front - eye;
    // With the eye right at the front point there is no direction to normalize, and pose.rot keeps
    // its initial value.
    if (glm::length(d) > 1e-6f) {
        d = glm::normalize(d);
        // glm picks an axis for the half turn when d points straight back.
        if (glm::dot(d, eng::Vec3(0, 0, 1)) <= 0.99999f) pose.rot = glm::rotation(d, eng::Vec3(0, 0, 1));
    }
    l.aims.emplace(id, pose);
    return pose;
}

// Keeps the library's model, but references taken from def() for known ids end here.
bool Gear::load_text(const std::string& text, const std::string& origin) {
    return parse_into(cat_state(), text, origin);
}

void Gear::set_library(std::unique_ptr<eng::Node3D> root, eng::Variant sheet) {
    Library& l = lib_state();
    l.root = std::move(root);
    l.sheet = sheet.is_dict() ? std::move(sheet) : eng::Variant::dict();
    // Keeps library() from loading the model file over the given root; a null root is allowed and
    // leads to boxes and marker fallbacks.
    l.loaded = true;
    l.parts.clear();
    l.aims.clear();
}

// Puts both states back to unread, so the next query reads the file and the next need of a model
// loads it again.
void Gear::reset() {
    Catalogue& c = cat_state();
    clear_catalogue(c);
    c.read = false;
    Library& l = lib_state();
    l.root.reset();
    l.sheet = eng::Variant::dict();
    l.loaded = false;
    l.parts.clear();
    l.aims.clear();
}

}  // namespace game
