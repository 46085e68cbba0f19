/*
 * Holds a world's buildings as records that lose hit points, get holes, lose windows and collapse,
 * and keeps these in step between peers. add registers a model with its boxes in a shared static
 * body, and from_hit leads from a struck shape back to the record. damage, hole and break_window
 * first send an event and then change the local state; apply runs the same methods for a received
 * event with sending switched off. Events name buildings and windows by index, so peers must add
 * the same buildings in the same order. Glass is drawn by substitute meshes that are rebuilt after
 * windows break.
 */
#include "game/combat/structures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/debris.h"
#include "game/combat/fx.h"
#include "game/core/damageables.h"
#include "game/core/crash_log.h"
#include "game/core/model_kit.h"
#include "game/core/vec_read.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/world/airfield.h"

namespace game {

namespace {

using eng::Vec3;

bool begins(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Distance from p to the box (0 inside).
float box_distance(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    return glm::length(glm::max(glm::max(lo - p, p - hi), Vec3(0.0f)));
}

// Every mesh node under the model, depth first in tree order.
void meshes_below(eng::Node* n, std::vector<eng::MeshInstance*>& out) {
    // GlassLive nodes are the substitutes split_glass makes; leaving them out keeps the walk to
    // the model's own meshes.
    if (auto* mi = dynamic_cast<eng::MeshInstance*>(n); mi && mi->mesh && mi->name() != "GlassLive") out.push_back(mi);
    for (const auto& c : n->children()) meshes_below(c.get(), out);
}

// The own material of a surface, as the model file named it.
std::string own_name(const eng::MeshInstance* mi, size_t s) {
    // Taken from the mesh itself and not from an override, so replacing a surface's material
    // leaves its kind recognisable.
    const auto& m = mi->mesh->surface(s).material;
    return m ? m->name : std::string();
}

// A triangle of three new corners that faces along n.
void face(eng::MeshArrays& a, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& n) {
    // The last two corners are swapped when their order would make the triangle face against n.
    // The corners are not shared with other triangles, so each keeps this face's normal.
    bool ccw = glm::dot(glm::cross(p1 - p0, p2 - p0), n) >= 0.0f;
    uint32_t base = uint32_t(a.positions.size());
    for (const Vec3& p : {p0, ccw ? p1 : p2, ccw ? p2 : p1}) {
        a.positions.push_back(p);
        a.normals.push_back(n);
    }
    a.indices.insert(a.indices.end(), {base, base + 1, base + 2});
}

// The node that runs a collapse: it squashes the model, carries the ruin's fire and smoke,
// and goes when they are done.
class Ruin : public eng::Node3D {
public:
    Ruin() : eng::Node3D("Ruin") {}
};

// The ruin's shape: a quarter of the height, a little spread and tilted.
eng::Transform squashed(const eng::Transform& from) {
    eng::Mat3 scale(1.0f);
    scale[0][0] = 1.04f;
    scale[1][1] = 0.24f;
    scale[2][2] = 1.04f;
    eng::Mat3 tilt = glm::mat3_cast(glm::angleAxis(0.04f, Vec3(1, 0, 0)));
    // The product applies from the right: first the tilt of about 2.3 degrees, then the scaling
    // along the model's own axes, then the old pose. The origin is kept, so the model sinks
    // towards its own base point.
    return eng::Transform(from.basis * scale * tilt, from.origin);
}

// The nodes come as references and are looked up again after each wait, because any of them can be
// gone by then. Dust ends 5 s after the start, the fire at FIRE_TIME, and the ruin node
// SMOKE_AFTER seconds later; each wait is the difference to the one before.
eng::Task collapse_run(eng::NodeRef<Ruin> ruin, eng::NodeRef<eng::Node3D> model, eng::Transform from,
                       eng::NodeRef<eng::Particles> dust, eng::NodeRef<eng::Particles> fire) {
    // The squash, easing in.
    const eng::Transform to = squashed(from);
    double t = 0.0;
    double start = ruin ? ruin->tree()->time() : 0.0;
    while (t < 1.0) {
        co_await eng::frames(1);
        if (!ruin) co_return;
        t = std::min(1.0, (ruin->tree()->time() - start) / Structures::COLLAPSE_TIME);
        // The square makes the fall gather speed: at half the time a quarter of the way is done.
        // As t is capped at 1, the last step lands exactly on the squashed pose even after a long
        // frame.
        float k = float(t * t);
        if (auto* m = model.get()) {
            eng::Transform cur = from;
            for (int c = 0; c < 3; ++c) cur.basis[c] = eng::lerp(from.basis[c], to.basis[c], k);
            m->set_transform(cur);
        }
    }
    co_await eng::seconds(5.0 - Structures::COLLAPSE_TIME);
    if (auto* d = dust.get()) d->queue_free();
    co_await eng::seconds(Structures::FIRE_TIME - 5.0);
    if (auto* f = fire.get()) f->queue_free();
    co_await eng::seconds(Structures::SMOKE_AFTER);
    if (auto* r = ruin.get()) r->queue_free();
}

}  // namespace

// ---- events ----

eng::Variant StructEvent::to_variant() const {
    // Positions, radii and directions travel rounded to hundredths, the damage amount to tenths.
    // damage() rounds to the same tenths before it subtracts.
    auto r2 = [](float x) { return std::round(double(x) * 100.0) / 100.0; };
    auto v3 = [&](const Vec3& v) { return eng::Variant(eng::Variant::Array{r2(v.x), r2(v.y), r2(v.z)}); };
    eng::Variant::Dict d{{"k", "struct"}, {"i", int64_t(i)}};
    switch (op) {
        case Op::Damage:
            d.emplace_back("op", "damage");
            d.emplace_back("a", std::round(double(a) * 10.0) / 10.0);
            d.emplace_back("p", v3(p));
            break;
        case Op::Hole:
            d.emplace_back("op", "hole");
            d.emplace_back("p", v3(p));
            d.emplace_back("r", r2(r));
            d.emplace_back("d", v3(this->d));
            break;
        case Op::Window:
            d.emplace_back("op", "window");
            d.emplace_back("j", int64_t(j));
            d.emplace_back("d", v3(this->d));
            break;
    }
    return eng::Variant(std::move(d));
}

// Turns a received value into an event or refuses it whole. A missing number takes its default,
// while one of the wrong type or not finite spoils the event. Whether the indices exist here is
// not known yet; check() tests that against the list.
std::optional<StructEvent> StructEvent::decode(const eng::Variant& v) {
    if (!v.is_dict()) return std::nullopt;
    auto integer = [](const eng::Variant& x, int def) -> std::optional<int> {
        if (x.is_nil()) return def;
        if (!x.is_number()) return std::nullopt;
        double f = x.as_float();
        // An index must be a whole number, so 3.0 passes and 3.5 does not. The bound of 1e9 keeps
        // the conversion to int in range.
        if (!std::isfinite(f) || f != std::floor(f) || std::fabs(f) > 1e9) return std::nullopt;
        return int(f);
    };
    auto number = [](const eng::Variant& x, float def) -> std::optional<float> {
        if (x.is_nil()) return def;
        if (!x.is_number()) return std::nullopt;
        double f = x.as_float();
        if (!std::isfinite(f) || std::fabs(f) > 1e12) return std::nullopt;
        return float(f);
    };
    // A vector absent or too short is the default, as the sender's peers read it.
    auto vec = [](const eng::Variant& x, Vec3 def) -> std::optional<Vec3> {
        if (!x.is_array() || x.size() < 3) return def;
        const auto& a = x.as_array();
        Vec3 out;
        for (int k = 0; k < 3; ++k) {
            if (!a[size_t(k)].is_number()) return std::nullopt;
            out[k] = float(a[size_t(k)].as_float());
        }
        if (!finite(out)) return std::nullopt;
        return out;
    };
    StructEvent e;
    std::string op = v.get("op").as_string();
    if (op == "damage")
        e.op = Op::Damage;
    else if (op == "hole")
        e.op = Op::Hole;
    else if (op == "window")
        e.op = Op::Window;
    else
        return std::nullopt;
    auto i = integer(v.get("i"), -1);
    auto j = integer(v.get("j"), -1);
    auto a = number(v.get("a"), 0.0f);
    auto r = number(v.get("r"), 1.3f);
    auto p = vec(v.get("p"), Vec3(0.0f));
    auto d = vec(v.get("d"), Vec3(0, 0, 1));
    if (!i || !j || !a || !r || !p || !d) return std::nullopt;
    e.i = *i;
    e.j = *j;
    e.a = *a;
    e.r = *r;
    e.p = *p;
    e.d = *d;
    return e;
}

// ---- registry ----

Structures* Structures::of(const eng::Node* node) {
    World* w = World::of(node);
    return w ? &w->get<Structures>() : nullptr;
}

void Structures::build(World& w) {
    Structures& s = w.get<Structures>();
    // With this switch break_window refuses each call, so windows stay whole; the glass is still
    // split and drawn.
    s.noglass = w.switches().has("noglass");
    w.get<Damageables>().add(&s);
}

std::optional<int> Structures::claims(const eng::Node* body, int shape) const {
    int i = from_hit(body, shape);
    return i >= 0 ? std::optional<int>(i) : std::nullopt;
}

float Structures::hp_for(const Vec3& size) {
    return std::clamp(size.x * size.y * size.z * HP_PER_M3, HP_MIN, HP_MAX);
}

double Structures::clock_ms() const { return now_ms ? now_ms() : double(eng::Clock::ticks_usec()) / 1000.0; }

float Structures::rnd(float a, float b) {
    // xorshift64*: cosmetic scatter only (debris), the same on every platform.
    _seed ^= _seed >> 12;
    _seed ^= _seed << 25;
    _seed ^= _seed >> 27;
    uint64_t x = _seed * 2685821657736338717ULL;
    // The top 53 bits give a fraction from 0 up to 1, scaled to the range a to b. The seed must
    // not be zero: the shifts would leave it zero and each call would return a.
    return a + (b - a) * float(double(x >> 11) / double(1ULL << 53));
}

void Structures::add_airfield(const Airfield& a) {
    for (const Airfield::Building& b : a.buildings)
        if (eng::Node3D* m = b.model.get()) add(m, b.shapes, a.statics.get());
}

// Registers a building and returns its index, or -1 when the model, the body or every listed shape
// is missing. The shapes are taken as boxes, and the record's bounds are the world-axis box around
// them.
int Structures::add(eng::Node3D* model, std::vector<int> shapes, eng::StaticBody* statics) {
    if (!model || !statics) return -1;
    std::erase_if(shapes, [&](int i) { return !statics->shape(i); });
    if (shapes.empty()) return -1;
    Record r;
    r.model = model;
    r.statics = statics;
    r.shapes = std::move(shapes);
    const float inf = std::numeric_limits<float>::infinity();
    r.lo = Vec3(inf);
    r.hi = Vec3(-inf);
    const eng::Transform body = statics->global_transform();
    for (int i : r.shapes) {
        const eng::Transform t = body * statics->shape_transform(i);
        const Vec3 h = 0.5f * Vec3(statics->shape(i)->params);
        for (int c = 0; c < 8; ++c) {
            // The three bits of c pick the corner: c = 5 is +x, -y, +z. Going through all eight
            // keeps the bounds right for turned boxes.
            Vec3 w = t.xform(Vec3((c & 1) ? h.x : -h.x, (c & 2) ? h.y : -h.y, (c & 4) ? h.z : -h.z));
            r.lo = glm::min(r.lo, w);
            r.hi = glm::max(r.hi, w);
        }
    }
    r.hp = r.max_hp = hp_for(r.hi - r.lo);

    // The wall: the first plaster, concrete or corrugated surface, else the first material.
    std::vector<eng::MeshInstance*> meshes;
    meshes_below(model, meshes);
    eng::MaterialPtr first;
    for (auto* mi : meshes)
        for (size_t s = 0; s < mi->mesh->surface_count() && !r.mat; ++s) {
            std::string n = own_name(mi, s);
            eng::MaterialPtr use = mi->active_material(s);
            // The fallback is the first surface that has a material of its own, but the stored one
            // is the material in use on it, so an override is respected.
            if (!first && mi->mesh->surface(s).material) first = use;
            if (begins(n, "plaster") || begins(n, "concrete") || begins(n, "corrugated")) r.mat = use;
        }
    if (!r.mat) r.mat = first;

    split_glass(r);
    const int index = int(list.size());
    // Buildings can share one static body, so the key needs both the body and the shape number.
    for (int s : r.shapes) _by_shape[{statics->instance_id(), s}] = index;
    list.push_back(std::move(r));
    // It looks the record up by index, so the record has to be in the list first.
    rebuild_glass(index);
    return index;
}

// Gives the building a hit shape belongs to, or -1. Shapes switched off by a cut or a collapse,
// shapes that belong to no building, and records that are no longer live all give -1.
int Structures::from_hit(const eng::Node* collider, int shape) const {
    if (!collider || shape < 0) return -1;
    auto* body = dynamic_cast<const eng::CollisionObject*>(collider);
    if (!body || !body->shape_enabled(shape)) return -1;
    auto it = _by_shape.find({collider->instance_id(), shape});
    if (it == _by_shape.end()) return -1;
    return list[size_t(it->second)].live() ? it->second : -1;
}

bool Structures::changed() const {
    // Collapse, holes and lost hit points count as a change; broken windows alone do not.
    for (const Record& r : list)
        if (r.live() && (r.dead || !r.holes.empty() || r.hp < r.max_hp)) return true;
    return false;
}

int Structures::dead_count() const {
    int n = 0;
    for (const Record& r : list) n += r.live() && r.dead;
    return n;
}

void Structures::send_event(const StructEvent& e) const {
    // While a received event is being applied nothing is sent, or peers would pass the same event
    // back and forth. A send hook, when set, takes the place of the network.
    if (_applying || e.i < 0) return;
    if (send) {
        send(e);
        return;
    }
    if (size_t(e.i) >= list.size()) return;
    const Record& r = list[size_t(e.i)];
    const eng::Node* in_world = r.model.valid() ? static_cast<const eng::Node*>(r.model.get()) : r.statics.get();
    if (NetLink* net = NetLink::online_of(in_world)) net->send_event(e.to_variant());
}

// ---- glass ----

std::vector<std::vector<uint32_t>> Structures::glass_pieces(const eng::MeshArrays& a) {
    // Groups the triangles into connected pieces with a union-find over the corners. Corners at
    // the same place are joined first, then the three corners of each triangle, so panes whose
    // triangles do not share indices still come out as one piece.
    const size_t n = a.positions.size();
    std::vector<uint32_t> idx = a.indices;
    if (idx.empty()) {
        // A mesh without indices is read as plain triples; one or two corners left over at the end
        // are dropped.
        idx.resize(n - n % 3);
        std::iota(idx.begin(), idx.end(), 0u);
    }
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    auto root = [&](uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    auto join = [&](uint32_t x, uint32_t y) {
        x = root(x);
        y = root(y);
        // The smaller index becomes the root, so the grouping does not depend on the order of the
        // two arguments.
        if (x != y) parent[std::max(x, y)] = std::min(x, y);
    };
    // Corners that meet to the centimetre are one corner.
    struct Key {
        int64_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            // Different places may share a hash; the comparison of all three coordinates keeps
            // them apart.
            return size_t(k.x * 73856093) ^ size_t(k.y * 19349663) ^ size_t(k.z * 83492791);
        }
    };
    std::unordered_map<Key, uint32_t, Hash> seen;
    for (uint32_t v = 0; v < n; ++v) {
        const Vec3& p = a.positions[v];
        Key k{std::llround(double(p.x) * 100.0), std::llround(double(p.y) * 100.0), std::llround(double(p.z) * 100.0)};
        auto [it, fresh] = seen.emplace(k, v);
        if (!fresh) join(v, it->second);
    }
    std::vector<bool> ok(idx.size() / 3, true);
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        // A triangle that points past the corners is left out of both passes, as following it
        // would read beyond the parent table.
        if (idx[t] >= n || idx[t + 1] >= n || idx[t + 2] >= n) {
            ok[t / 3] = false;
            continue;
        }
        join(idx[t], idx[t + 1]);
        join(idx[t], idx[t + 2]);
    }
    std::vector<std::vector<uint32_t>> out;
    std::unordered_map<uint32_t, size_t> group_of;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        if (!ok[t / 3]) continue;
        uint32_t g = root(idx[t]);
        // Pieces are numbered in the order their first triangle appears, not in the order of the
        // map. The same mesh therefore gives the same window numbers on each peer, which window
        // events depend on.
        auto [it, fresh] = group_of.emplace(g, out.size());
        if (fresh) out.emplace_back();
        out[it->second].insert(out[it->second].end(), {idx[t], idx[t + 1], idx[t + 2]});
    }
    return out;
}

