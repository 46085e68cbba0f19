/*
 * Turns a parsed airfield layout into scene nodes and collision. build reads the file and
 * build_from does the work in a fixed order: the shared Statics body, then strips, buildings and
 * props, since the last two add their boxes to that body. A strip gets a body of its own instead,
 * with its mesh as a child. Buildings load a model each and have boxes, ladders and door leaves
 * picked out by name prefix, while props come from one library model and are placed as
 * multimeshes.
 */
#include "game/world/airfield.h"

#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/world/door.h"
#include "game/world/ladders.h"
#include "game/world/terrain.h"

namespace game {

namespace {

constexpr float DEG = 3.14159265358979323846f / 180.0f;

// rfind from position 0 can match only at the very start, so a name that merely contains the
// prefix does not count.
bool begins(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// False when there are no Settings to ask, so then only no_buildings and no_items hold anything
// back.
bool flag(const eng::Node* at, const char* name) {
    Settings* s = Settings::of(at);
    return s && s->flags.has(name);
}

// The strip's rectangle at height h with skirts down to -0.05 m, facing out.
eng::MeshArrays strip_mesh(float width, float length, float h) {
    eng::MeshArrays a;
    // At least one cell each way, so a strip narrower than CELL still gets a surface. With 30 m
    // cells a 30 x 1000 m strip is 1 by 34 cells, each about 29.4 m long, on 2 x 35 = 70 vertices.
    const int nx = std::max(1, int(std::ceil(width / Airfield::CELL)));
    const int nz = std::max(1, int(std::ceil(length / Airfield::CELL)));
    auto vert = [&](float x, float z) {
        a.positions.push_back(eng::Vec3(x, h, z));
        a.normals.push_back(eng::Vec3(0, 1, 0));
        // u is metres from the centre line and v metres from the -z end, so a pattern keeps its
        // scale whatever the strip's size.
        a.uvs.push_back(eng::Vec2(x, z + length * 0.5f));
        return uint32_t(a.positions.size() - 1);
    };
    for (int i = 0; i <= nz; ++i)
        for (int k = 0; k <= nx; ++k)
            vert(-width * 0.5f + width * float(k) / float(nx), -length * 0.5f + length * float(i) / float(nz));
    auto id = [&](int k, int i) { return uint32_t(i * (nx + 1) + k); };
    for (int i = 0; i < nz; ++i)
        for (int k = 0; k < nx; ++k) {
            // Counter-clockwise seen from above.
            a.indices.insert(a.indices.end(), {id(k, i), id(k, i + 1), id(k + 1, i)});
            a.indices.insert(a.indices.end(), {id(k + 1, i), id(k, i + 1), id(k + 1, i + 1)});
        }
    const float x0 = -width * 0.5f, x1 = width * 0.5f, z0 = -length * 0.5f, z1 = length * 0.5f;
    auto skirt = [&](eng::Vec3 p, eng::Vec3 q, eng::Vec3 n) {
        // Each skirt has four vertices of its own: sharing the rim of the top would give it the
        // top's upward normals.
        uint32_t base = uint32_t(a.positions.size());
        for (eng::Vec3 v : {p, q, eng::Vec3(q.x, -0.05f, q.z), eng::Vec3(p.x, -0.05f, p.z)}) {
            a.positions.push_back(v);
            a.normals.push_back(n);
            a.uvs.push_back(eng::Vec2(width * 0.5f, 0.0f));
        }
        // p -> q runs so that the face looks along n.
        a.indices.insert(a.indices.end(), {base, base + 1, base + 3, base + 1, base + 2, base + 3});
    };
    skirt({x1, h, z0}, {x1, h, z1}, {1, 0, 0});
    skirt({x0, h, z1}, {x0, h, z0}, {-1, 0, 0});
    skirt({x1, h, z1}, {x0, h, z1}, {0, 0, 1});
    skirt({x0, h, z0}, {x1, h, z0}, {0, 0, -1});
    return a;
}

}  // namespace

eng::Transform Airfield::placed(float x, float y, float z, float deg) {
    return eng::Transform::from_yaw(deg * DEG, eng::Vec3(x, y, z));
}

// The step shrinks only when the full one would sink below STRIP_FLOOR, which starts at 13 strips.
// Of 12, the last lies at 0.05 - 11 x 0.004 = 0.006 m; of 13, the step becomes 0.045 / 12 =
// 0.00375 m and the last lies at 0.005 m.
float Airfield::strip_top(int i, int n) {
    float step = STRIP_STEP;
    if (n > 1) step = std::min(step, (STRIP_TOP - STRIP_FLOOR) / float(n - 1));
    return STRIP_TOP - step * float(i);
}

std::vector<eng::Transform> Airfield::line_copies(const AirfieldLayout::PropLine& line) {
    std::vector<eng::Transform> out;
    eng::Vec2 delta = line.to - line.from;
    float dist = glm::length(delta);
    // n is the index of the last copy, not the count; it is -1 when pieces() refuses the line,
    // which gives an empty list.
    const int n = line.pieces() - 1;
    if (n < 0) return out;
    // When both ends coincide there is still one copy to place, and dividing by the zero length
    // would fill its basis with NaN, so it faces along +x.
    eng::Vec3 d = dist > 1e-6f ? eng::Vec3(delta.x / dist, 0.0f, delta.y / dist) : eng::Vec3(1, 0, 0);
    eng::Vec3 up(0, 1, 0);
    eng::Mat3 basis(d, up, glm::cross(d, up));
    const float shift = line.node == "Fence_Section" ? 0.5f : 0.0f;
    for (int i = 0; i <= n; ++i)
        out.emplace_back(basis, eng::Vec3(line.from.x, 0.0f, line.from.y) + d * (line.step * (float(i) + shift)));
    return out;
}

eng::Transform Airfield::spawn(const std::string& name) const {
    if (const auto* p = layout.find_spawn(name)) return placed(p->x, 0.0f, p->z, p->rot);
    eng::Log::warn(this->name() + ": no spawn \"" + name + "\" in the layout");
    return eng::Transform();
}

void Airfield::build(const std::string& path) { build_from(AirfieldLayout::read(path)); }

void Airfield::build_from(AirfieldLayout parsed) {
    layout = std::move(parsed);
    auto* body = add<eng::StaticBody>("Statics");
    body->set_collision_layer(1);
    statics = body;

    const int n = int(layout.strips.size());
    for (int i = 0; i < n; ++i) build_strip(layout.strips[size_t(i)], strip_top(i, n));
    if (!no_buildings && !flag(this, "nobuild"))
        for (const auto& b : layout.buildings) build_building(b);
    build_props();
}

bool Airfield::items_wanted() const { return !no_items && !flag(this, "noitems"); }

void Airfield::build_strip(const AirfieldLayout::Strip& s, float top) {
    auto mat = eng::Material::shader(s.dirt() ? "dirt_strip" : "concrete");
    mat->set_param("mode", s.mode);
    mat->set_param("strip_len", s.length);
    mat->set_param("strip_w", s.width);
    if (!s.dirt())
        if (auto* paved = Terrain::PavedMaterials::of(this)) paved->list.push_back(mat);

    auto* body = add<eng::StaticBody>(s.name + "_body");
    body->add_to_group(s.dirt() ? "dirt" : "paved");
    body->set_collision_layer(1);
    // The box is 0.2 m thick and centred 0.1 m under the top, which puts its upper face level with
    // the mesh. Both numbers have to change together.
    body->add_shape(eng::Shape::box(eng::Vec3(s.width, 0.2f, s.length)), eng::Transform(eng::Vec3(0, top - 0.1f, 0)));
    body->set_transform(placed(s.center.x, 0.0f, s.center.y, s.rot));

    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = s.name;
    mesh->add_surface(strip_mesh(s.width, s.length, top), mat);
    auto* mi = body->add<eng::MeshInstance>(s.name, mesh);
    mi->cast_shadow = eng::MeshInstance::Shadow::Off;
    // A dirt strip keeps its collision and its "dirt" group, but its mesh stays hidden.
    mi->set_visible(!s.dirt());
}

// A model that cannot be loaded is skipped whole: it adds no collision, ladders or doors, and no
// entry in buildings.
void Airfield::build_building(const AirfieldLayout::Building& b) {
    std::unique_ptr<eng::Node3D> model = ModelKit::load_model(b.model);
    if (!model) return;
    const eng::Transform t = placed(b.pos.x, 0.0f, b.pos.y, b.rot);
    // The records are in the model's own frame, so whatever leaves the model, static boxes and
    // ladders alike, is multiplied by t first. They are taken while `model` still owns the node;
    // add_child below takes it over and only m remains.
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get(), "COL_");
    std::vector<BoxRecord> ladders = ModelKit::take_boxes(model.get(), "LADDER_");
    model->set_transform(t);
    auto* m = static_cast<eng::Node3D*>(add_child(std::move(model)));
    if (auto* reg = Ladders::of(this))
        for (const BoxRecord& l : ladders) reg->add(t * l.xform, l.size);

