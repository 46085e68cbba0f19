/*
 * Runs the gear lying in the world and keeps the peers in step by events. Spawned items are listed
 * in the world's WorldGears, which looked_at and by_gid search. A shared take, partial take or
 * drop sends a GearEvent; on the receiving side decode checks the message and apply_event repeats
 * the change on the item with the same gid. A gid of 0 marks an item that is not shared. Items
 * with an entry in homes come back by a timer, started offline or on the host, which tells the
 * other peers with a Back event.
 */
#include "game/items/world_gear.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/task.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/core/net_link.h"
#include "game/world/airfield.h"
#include "game/world/terrain.h"

namespace game {

namespace {

// The run's drop count: a service of the tree, so a reload of the world numbers on.
struct DropCounter {
    int64_t count = 0;
};

bool online(const World& w) {
    const NetLink* n = w.net_link.get();
    return n && n->online();
}

// Returns are decided offline and by the host, never by a guest.
bool decides_returns(const World& w) {
    const NetLink* n = w.net_link.get();
    return !n || !n->online() || n->is_host();
}

int my_slot(const World& w) {
    const NetLink* n = w.net_link.get();
    return n && n->online() ? n->local_slot() : 0;
}

// Does nothing offline, so callers can send without asking first.
void send(World& w, const GearEvent& ev) {
    if (NetLink* n = w.net_link.get(); n && n->online()) n->send_event(ev.to_variant());
}

// The most of one gear an entry can hold: the magazine, the stack or the pack's count.
int count_cap(const std::string& id) {
    // At least 1, even for gear that defines none of the three: a magazine of 30 with stack 1 and
    // count 0 gives 30. The upper bound keeps the narrowing to int within range.
    const GearDef& d = Gear::def(id);
    int64_t cap = std::max<int64_t>({1, d.mag, d.stack, d.count});
    return int(std::min<int64_t>(cap, 100000));
}

float round2(float v) { return std::round(v * 100.0f) / 100.0f; }

// A lying item smaller than a pixel costs draw calls for nothing (a far airfield's caches).
void drawn_from_pixels(eng::Node* node, float px) {
    if (auto* v = dynamic_cast<eng::VisualInstance*>(node)) v->min_screen_pixels = px;
    for (const auto& c : node->children()) drawn_from_pixels(c.get(), px);
}

void bounds_in(eng::Node3D* root, const eng::Node3D* node, eng::Aabb& box) {
    // Going through the inverse of the root's global transform gives a box in the root's own
    // frame, wherever the root stands.
    if (auto* mi = dynamic_cast<const eng::MeshInstance*>(node); mi && mi->mesh)
        box.merge(mi->mesh->aabb().transformed(root->global_transform().inverse() * mi->global_transform()));
    for (const auto& c : node->children())
        if (auto* n3 = dynamic_cast<const eng::Node3D*>(c.get())) bounds_in(root, n3, box);
}

}  // namespace

// A xorshift generator: a state of 0 would stay 0 for ever, so the seed must not be 0. The low 24
// bits divided by 2^24 fit a float exactly and give a value from 0 up to but not including 1.
float WorldGears::rand01() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return float(rng & 0xFFFFFF) / float(0x1000000);
}

// ---- the event ----

eng::Variant GearEvent::to_variant() const {
    // Indexed by the enum's value, so the order must match Op: Back is 2 and gives "back". A new
    // op needs its name at the same place, and a branch in decode.
    static const char* OPS[] = {"take", "left", "back", "drop", "refused"};
    eng::Variant m = eng::Variant::dict();
    m.set("k", "gear");
    m.set("op", OPS[int(op)]);
    m.set("i", gid);
    if (op == Op::Left) m.set("a", int64_t(left.value_or(0)));
    if (op == Op::Drop) {
        // An armour of -1 is sent as it is; decode ignores negative values and so arrives at
        // "none" again.
        m.set("d", eng::Variant::Array{id, int64_t(n), double(armor)});
        m.set("p", eng::Variant::Array{double(round2(p.x)), double(round2(p.y)), double(round2(p.z))});
    }
    return m;
}