// Cuts the model's glass surfaces into windows that can break one by one. Each window has a world
// box for hit tests and either its own triangles or a pane box in mesh space for drawing. The
// original surface is then hidden and a GlassLive child takes over, which stays empty until
// rebuild_glass fills it.
void Structures::split_glass(Record& rec) {
    eng::Node3D* model = rec.model.get();
    std::vector<eng::MeshInstance*> meshes;
    meshes_below(model, meshes);
    const eng::Transform world = model->global_transform();
    for (auto* mi : meshes) {
        const eng::Transform to_world = world * ModelKit::rel(model, mi);
        for (size_t s = 0; s < mi->mesh->surface_count(); ++s) {
            if (!begins(own_name(mi, s), "glass")) continue;
            Glass g;
            g.node = mi;
            g.surface = int(s);
            g.arrays = mi->mesh->surface(s).arrays;
            g.mat = mi->active_material(s);
            const int gi = int(rec.glass.size());
            auto add_window = [&](Window w, const Vec3& lo, const Vec3& hi) {
                eng::Aabb box;
                box.expand(lo);
                box.expand(hi);
                eng::Aabb wb = box.transformed(to_world);
                w.lo = wb.min;
                w.hi = wb.max;
                w.group = gi;
                // The number is taken before the push, so it is the place the window is about to
                // get.
                g.windows.push_back(int(rec.windows.size()));
                rec.windows.push_back(std::move(w));
            };
            for (auto& tris : glass_pieces(g.arrays)) {
                Vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
                for (uint32_t v : tris) {
                    lo = glm::min(lo, g.arrays.positions[v]);
                    hi = glm::max(hi, g.arrays.positions[v]);
                }
                Vec3 size = hi - lo;
                bool thin_x = size.x < 0.25f, thin_z = size.z < 0.25f;
                float along = thin_x ? size.z : size.x;
                // Exactly one thin side means a flat upright sheet. A long one is cut into panes
                // of about 1.3 m, so that one shot does not clear a whole glass front: 5 m gives
                // lround(3.85) = 4 panes of 1.25 m. Other pieces stay a single window.
                if (thin_x != thin_z && along > 2.2f) {
                    int n = std::max(2, int(std::lround(along / 1.3f)));
                    for (int k = 0; k < n; ++k) {
                        Window w;
                        w.thin_x = thin_x;
                        Vec3 plo = lo, phi = hi;
                        int axis = thin_x ? 2 : 0;
                        plo[axis] = lo[axis] + size[axis] * float(k) / float(n);
                        phi[axis] = lo[axis] + size[axis] * float(k + 1) / float(n);
                        w.pane_lo = plo;
                        w.pane_hi = phi;
                        add_window(std::move(w), plo, phi);
                    }
                } else {
                    Window w;
                    // Having triangles marks a window that is drawn from the model's own geometry;
                    // a cut pane has none and is drawn from its box.
                    w.tris = std::move(tris);
                    add_window(std::move(w), lo, hi);
                }
            }
            mi->set_surface_override(s, ModelKit::_hidden());
            auto* live = mi->add<eng::MeshInstance>("GlassLive");
            live->cast_shadow = eng::MeshInstance::Shadow::Off;
            g.live = live;
            rec.glass.push_back(std::move(g));
        }
    }
}