    // The leaves are gathered first and the doors made afterwards, because m->add_child changes
    // the very child list this walk iterates over.
    std::vector<eng::Node3D*> leaves;
    std::vector<eng::Node*> stack{m};
    while (!stack.empty()) {
        eng::Node* n = stack.back();
        stack.pop_back();
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) {
            auto* c = it->get();
            auto* c3 = dynamic_cast<eng::Node3D*>(c);
            // A leaf is taken whole: leaves inside leaves are not looked for.
            if (c3 && (begins(c->name(), "Door_") || begins(c->name(), "Slide_")))
                leaves.push_back(c3);
            else
                stack.push_back(c);
        }
    }
    for (eng::Node3D* leaf : leaves)
        if (auto door = Door::from_node(leaf, boxes, m)) m->add_child(std::move(door));

    std::vector<int> shapes;
    for (const BoxRecord& box : boxes) {
        // A leaf's boxes are left to its door. Put among the statics too, they would keep the
        // doorway blocked when the leaf moves.
        if (begins(box.parent, "Door_") || begins(box.parent, "Slide_")) continue;
        int id = statics->add_shape(eng::Shape::box(box.size), t * box.xform);
        if (id >= 0) shapes.push_back(id);
    }
    if (!shapes.empty()) buildings.push_back({eng::NodeRef<eng::Node3D>(m), std::move(shapes)});
}