std::optional<GearEvent> GearEvent::decode(const eng::Variant& m, int from) {
    auto refuse = [](const std::string& why) {
        eng::Log::warn("СНАРЯЖЕНИЕ: событие отброшено: " + why);
        return std::optional<GearEvent>();
    };
    if (!m.is_dict()) return refuse("не словарь");
    GearEvent ev;
    ev.from = from;
    const std::string op = m.get("op").as_string();
    if (op == "take") ev.op = Op::Take;
    else if (op == "left") ev.op = Op::Left;
    else if (op == "back") ev.op = Op::Back;
    else if (op == "drop") ev.op = Op::Drop;
    else if (op == "refused" && from == 0) ev.op = Op::Refused;  // only the relay itself says so
    else return refuse("op \"" + op + "\"");  // a newer or misspelt op makes nothing
    // A whole number may arrive as a float. Below 9.0e15, just under 2^53, a double still holds
    // each integer exactly. A missing or unusable "i" leaves the gid at 0, which by_gid never
    // finds.
    const eng::Variant& i = m.get("i");
    if (i.is_int()) ev.gid = i.as_int();
    else if (i.is_float() && std::isfinite(i.as_float()) && std::fabs(i.as_float()) < 9.0e15) ev.gid = int64_t(i.as_float());
    if (ev.gid < 0) return refuse("gid");
    auto whole = [](const eng::Variant& v) -> std::optional<double> {
        if (!v.is_int() && !v.is_float()) return std::nullopt;
        double d = v.as_float();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    };
    if (ev.op == Op::Left && m.has("a")) {
        auto a = whole(m.get("a"));
        if (!a) return refuse("a");
        // Clamped before the cast, since converting a double outside int's range is undefined.
        // Without "a" the field stays empty and apply_event keeps the item's present count.
        ev.left = int(std::clamp(*a, 0.0, 1.0e6));  // the item's own cap is applied on use
    }
    if (ev.op == Op::Drop) {
        // Only gids of the sender's own drop range: a peer cannot overwrite caches or racks.
        if (from >= 0) {
            // Sender 2 has lo = 2 * 1000000 + 500000 = 2500000 and may use 2500001 to 2999999.
            // This must agree with next_drop_gid, whose first number is lo + 1. Our own events,
            // with from -1, skip the test.
            int64_t lo = int64_t(from) * WorldGear::SLOT_STRIDE + WorldGear::DROP_BASE;
            if (ev.gid <= lo || ev.gid >= lo + WorldGear::DROP_BASE) return refuse("gid вне своих");
        }
        const eng::Variant& dv = m.get("d");
        if (dv.is_array()) {
            const auto& d = dv.as_array();
            if (d.size() < 2 || !d.at(0).is_string()) return refuse("d");
            ev.id = d.at(0).as_string();
            if (!Gear::has(ev.id)) return refuse("нет снаряжения " + ev.id);
            auto n = whole(d.at(1));
            if (!n) return refuse("n");
            ev.n = int(std::clamp(*n, 0.0, double(count_cap(ev.id))));
            if (d.size() >= 3) {
                auto a = whole(d.at(2));
                if (!a) return refuse("armor");
                // A negative value means no armour of its own, and anything above the gear's full
                // armour is cut down to it.
                if (*a >= 0.0) ev.armor = float(std::min(*a, double(Gear::def(ev.id).armor)));
            }
            ev.has_d = true;
        } else {
            ev.id = "knife";
            ev.n = 1;
        }
        const eng::Variant& pv = m.get("p");
        if (pv.is_array() && pv.size() >= 3) {
            const auto& p = pv.as_array();
            eng::Vec3 at(0.0f);
            for (int k = 0; k < 3; ++k) {
                auto c = whole(p.at(size_t(k)));
                // A coordinate farther than the terrain's size from the origin on any axis refuses
                // the whole event.
                if (!c || std::fabs(*c) > double(Terrain::SIZE)) return refuse("p");
                at[k] = float(*c);
            }
            ev.p = at;
        }
    }
    return ev;
}

// ---- the item ----

WorldGear::WorldGear(GearEntryPtr entry) : eng::RigidBody("Gear_" + (entry ? entry->id : std::string())), e(std::move(entry)) {}

std::string WorldGear::title() const {
    if (!e) return {};
    std::string t = Gear::title(e->id);
    if (Gear::kind(e->id) == "ammo" || Gear::stack(e->id) > 1) t += " ×" + std::to_string(e->n);
    return t;
}

void WorldGear::_exit_tree() {
    // Covers items that leave the tree by a way other than remove, such as their parent going.
    // Dead references are swept out in the same pass.
    if (World* w = World::of(this)) std::erase_if(w->get<WorldGears>().all, [this](const auto& r) { return !r.valid() || r.get() == this; });
    eng::RigidBody::_exit_tree();
}