// Makes the glass meshes anew from the windows still whole. Breaking a window does not redraw
// anything by itself, so whoever breaks one has to call this or refresh_later afterwards.
void Structures::rebuild_glass(int i) {
    if (i < 0 || size_t(i) >= list.size()) return;
    Record& rec = list[size_t(i)];
    for (Glass& g : rec.glass) {
        eng::MeshInstance* live = g.live.get();
        if (!live) continue;
        auto mesh = std::make_shared<eng::Mesh>();
        mesh->name = "GlassLive";
        eng::MeshArrays whole = g.arrays;
        // The corners are all kept and just the indices are chosen again, so the triangle numbers
        // stored in the windows remain right.
        whole.indices.clear();
        eng::MeshArrays panes;
        for (int wi : g.windows) {
            const Window& w = rec.windows[size_t(wi)];
            if (w.broken) continue;
            if (!w.tris.empty()) {
                whole.indices.insert(whole.indices.end(), w.tris.begin(), w.tris.end());
                continue;
            }
            // A cut pane is drawn as a flat sheet in the middle of the glass's thickness.
            const Vec3 c = (w.pane_lo + w.pane_hi) * 0.5f;
            const Vec3 lo = w.pane_lo, hi = w.pane_hi;
            Vec3 q[4], n;
            if (w.thin_x) {
                q[0] = Vec3(c.x, lo.y, lo.z), q[1] = Vec3(c.x, lo.y, hi.z), q[2] = Vec3(c.x, hi.y, hi.z),
                q[3] = Vec3(c.x, hi.y, lo.z);
                n = Vec3(1, 0, 0);
            } else {
                q[0] = Vec3(lo.x, lo.y, c.z), q[1] = Vec3(hi.x, lo.y, c.z), q[2] = Vec3(hi.x, hi.y, c.z),
                q[3] = Vec3(lo.x, hi.y, c.z);
                n = Vec3(0, 0, 1);
            }
            // Two triangles for each side, with opposite normals, so the pane can be seen and lit
            // from both.
            face(panes, q[0], q[1], q[2], n);
            face(panes, q[0], q[2], q[3], n);
            face(panes, q[0], q[2], q[1], -n);
            face(panes, q[0], q[3], q[2], -n);
        }
        if (!whole.indices.empty()) mesh->add_surface(std::move(whole), g.mat);
        if (!panes.positions.empty()) mesh->add_surface(std::move(panes), g.mat);
        // With every window broken there is no surface left, and the node gets no mesh at all.
        live->mesh = mesh->surface_count() > 0 ? mesh : nullptr;
    }
}