// The props model, loaded once per world: both airfields then place the same meshes, so a
// prop seen at both draws as one instanced call.
namespace {
struct PropLibrary {
    bool loaded = false;
    std::unique_ptr<eng::Node3D> root;
    std::vector<BoxRecord> boxes;
    std::map<std::string, std::vector<MeshPart>> parts;

    void load() {
        if (loaded) return;
        // Set before the attempt, so a props model that fails to load is not tried again by the
        // next airfield; root just stays null.
        loaded = true;
        root = ModelKit::load_model("props");
        if (root) boxes = ModelKit::take_boxes(root.get(), "COL_");
    }
    // Meshes are gathered once per node name. The returned reference stays good while further
    // names are added, as std::map does not move its entries.
    const std::vector<MeshPart>& parts_of(eng::Node3D* node, const std::string& name) {
        auto it = parts.find(name);
        if (it == parts.end()) it = parts.emplace(name, ModelKit::meshes_of(node)).first;
        return it->second;
    }
};
}  // namespace

void Airfield::build_props() {
    if (layout.props.empty() && layout.lines.empty()) return;
    // Outside a world (a lone airfield) the props model is this airfield's own.
    PropLibrary own;
    World* world = World::of(this);
    PropLibrary& props = world ? world->get<PropLibrary>() : own;
    props.load();
    eng::Node3D* lib = props.root.get();
    if (!lib) return;
    // The map sorts by name, so order keeps the nodes as the layout first mentions them. Groups
    // and lines naming the same node share one list and so end up in the same multimeshes.
    std::vector<std::string> order;
    std::map<std::string, std::vector<eng::Transform>> placements;
    auto list_for = [&](const std::string& node) -> std::vector<eng::Transform>& {
        auto it = placements.find(node);
        if (it == placements.end()) {
            order.push_back(node);
            it = placements.emplace(node, std::vector<eng::Transform>{}).first;
        }
        return it->second;
    };
    for (const auto& g : layout.props) {
        auto& list = list_for(g.node);
        for (const auto& p : g.at) list.push_back(placed(p.x, 0.0f, p.z, p.rot));
    }
    for (const auto& line : layout.lines) {
        auto& list = list_for(line.node);
        for (const auto& t : line_copies(line)) list.push_back(t);
    }
    const std::vector<BoxRecord>& boxes = props.boxes;
    for (const std::string& name : order) {
        const auto& at = placements[name];
        eng::Node3D* node = ModelKit::find(lib, name);
        if (!node) {
            eng::Log::warn("в props.glb нет узла " + name);
            continue;
        }
        // A group whose places were all malformed still arrives here, with nothing to draw.
        if (at.empty()) continue;
        // One multimesh for each part, holding all placements: a prop of 3 parts standing in 50
        // places makes 3 nodes of 50 instances.
        for (const MeshPart& part : props.parts_of(node, name)) {
            auto mm = std::make_shared<eng::MultiMesh>();
            mm->mesh = part.mesh;
            mm->setup(int(at.size()), false, false);
            for (size_t i = 0; i < at.size(); ++i) mm->set_transform(int(i), at[i] * part.xform);
            add<eng::MultiMeshInstance>(name, mm);
        }
        // Box records are in the library's frame, where the props stand at their own spots, so inv
        // first brings them into the prop's frame. Unrotated, with the node at x = 10 and its box
        // at x = 11, a copy placed at x = 100 gets its box at 101. The mesh parts need no such
        // step, being relative to the node already.
        const eng::Transform inv = ModelKit::rel(lib, node).inverse();
        for (const BoxRecord& box : boxes) {
            if (box.parent != name) continue;
            for (const eng::Transform& p : at) statics->add_shape(eng::Shape::box(box.size), p * inv * box.xform);
        }
    }
}

}  // namespace game