WorldGear* WorldGear::spawn(World& w, GearEntryPtr entry, const eng::Transform& at, const eng::Vec3& push, int64_t gid) {
    if (!entry) return nullptr;
    auto item = std::make_unique<WorldGear>(entry);
    item->gid = gid;
    std::unique_ptr<eng::Node3D> visual = Gear::make_visual(entry->id);
    eng::Node3D* vis = visual ? item->add_child(std::move(visual)) : nullptr;
    const std::string kind = Gear::kind(entry->id);
    if (vis && Gear::is_weapon(entry->id) && kind != "grenade") {
        // Long gear lies on its side.
        vis->set_transform(eng::Transform(glm::mat3_cast(glm::angleAxis(eng::PI * 0.5f, eng::Vec3(0, 0, 1))),
                                          eng::Vec3(0.0f, 0.03f, 0.0f)));
    }
    if (vis) drawn_from_pixels(vis, 1.0f);
    eng::Aabb box;
    // Measured after the visual has been laid on its side, so the box fits the gear as it lies.
    if (vis) bounds_in(item.get(), vis, box);
    eng::Vec3 size = box.valid ? box.size() : eng::Vec3(0.0f);
    eng::Vec3 centre = box.valid ? box.center() : eng::Vec3(0.0f, 0.025f, 0.0f);
    // Flat gear, or gear without a model, still gets a body thick enough to rest on the ground.
    // The default centre 0.025 is half of the least height 0.05, which puts the underside at the
    // origin.
    size = glm::max(size, eng::Vec3(0.08f, 0.05f, 0.08f));
    item->add_shape(eng::Shape::box(size), eng::Transform(centre));
    item->set_mass(Gear::def(entry->id).mass);
    item->set_collision_layer(LAYER);
    item->set_collision_mask(1);
    item->set_can_sleep(true);
    // A small thrown body can cross thin geometry within one step; continuous detection catches
    // that.
    item->set_continuous_cd(true);

    WorldGear* raw = w.scene().add_child(std::move(item));
    raw->set_global_transform(at);
    w.get<WorldGears>().all.push_back(raw);
    // Thrown gear also tumbles, at up to 2 about x and z and up to 3 about y in either direction.
    // Gear placed without a push starts at rest.
    if (glm::length(push) > 0.0f) {
        WorldGears& g = w.get<WorldGears>();
        raw->set_linear_velocity(push);
        raw->set_angular_velocity(eng::Vec3(g.rand01() * 4.0f - 2.0f, g.rand01() * 6.0f - 3.0f, g.rand01() * 4.0f - 2.0f));
    }
    return raw;
}

// `dir` must have length 1, or `along` is no distance. Sideways distance counts ten times as much
// as depth: 0.1 aside at 2.0 scores 0.3 and beats 0.25 aside at 1.0, which scores 0.35.
WorldGear* WorldGear::looked_at(World& w, const eng::Vec3& from, const eng::Vec3& dir, float reach) {
    WorldGear* best = nullptr;
    float best_score = 0.0f;
    for (const auto& ref : w.get<WorldGears>().all) {
        WorldGear* g = ref.get();
        if (!g || g->taken || g->is_queued_for_deletion()) continue;
        eng::Vec3 v = g->global_position() - from;
        float along = glm::dot(v, dir);
        if (along < 0.0f || along > reach) continue;
        float off = glm::length(v - dir * along);
        if (off > 0.45f) continue;
        float score = off + 0.1f * along;
        if (!best || score < best_score) {
            best = g;
            best_score = score;
        }
    }
    return best;
}

void WorldGear::cache(World& w, const eng::Vec3& centre, const std::vector<std::string>& ids, int64_t first_gid) {
    const size_t n = ids.size();
    WorldGears& g = w.get<WorldGears>();
    eng::PhysicsWorld* phys = w.tree() ? eng::PhysicsWorld::of(w.tree()) : nullptr;
    for (size_t i = 0; i < n; ++i) {
        // Spreads the items evenly round a ring, with radii cycling through 2.2, 3.1 and 4.0 so
        // that neighbours do not touch. Of four items, the second lies at a quarter turn and
        // radius 3.1.
        float a = eng::TAU * float(i) / float(n);
        float r = 2.2f + 0.9f * float(i % 3);
        eng::Vec3 p = centre + eng::Vec3(std::cos(a) * r, 0.0f, std::sin(a) * r);
        if (phys) {
            // Looks for ground from 4 above to 4 below the centre's height; without a hit the item
            // keeps that height. The 0.08 added afterwards starts it just clear of the surface.
            eng::RayQuery q(p + eng::Vec3(0, 4, 0), p - eng::Vec3(0, 4, 0), 1);
            if (eng::RayHit h = phys->ray_cast(q)) p = h.point;
        }
        p.y += 0.08f;
        eng::Transform home = eng::Transform::from_yaw(g.rand01() * eng::TAU, p);
        int64_t gid = first_gid + int64_t(i);
        g.homes[gid] = GearHome{ids[i], home};
        spawn(w, Inventory::entry(ids[i]), home, eng::Vec3(0.0f), gid);
    }
}