void Structures::refresh_later(int i) {
    if (i < 0 || size_t(i) >= list.size()) return;
    Record& rec = list[size_t(i)];
    // The flag keeps a building from entering the list twice, however many of its windows break in
    // one frame.
    if (!rec.waiting) {
        rec.waiting = true;
        _dirty.push_back(i);
    }
    // One rebuild at the end of the frame; asked again when the call's anchor has gone.
    if (_flush_anchor && eng::Node::from_instance_id(_flush_anchor)) return;
    eng::Node3D* anchor = rec.model.get();
    eng::SceneTree* tree = anchor ? anchor->tree() : nullptr;
    // Outside a scene tree there is no end of frame to wait for, so the work is done now.
    if (!tree) {
        flush();
        return;
    }
    _flush_anchor = anchor->instance_id();
    tree->call_deferred([this] { flush(); }, _flush_anchor);
}

void Structures::flush() {
    // The anchor is cleared and the list taken out before the work starts, so a request made
    // during it arranges a new call instead of being lost.
    _flush_anchor = 0;
    std::vector<int> todo;
    todo.swap(_dirty);
    for (int i : todo) {
        if (size_t(i) >= list.size()) continue;
        list[size_t(i)].waiting = false;
        if (list[size_t(i)].live()) rebuild_glass(i);
    }
}

