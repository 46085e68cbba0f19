/*
 * Turns the entries of data/items.json into physical props. The kinds are parsed once and kept for
 * the whole run, so the pointers kind_of hands out stay valid. make builds a body from its kind
 * plus a Proto, the meshes and box taken from the model libraries at the kind's first use and
 * reused by later items. ghost works on a finished item and reads nothing but its visual.
 */
#include "game/items/item.h"

#include <functional>
#include <map>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"

namespace game {

namespace {

// The defaults serve kinds without a box record: a box 0.9 high centred at y 0.45 has its
// underside exactly at the item's origin.
struct Proto {
    std::vector<MeshPart> parts;
    eng::Vec3 size{0.6f, 0.9f, 0.6f};
    eng::Transform xform{eng::Vec3(0.0f, 0.45f, 0.0f)};
};

// The kind's meshes and box: the "items" library's node, else the "props" library's fallback.
Proto make_proto(const ItemKind& def) {
    Proto p;
    const std::pair<const char*, std::string> libs[] = {{"items", def.node}, {"props", def.fallback}};
    for (const auto& [lib, node_name] : libs) {
        if (node_name.empty() || !ModelKit::exists(lib)) continue;
        auto root = ModelKit::load_model(lib);
        eng::Node3D* node = root ? ModelKit::find(root.get(), node_name) : nullptr;
        // A library that lacks the node is passed over, so the fallback is tried as well when
        // "items" exists without this node.
        if (!node) continue;
        eng::Transform rel = ModelKit::rel(root.get(), node);
        for (const BoxRecord& b : ModelKit::take_boxes(root.get()))
            if (b.parent == node_name) {
                p.size = b.size;
                // Box and meshes must share the node as their origin, so the node's own place in
                // the library is taken out of the box's transform.
                p.xform = rel.inverse() * b.xform;
                break;
            }
        p.parts = ModelKit::meshes_of(node);
        break;
    }
    return p;
}

}  // namespace

const std::vector<ItemKind>& Item::kinds() {
    static const std::vector<ItemKind> defs = [] {
        std::vector<ItemKind> d;
        const std::string where = "предметы data/items.json: ";
        std::string path = eng::Paths::resource("data/items.json");
        // The empty list is kept too: a file missing at the first call is not looked for again.
        if (path.empty()) return d;
        if (auto j = eng::JsonIO::read(path)) {
            eng::Variant v = eng::JsonIO::to_variant(*j);
            if (v.is_dict())
                for (const auto& [k, def] : v.as_dict()) {
                    if (k == "_") continue;
                    if (def.is_dict()) d.push_back(ItemKind::read(k, def, where));
                    else eng::Log::warn(where + "предмет " + k + " не объект, пропущен");
                }
        }
        return d;
    }();
    return defs;
}

const ItemKind* Item::kind_of(const std::string& kind) {
    for (const ItemKind& k : kinds())
        if (k.id == kind) return &k;
    return nullptr;
}

std::unique_ptr<Item> Item::make(const std::string& kind) {
    const ItemKind* found = kind_of(kind);
    if (!found) {
        eng::Log::warn("нет предмета " + kind);
        return nullptr;
    }
    const ItemKind& def = *found;
    static std::map<std::string, Proto> protos;
    auto it = protos.find(kind);
    // A kind found in neither library also gets its Proto here; its items then have no meshes and
    // the default box.
    if (it == protos.end()) it = protos.emplace(kind, make_proto(def)).first;
    const Proto& proto = it->second;

    auto item = std::make_unique<Item>(kind);
    item->title = def.name;
    item->can_carry = def.carry;
    item->set_mass(def.mass);
    item->size = proto.size;
    item->box_xform = proto.xform;
    auto* visual = item->add<eng::Node3D>("Visual");
    item->visual = visual;
    for (const MeshPart& part : proto.parts) {
        auto* mi = visual->add<eng::MeshInstance>(part.name.empty() ? "Mesh" : part.name, part.mesh);
        mi->set_transform(part.xform);
    }
    auto* box = item->add<eng::Node3D>("Box");
    box->set_transform(proto.xform);
    item->add_shape(eng::Shape::box(proto.size), proto.xform);
    item->set_collision_layer(LAYER);
    // The mask is 1 + 4 + 8 = 13 and contains the items' own layer 8, so items collide with one
    // another.
    item->set_collision_mask(MASK);
    item->set_friction(0.8f);
    item->set_bounce(0.05f);
    item->set_linear_damp(0.3f);
    item->set_angular_damp(0.8f);
    item->set_can_sleep(true);
    return item;
}

std::unique_ptr<eng::Node3D> Item::ghost(const eng::MaterialPtr& material) const {
    auto g = std::make_unique<eng::Node3D>("Ghost");
    const eng::Node3D* vis = visual.get();
    if (!vis) return g;
    // The visual's meshes, placed in the item's frame below the ghost.
    std::function<void(const eng::Node3D*, const eng::Transform&)> copy = [&](const eng::Node3D* n, const eng::Transform& at) {
        for (const auto& c : n->children()) {
            auto* c3 = dynamic_cast<const eng::Node3D*>(c.get());
            if (!c3) continue;
            // The ghost's meshes all hang directly below it, so each needs the whole chain of
            // transforms: a mesh at y 1 under a node at y 0.5 lands at 1.5.
            eng::Transform t = at * c3->transform();
            if (auto* mi = dynamic_cast<const eng::MeshInstance*>(c3); mi && mi->mesh) {
                auto* m = g->add<eng::MeshInstance>(mi->name(), mi->mesh);
                m->set_transform(t);
                m->material_override = material;
                m->cast_shadow = eng::MeshInstance::Shadow::Off;
            }
            copy(c3, t);
        }
    };
    // Starting from identity leaves out the visual's own transform, which belongs to whatever
    // parent it has at the moment.
    copy(vis, eng::Transform());
    return g;
}

}  // namespace game