WorldGear* WorldGear::by_gid(World& w, int64_t gid) {
    // Any number of unshared items may carry 0, so it cannot name one of them.
    if (gid == 0) return nullptr;
    for (const auto& ref : w.get<WorldGears>().all)
        if (WorldGear* g = ref.get(); g && g->gid == gid && !g->taken && !g->is_queued_for_deletion()) return g;
    return nullptr;
}

void WorldGear::remove(WorldGear* item) {
    if (!item) return;
    // queue_free works later, so the flag and the erased list entry are what hide the item from
    // searches for the rest of the frame.
    item->taken = true;
    if (World* w = World::of(item)) std::erase_if(w->get<WorldGears>().all, [item](const auto& r) { return !r.valid() || r.get() == item; });
    item->queue_free();
}

// Call this while the item is still in the tree: the world is found through it, and schedule_back
// ignores an item outside.
void WorldGear::share_take(WorldGear* item, std::function<void()> give_up) {
    World* w = item ? World::of(item) : nullptr;
    if (!w) return;
    if (item->gid != 0 && online(*w)) {
        send(*w, GearEvent::make(GearEvent::Op::Take, item->gid));
        auto& unsure = w->get<WorldGears>().unsure;
        // A gid keeps one undo at most: taking the item again after its return replaces the older
        // one. Past 16 the oldest is forgotten, and a refusal for it then has no effect.
        std::erase_if(unsure, [&](const auto& u) { return u.first == item->gid; });
        if (give_up) unsure.emplace_back(item->gid, std::move(give_up));
        while (unsure.size() > WorldGears::UNSURE_KEEP) unsure.pop_front();
    }
    schedule_back(*w, item);
}

void WorldGear::share_left(WorldGear* item, int left) {
    World* w = item ? World::of(item) : nullptr;
    if (!w || !item->e) return;
    // The item stays where it is with a smaller count, so no return is scheduled.
    item->e->n = left;
    if (item->gid != 0) {
        GearEvent ev = GearEvent::make(GearEvent::Op::Left, item->gid);
        ev.left = left;
        send(*w, ev);
    }
}

// A guest stops here and waits for the host's Back event. Dropped gear has no home and therefore
// does not return.
void WorldGear::schedule_back(World& w, WorldGear* item) {
    if (!item || !item->is_inside_tree() || !decides_returns(w)) return;
    if (w.get<WorldGears>().homes.count(item->gid)) start_return(w, item->gid);
}

void WorldGear::became_host(World& w) {
    // Homes are recorded by cache whatever this peer's role, which is what lets a former guest
    // take over. Each missing item waits the full BACK_SEC again.
    for (const auto& [gid, home] : w.get<WorldGears>().homes)
        if (!by_gid(w, gid)) start_return(w, gid);
}

void WorldGear::start_return(World& w, int64_t gid) {
    eng::NodeRef<eng::Node3D> scene(&w.scene());
    // Scene and gid are passed as parameters because those are copied into the coroutine's frame.
    // The lambda object itself is gone when the wait ends, so captures would dangle. The NodeRef
    // shows whether the scene outlived the wait.
    w.scene().start([](eng::NodeRef<eng::Node3D> scene, int64_t gid) -> eng::Task {
        co_await eng::seconds(BACK_SEC);
        World* w = scene.valid() ? World::of(scene.get()) : nullptr;
        if (!w || by_gid(*w, gid)) co_return;  // the world went, or the item lies again
        send(*w, GearEvent::make(GearEvent::Op::Back, gid));
        make_at_home(*w, gid);
    }(scene, gid));
}

WorldGear* WorldGear::make_at_home(World& w, int64_t gid) {
    auto& homes = w.get<WorldGears>().homes;
    auto it = homes.find(gid);
    // Keeps one body per gid, also when a Back event arrives for an item that already lies here.
    if (it == homes.end() || by_gid(w, gid)) return nullptr;
    return spawn(w, Inventory::entry(it->second.id), it->second.xf, eng::Vec3(0.0f), gid);
}