// Distance from a to where the segment enters the box, or nothing when it misses. For each axis
// the stretch between the two faces narrows the range t0 to t1: from x = 0 to 10 with a box from 4
// to 6 the range is 0.4 to 0.6, and the result is 4 m. A start inside the box gives 0.
std::optional<float> Structures::segment_entry(const Vec3& a, const Vec3& b, const Vec3& lo, const Vec3& hi) {
    const Vec3 d = b - a;
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 3; ++k) {
        // Running along this axis's faces, the segment can only be between them for its whole
        // length or miss; dividing by d would give no usable number.
        if (std::fabs(d[k]) < 1e-9f) {
            if (a[k] < lo[k] || a[k] > hi[k]) return std::nullopt;
            continue;
        }
        float u = (lo[k] - a[k]) / d[k], v = (hi[k] - a[k]) / d[k];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return std::nullopt;
    }
    return t0 * glm::length(d);
}

// Breaks one window and returns whether it was still whole. A window that is already broken sends
// nothing and makes no effect, so the same break arriving twice, by an event and by a nearby
// blast, does no harm.
bool Structures::break_window(int i, int j, const Vec3& dir, bool sound) {
    if (noglass || i < 0 || size_t(i) >= list.size()) return false;
    Record& rec = list[size_t(i)];
    if (j < 0 || size_t(j) >= rec.windows.size()) return false;
    Window& w = rec.windows[size_t(j)];
    if (w.broken) return false;
    StructEvent e;
    e.op = StructEvent::Op::Window;
    e.i = i;
    e.j = j;
    e.d = dir;
    send_event(e);
    w.broken = true;
    // Glass that broke before one entered is only gone.
    if (_found) return true;
    if (sound) {
        double now = clock_ms();
        // One building rings at most once in RING_MS; breaks in between still throw splinters but
        // stay silent.
        if (now - rec.ring_ms < RING_MS)
            sound = false;
        else
            rec.ring_ms = now;
    }
    if (glass_fx)
        glass_fx(w.center(), glm::length(w.hi - w.lo), dir, sound);
    else if (eng::Node3D* m = rec.model.get())
        Debris::glass(m, w.center(), glm::length(w.hi - w.lo), dir, sound);
    return true;
}

// Breaks the first whole window on a shot's path, across all buildings. A building is looked at
// closely when the path crosses its bounds grown by half a metre.
void Structures::windows_ray(const Vec3& a, const Vec3& b) {
    if (!finite(a) || !finite(b)) return;
    Vec3 seg = b - a;
    float len = glm::length(seg);
    if (len < 1e-6f) return;
    const Vec3 dir = seg / len;
    // The path is stretched by 0.35 m so that a pane lying just behind the end point is still
    // reached. The window boxes are grown by 4 cm for the same reason: glass can be almost without
    // thickness.
    const Vec3 end = b + 0.35f * dir;
    int best_i = -1, best_j = -1;
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < list.size(); ++i) {
        const Record& r = list[i];
        if (r.windows.empty() || !r.live() || !segment_entry(a, b, r.lo - Vec3(0.5f), r.hi + Vec3(0.5f))) continue;
        for (size_t j = 0; j < r.windows.size(); ++j) {
            const Window& w = r.windows[j];
            if (w.broken) continue;
            auto t = segment_entry(a, end, w.lo - Vec3(0.04f), w.hi + Vec3(0.04f));
            if (t && *t < best) {
                best = *t;
                best_i = int(i);
                best_j = int(j);
            }
        }
    }
    if (best_i < 0) return;
    Record& r = list[size_t(best_i)];
    const Vec3 c = r.windows[size_t(best_j)].center();
    bool any = break_window(best_i, best_j, dir, true);
    // Glass modelled on both faces breaks as one pane.
    for (size_t j = 0; j < r.windows.size(); ++j)
        if (!r.windows[j].broken && glm::length(r.windows[j].center() - c) < 0.15f)
            any |= break_window(best_i, int(j), dir, false);
    if (any) rebuild_glass(best_i);
}

// Breaks the windows nearer than radius that have a clear line to pos. The index is not tested
// here; the callers have done so.
void Structures::windows_near(int i, const Vec3& pos, float radius) {
    Record& r = list[size_t(i)];
    eng::Node3D* m = r.model.get();
    eng::PhysicsWorld* phys = m && m->tree() ? eng::PhysicsWorld::of(m->tree()) : nullptr;
    bool any = false;
    for (size_t j = 0; j < r.windows.size(); ++j) {
        const Window& w = r.windows[j];
        if (w.broken || box_distance(pos, w.lo, w.hi) >= radius) continue;
        const Vec3 c = w.center();
        Vec3 to = c - pos;
        float d = glm::length(to);
        Vec3 dir = d > 1e-5f ? to / d : Vec3(0, 1, 0);
        if (phys && d > 1.0f) {
            // The ray stops 0.4 m short of the pane, so that the wall the pane sits in does not
            // count as its shield. Panes with their centre within 1 m skip the test.
            eng::RayHit h = phys->ray_cast(eng::RayQuery(pos, c - dir * 0.4f, 1));
            if (h) continue;  // a wall shields it
        }
        // Sound is asked for until the first pane has broken; the rest of the group goes silently.
        any |= break_window(i, int(j), dir, !any);
    }
    if (any) rebuild_glass(i);
}

// Whether a world point lies inside a hole of a building. The bounds grown by half a metre rule
// out distant buildings before the holes are measured.
bool Structures::in_hole(const Vec3& p) const {
    for (const Record& r : list) {
        if (r.holes.empty() || !r.live()) continue;
        if (glm::any(glm::lessThan(p, r.lo - Vec3(0.5f))) || glm::any(glm::greaterThan(p, r.hi + Vec3(0.5f)))) continue;
        for (const eng::Vec4& h : r.holes)
            if (glm::length(p - Vec3(h)) < h.w) return true;
    }
    return false;
}

// ---- damage ----

void Structures::damage(int i, float amount, const Vec3& at) {
    if (i < 0 || size_t(i) >= list.size() || !std::isfinite(amount) || !finite(at)) return;
    Record& r = list[size_t(i)];
    if (r.dead || !r.live()) return;
    // Every peer subtracts the amount as it travels, so all hold the same hit points.
    const float sent = float(std::round(double(amount) * 10.0) / 10.0);
    StructEvent e;
    e.op = StructEvent::Op::Damage;
    e.i = i;
    e.a = sent;
    e.p = at;
    // There is no event for a collapse: each peer reaches zero through the same subtractions and
    // brings the building down itself.
    send_event(e);
    r.hp -= sent;
    if (r.hp <= 0.0f) collapse(i, at);
}

void Structures::blast(const Vec3& pos, float radius, float amount) {
    if (!finite(pos) || !std::isfinite(radius) || radius <= 0.0f || !std::isfinite(amount)) return;
    for (size_t i = 0; i < list.size(); ++i) {
        Record& r = list[i];
        if (!r.live()) continue;
        float d = box_distance(pos, r.lo, r.hi);
        if (d > 2.0f * radius) continue;
        // The glass goes first, while the walls that may shield it are still there; the damage
        // below can collapse the building. Ruins are not damaged again.
        windows_near(int(i), pos, 0.55f * radius);
        // The loss grows with distance: radius 10 and amount 200 give 200 at the wall, 130 at 5 m
        // and just over 60 close to the edge, then nothing from 10 m on.
        if (!r.dead && d < radius) damage(int(i), amount * (1.0f - 0.7f * d / radius), pos);
    }
}

// Adds a hole while there is room. After that the nearest hole is replaced by a sphere around
// both, since the shader has a fixed number of HOLES slots.
void Structures::merge_hole(std::vector<eng::Vec4>& holes, const Vec3& at, float r) {
    if (int(holes.size()) < HOLES) {
        holes.emplace_back(at, r);
        return;
    }
    size_t k = 0;
    float best = std::numeric_limits<float>::infinity();
    for (size_t n = 0; n < holes.size(); ++n) {
        float d = glm::length(Vec3(holes[n]) - at);
        if (d < best) {
            best = d;
            k = n;
        }
    }
    const Vec3 o(holes[k]);
    const float ro = holes[k].w, d = best;
    // The smallest sphere around both: radii 1 and 1 with centres 2 m apart give R = 2 and a
    // centre midway. If the old hole already contains the new one, R stays ro and the centre does
    // not move. The cap at HOLE_MAX can make the result smaller than the two together.
    const float R = std::max(ro, (d + ro + r) * 0.5f);
    Vec3 c = o;
    if (d >= 0.01f) c = o + (at - o) / d * (R - ro);
    holes[k] = eng::Vec4(c, std::min(R, HOLE_MAX));
}

// Splits a flat box around a square opening of side 1.6 r and gives the remaining pieces, in the
// box's own space. No value means the box stays as it is; an empty list means nothing of it is
// left. Boxes thicker than CUT_THIN are not cut.
std::optional<std::vector<Structures::Piece>> Structures::cut_box(const Vec3& size, const Vec3& lc, float r) {
    const Vec3 half = size * 0.5f;
    if (box_distance(lc, -half, half) > r) return std::nullopt;
    int thin = size.x <= size.y && size.x <= size.z ? 0 : (size.y <= size.z ? 1 : 2);
    if (size[thin] > CUT_THIN) return std::nullopt;
    const int a = (thin + 1) % 3, b = (thin + 2) % 3;
    const float h = 0.8f * r;
    const float a0 = std::max(lc[a] - h, -half[a]), a1 = std::min(lc[a] + h, half[a]);
    const float b0 = std::max(lc[b] - h, -half[b]), b1 = std::min(lc[b] + h, half[b]);
    // The sphere can touch the box while the smaller square misses it; then there is nothing to
    // cut.
    if (a0 >= a1 || b0 >= b1) return std::nullopt;
    std::vector<Piece> out;
    auto piece = [&](float alo, float ahi, float blo, float bhi) {
        if (ahi - alo < 0.05f || bhi - blo < 0.05f) return;
        Piece p;
        p.size[thin] = size[thin];
        p.size[a] = ahi - alo;
        p.size[b] = bhi - blo;
        p.center[thin] = 0.0f;
        p.center[a] = (alo + ahi) * 0.5f;
        p.center[b] = (blo + bhi) * 0.5f;
        out.push_back(p);
    };
    // Two strips over the full length of b, then two that fill the space between them. A 6 x 3 x
    // 0.2 wall hit in the middle with r = 1 leaves two of 2.2 x 3 and two of 1.6 x 0.7. Slivers
    // under 5 cm are dropped.
    piece(-half[a], a0, -half[b], half[b]);
    piece(a1, half[a], -half[b], half[b]);
    piece(a0, a1, -half[b], b0);
    piece(a0, a1, b1, half[b]);
    return out;
}