int64_t WorldGear::next_drop_gid(eng::SceneTree* tree, int slot) {
    static DropCounter no_tree;  // a bare test without a tree numbers on its own
    DropCounter* c = &no_tree;
    if (tree) {
        c = tree->service<DropCounter>();
        if (!c) c = tree->set_service(std::make_unique<DropCounter>());
    }
    // The third drop of the run from slot 1 gets 1000000 + 500000 + 3 = 1500003. The slot's stride
    // keeps peers apart without asking one another.
    return int64_t(slot) * SLOT_STRIDE + DROP_BASE + ++c->count;
}

WorldGear* WorldGear::drop_shared(World& w, GearEntryPtr entry, const eng::Transform& at, const eng::Vec3& push) {
    if (!entry) return nullptr;
    const int64_t gid = next_drop_gid(w.tree(), my_slot(w));
    // The event is filled before spawn because the entry is moved away there. Peers learn the drop
    // point but neither the turn nor the push, so their copy starts upright and at rest there.
    GearEvent ev = GearEvent::make(GearEvent::Op::Drop, gid);
    ev.id = entry->id;
    ev.n = entry->n;
    ev.armor = entry->armor ? *entry->armor : -1.0f;
    ev.has_d = true;
    ev.p = at.origin;
    send(w, ev);
    return spawn(w, std::move(entry), at, push, gid);
}

void WorldGear::apply_event(World& w, const GearEvent& m) {
    const NetLink* net = w.net_link.get();
    WorldGears& gears = w.get<WorldGears>();
    switch (m.op) {
        case GearEvent::Op::Take:
            if (WorldGear* g = by_gid(w, m.gid)) {
                // Comes before remove, as schedule_back needs the item inside the tree.
                schedule_back(w, g);
                remove(g);
            }
            break;
        case GearEvent::Op::Left:
            if (WorldGear* g = by_gid(w, m.gid); g && g->e)
                g->e->n = std::clamp(m.left.value_or(g->e->n), 0, count_cap(g->e->id));
            break;
        case GearEvent::Op::Back:
            // Only the host brings gear back; from anyone else it would refill the caches at will.
            if (m.from >= 0 && net && net->online() && !net->is_host_slot(m.from)) {
                eng::Log::warn("СНАРЯЖЕНИЕ: \"back\" не от хозяина отброшено");
                break;
            }
            make_at_home(w, m.gid);
            break;
        case GearEvent::Op::Refused: {
            // Someone took it first: it is his in every world, so ours goes, and it does not lie
            // here again until the host brings it back.
            auto it = std::find_if(gears.unsure.begin(), gears.unsure.end(), [&](const auto& u) { return u.first == m.gid; });
            if (it == gears.unsure.end()) break;
            // Moved out and erased before the call, so give_up may itself change `unsure` without
            // invalidating the iterator.
            auto give_up = std::move(it->second);
            gears.unsure.erase(it);
            if (give_up) give_up();
            break;
        }
        case GearEvent::Op::Drop: {
            // A repeated drop event, or one for an item already known here, adds no second body.
            if (m.gid == 0 || by_gid(w, m.gid)) break;
            auto e = Inventory::entry(m.id, m.n);
            if (m.armor >= 0.0f) e->armor = m.armor;
            spawn(w, e, eng::Transform(m.p), eng::Vec3(0.0f), m.gid);
            break;
        }
    }
}

// ---- the caches ----

void WorldGear::build_caches(World& w) {
    std::vector<std::string> ids = Gear::cache("jeep");
    if (ids.empty()) return;
    // Steps back along the spawn's Z axis, normalised so that a scaled basis does not stretch the
    // distance: an unturned spawn at z 20 with d 9 gives z 11.
    auto behind = [](const eng::Transform& t, float d) { return t.origin - glm::normalize(t.basis[2]) * d; };
    // An airfield built without its layout (or without the spawn) has no cache.
    auto has = [](const Airfield* a, const char* spawn) { return a && a->layout.find_spawn(spawn); };
    Airfield* a = w.airfield.get();
    Airfield* j = w.jungle.get();
    // The first gids lie 1000 apart, so each list may hold up to 1000 items before it runs into
    // the next. All stay far below the drop range, which begins above 500000.
    if (has(a, "jeep")) cache(w, behind(a->spawn("jeep"), 9.0f), ids, 1000);
    if (has(j, "jeep")) cache(w, behind(j->spawn("jeep"), 9.0f), ids, 2000);
    // Shifted by 12 along the world's Z axis, whichever way this spawn faces.
    if (has(j, "enemy_jeep")) cache(w, j->spawn("enemy_jeep").origin + eng::Vec3(0.0f, 0.0f, 12.0f), ids, 3000);
}

}  // namespace game