void Structures::cut_boxes(Record& rec, const Vec3& at, float r) {
    eng::StaticBody* body = rec.statics.get();
    if (!body) return;
    const eng::Transform bt = body->global_transform();
    const uint64_t id = body->instance_id();
    // The index is worked out from the address, so rec has to be an element of list and not a
    // copy.
    const int index = int(&rec - list.data());
    // A copy, because the loop adds to and removes from rec.shapes; the new pieces are not cut a
    // second time for the same hole.
    const std::vector<int> boxes = rec.shapes;
    for (int s : boxes) {
        const eng::Shape* shape = body->shape(s);
        if (!shape) continue;
        const eng::Transform local = body->shape_transform(s);
        const Vec3 lc = (bt * local).xform_inv(at);
        auto pieces = cut_box(Vec3(shape->params), lc, r);
        if (!pieces) continue;
        for (const Piece& p : *pieces) {
            int n = body->add_shape(eng::Shape::box(p.size), local * eng::Transform(p.center));
            if (n < 0) continue;
            rec.shapes.push_back(n);
            _by_shape[{id, n}] = index;
        }
        std::erase(rec.shapes, s);
        _by_shape.erase({id, s});
        // Switched off and not removed, so the shape numbers the index holds for other walls and
        // buildings keep their meaning.
        body->set_shape_enabled(s, false);
    }
}

void Structures::draw_holes(Record& r) {
    for (const auto& m : ModelKit::own_materials(r.model.get())) {
        // The shader cuts the holes out of the shadow too.
        m->shape_shadow = r.holes.empty();
        // Every slot is written, the unused ones with radius 0, so no older value stays behind in
        // the material.
        for (int k = 0; k < HOLES; ++k)
            m->set_param(eng::strfmt("hole%d", {int64_t(k)}),
                         size_t(k) < r.holes.size() ? r.holes[size_t(k)] : eng::Vec4(0.0f));
    }
}

void Structures::hole(int i, const Vec3& at, float r, const Vec3& from_dir) {
    if (i < 0 || size_t(i) >= list.size() || !finite(at) || !std::isfinite(r) || r <= 0.0f) return;
    Record& rec = list[size_t(i)];
    if (rec.dead || !rec.live()) return;
    r = std::min(r, HOLE_MAX);
    float dl = finite(from_dir) ? glm::length(from_dir) : 0.0f;
    const Vec3 dir = dl > 1e-5f ? from_dir / dl : Vec3(0, 0, 1);
    StructEvent e;
    e.op = StructEvent::Op::Hole;
    e.i = i;
    e.p = at;
    e.r = r;
    e.d = dir;
    send_event(e);
    merge_hole(rec.holes, at, r);
    draw_holes(rec);
    // The boxes are cut with the new hole's own radius, not with the merged sphere drawn by the
    // shader. This comes before the window test, whose rays then meet the wall with its opening.
    cut_boxes(rec, at, r);
    reshaped.emit(i);
    windows_near(i, at, 1.8f * r);

    eng::Node3D* model = rec.model.get();
    // Between 6 and 18 chunks: a radius of 1 gives 7. About a third fly back towards where the
    // shot came from, the rest onward with it.
    const int n = _found ? 0 : int(std::clamp(7.0f * r, 6.0f, 18.0f));
    for (int k = 0; k < n; ++k) {
        Vec3 p = at + 0.6f * Vec3(rnd(-r, r), rnd(-r, r), rnd(-r, r));
        float size = rnd(0.12f, 0.45f) * std::clamp(r, 1.0f, 2.0f);
        Vec3 v;
        if (rnd(0.0f, 1.0f) < 0.35f)
            v = -dir * rnd(2, 7) + Vec3(rnd(-3, 3), rnd(1, 4), rnd(-3, 3));
        else
            v = dir * rnd(2, 9) + Vec3(rnd(-4, 4), rnd(0.5f, 5), rnd(-4, 4));
        Debris::spawn(model, p, size, v, rec.mat);
    }
}

void Structures::collapse(int i, const Vec3& at) {
    Record& rec = list[size_t(i)];
    eng::Node3D* model = rec.model.get();
    eng::StaticBody* body = rec.statics.get();
    // Set before anything else, so damage() and hole() refuse this building from here on.
    rec.dead = true;
    CrashLog::mark(model, eng::strfmt("постройка рухнула: %s", {model->name()}));
    const Vec3 lo = rec.lo, hi = rec.hi, size = hi - lo, c = rec.center();
    const float S = glm::length(size);
    eng::Aabb box;
    box.expand(lo);
    box.expand(hi);
    BulletHoles::clear_in(model, box);
    // One who enters later finds the ruin as it lies: no blast, no debris, no fall.
    const bool found = _found;
    if (!found) Fx::explosion(model, Vec3(c.x, lo.y + 0.4f * size.y, c.z), std::clamp(S / 12.0f, 1.5f, 4.0f));
    // The walls still stand for the sight test of the glass.
    windows_near(i, c, S);

    // The amount of debris follows the footprint: 10 by 20 m gives 33 chunks.
    const int n = int(std::clamp(size.x * size.z / 6.0f, 18.0f, 60.0f));
    for (int k = 0; k < (found ? 0 : n); ++k) {
        Vec3 p(rnd(lo.x, hi.x), rnd(lo.y + 0.3f * size.y, hi.y), rnd(lo.z, hi.z));
        Vec3 w = p - at;
        w.y = 0.0f;
        float wl = glm::length(w);
        Vec3 u = wl > 1e-5f ? w / wl : Vec3(0.0f);
        // Chunks fly away from the point of the last hit, faster near it: the factor is 2 within 4
        // m, 1 at 8 m and 0.3 from about 27 m.
        Vec3 v = u * rnd(0.5f, 4.0f) * std::clamp(8.0f / std::max(wl, 1.0f), 0.3f, 2.0f) + Vec3(0, rnd(-1.0f, 2.5f), 0);
        Debris::spawn(model, p, rnd(0.35f, 1.3f), v, rec.mat);
    }

    const uint64_t id = body->instance_id();
    for (int s : rec.shapes) {
        _by_shape.erase({id, s});
        body->set_shape_enabled(s, false);
    }
    rec.shapes.clear();
    // The rubble belongs to no building.
    const float rubble_h = std::max(0.22f * size.y, 0.8f);
    // The place is known in world space while the body wants its shapes in its own, hence the
    // inverse. The height is 22 % of the building's, but at least 0.8 m.
    body->add_shape(eng::Shape::box(Vec3(0.9f * size.x, rubble_h, 0.9f * size.z)),
                    body->global_transform().inverse() * eng::Transform(Vec3(c.x, lo.y + rubble_h * 0.5f, c.z)));
    reshaped.emit(i);

    // Doors go with the walls.
    std::vector<eng::Node*> bodies;
    std::vector<eng::Node*> stack{model};
    while (!stack.empty()) {
        eng::Node* nd = stack.back();
        stack.pop_back();
        for (const auto& ch : nd->children()) {
            // The bodies are collected first and freed after the walk. The walk does not go below
            // a body, as its children go with it.
            if (dynamic_cast<eng::CollisionObject*>(ch.get()))
                bodies.push_back(ch.get());
            else
                stack.push_back(ch.get());
        }
    }
    for (eng::Node* b : bodies) b->queue_free();
    for (const auto& m : ModelKit::own_materials(model)) m->set_param("burnt", 0.8f);
    if (found) {
        model->set_transform(squashed(model->transform()));
        return;
    }

    eng::Node3D* parent = dynamic_cast<eng::Node3D*>(model->parent());
    if (!parent || !model->tree()) return;
    auto* ruin = parent->add<Ruin>();
    // The ruin stands beside the model and not under it; as a child it would be squashed along
    // with the building, fire and smoke included.
    ruin->set_global_position(Vec3(c.x, lo.y + 1.0f, c.z));
    auto dust = Fx::make_particles("dust", 40, 5.0f, eng::Color(0.62f, 0.55f, 0.44f, 0.8f), eng::Color(0.62f, 0.55f, 0.44f, 0.0f),
                               std::max(size.x, size.z) * 0.35f, 4.0f, 70.0f, Vec3(0, 0.3f, 0), true);
    auto* d = ruin->add_child(std::move(dust));
    d->set_emitting(true);
    Fx::smoke(ruin, Vec3(0.0f), true);
    eng::Particles* fire = Fx::fire(ruin, Vec3(0.15f * size.x, 0.5f, 0.0f), std::clamp(S / 10.0f, 1.5f, 3.5f));
    ruin->start(collapse_run(ruin, rec.model, model->transform(), eng::NodeRef<eng::Particles>(d),
                             eng::NodeRef<eng::Particles>(fire)));
}

// ---- received events ----

std::optional<StructEvent> Structures::check(StructEvent e) const {
    // Tests a received event against this peer's buildings and returns it with its values brought
    // into range, or nothing. A hit or hole must lie within EVENT_REACH of the building's bounds,
    // and a window must exist.
    if (e.i < 0 || size_t(e.i) >= list.size()) return std::nullopt;
    const Record& r = list[size_t(e.i)];
    if (!r.live()) return std::nullopt;
    auto unit = [](const Vec3& d) {
        float l = glm::length(d);
        return l > 1e-3f && std::isfinite(l) ? d / l : Vec3(0, 0, 1);
    };
    switch (e.op) {
        case StructEvent::Op::Damage:
            // Written as a negated comparison so that a value that is not a number fails too.
            if (!(e.a >= 0.0f) || box_distance(e.p, r.lo, r.hi) > EVENT_REACH) return std::nullopt;
            // More than the building holds brings it down all the same: held to its full hit
            // points rounded up to the step damage travels in, so that rounding again in
            // damage() leaves nothing standing that fell on the shooter's peer.
            e.a = std::min(e.a, float(std::ceil(double(r.max_hp) * 10.0) / 10.0));
            break;
        case StructEvent::Op::Hole:
            if (!(e.r > 0.0f) || box_distance(e.p, r.lo, r.hi) > EVENT_REACH) return std::nullopt;
            e.r = std::min(e.r, HOLE_MAX);
            e.d = unit(e.d);
            break;
        case StructEvent::Op::Window:
            if (e.j < 0 || size_t(e.j) >= r.windows.size()) return std::nullopt;
            e.d = unit(e.d);
            break;
    }
    return e;
}

bool Structures::apply(const StructEvent& e, bool found) {
    auto ok = check(e);
    if (!ok) return false;
    // These flags hold for everything the call sets off. Windows broken by a received hole are not
    // sent on, since the sender reports its own. With found set, the state appears without sounds,
    // splinters or debris.
    _applying = true;
    _found = found;
    switch (ok->op) {
        case StructEvent::Op::Damage: damage(ok->i, ok->a, ok->p); break;
        case StructEvent::Op::Hole: hole(ok->i, ok->p, ok->r, ok->d); break;
        case StructEvent::Op::Window:
            break_window(ok->i, ok->j, ok->d, true);
            // Window events come one at a time, so the redraw waits for the end of the frame and
            // covers them together.
            refresh_later(ok->i);
            break;
    }
    _applying = false;
    _found = false;
    return true;
}

bool Structures::receive(const eng::Variant& v) {
    auto e = StructEvent::decode(v);
    // A value that cannot be decoded is logged; one that decodes but does not fit this world's
    // buildings is turned down by apply without a message.
    if (!e) {
        eng::Log::warn("постройки: негодное событие отброшено");
        return false;
    }
    return apply(*e);
}

}  // namespace game
