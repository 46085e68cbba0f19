/*
 * Turns damage, blasts and received events into trees that lose hit points, fall as rigid bodies,
 * vanish or burn where they stand. Entry points look up the world's State and Vegetation first and
 * do nothing without them. Shots, blasts and remote events all topple a tree through fell, which
 * takes it out of the grid, announces it, and builds a stump and a physical trunk. The applying
 * flag in State keeps a received event from being sent out again. Fires pass through light, while
 * State caps the fallen trunks and the fires on standing trees.
 */
#include "game/world/tree_break.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/task.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/world/vegetation.h"

namespace game {

size_t TreeKeyHash::operator()(const TreeKey& k) const {
    size_t h = std::hash<std::string>()(k.model);
    // Multiplying before mixing in the next number makes the order count, so swapping x and z
    // gives a different hash.
    for (float f : {k.x, k.z, k.rot, k.scale}) h = h * 1000003u ^ std::hash<float>()(f);
    return h;
}

namespace {

// Horizontal unit vector from a blast centre to a tree, with the distance left in d. A tree
// exactly at the centre gets -Z, which avoids dividing by zero.
eng::Vec3 flat_away(const eng::Vec3& from, float x, float z, float& d) {
    eng::Vec3 v(x - from.x, 0.0f, z - from.z);
    d = glm::length(v);
    return d > 0.0f ? v / d : eng::Vec3(0, 0, -1);
}


// Frozen where it lies after its fall.
eng::Task freeze_later(eng::RigidBody* body) {
    co_await eng::seconds(12.0);
    body->set_freeze(true);
}

// Flames stop after secs and the smoke 6 seconds later: a 15 second fire smokes until second 21.
eng::Task stop_fire_later(eng::Node* fire, double secs) {
    co_await eng::seconds(secs);
    fire->set_meta("emitting", false);
    co_await eng::seconds(6.0);
    fire->set_meta("smoke", false);
}

eng::Task free_later(eng::Node* n, double secs) {
    co_await eng::seconds(secs);
    n->queue_free();
}

// Counts one fire on a standing tree while it is in the scene.
class FireHolder : public eng::Node3D {
public:
    FireHolder() : eng::Node3D("TreeFire") {}

protected:
    void _exit_tree() override {
        if (counted) {
            // Cleared before the count drops, so a holder gives its place back only once even if
            // it leaves the scene again.
            counted = false;
            if (auto* st = TreeBreak::state(this)) st->burning = std::max(0, st->burning - 1);
        }
        eng::Node3D::_exit_tree();
    }

public:
    bool counted = false;
};

}  // namespace

TreeBreak::State* TreeBreak::state(const eng::Node* in_world) {
    World* w = World::of(in_world);
    return w ? &w->get<State>() : nullptr;
}

namespace {
// The world of a node with its vegetation, or nulls.
std::pair<TreeBreak::State*, Vegetation*> forest(const eng::Node* world) {
    World* w = World::of(world);
    if (!w) return {nullptr, nullptr};
    // The vegetation can be null while the state is not, so callers test only veg: when it is set,
    // the state is too.
    return {&w->get<TreeBreak::State>(), w->vegetation.get()};
}
}  // namespace

float TreeBreak::draw(State& st, float a, float b) {
    float u = st.random ? st.random() : std::uniform_real_distribution<float>(0.0f, 1.0f)(st.rng);
    // The clamp holds a hook's number inside the range as well: 0.5 between 15 and 30 gives 22.5,
    // and 2 gives 30.
    return a + (b - a) * std::clamp(u, 0.0f, 1.0f);
}

void TreeBreak::send_event(eng::Node* world, State& st, const eng::Variant& ev) {
    // While a peer's event is being applied, fell comes through here too; sending then would echo
    // the event back to the network.
    if (st.applying) return;
    if (st.send) {
        st.send(ev);
        return;
    }
    if (NetLink* net = NetLink::online_of(world)) net->send_event(ev);
}

void TreeBreak::hit_tree(eng::Node* world, const TreeKey& key, float dmg, const eng::Vec3& dir) {
    auto [st, veg] = forest(world);
    // Written as a negation so that a NaN damage is refused along with zero and negative ones.
    if (!veg || !(dmg > 0.0f)) return;
    auto it = st->hp.find(key);
    // A tree has an entry only once it has been damaged; no entry means full health. At scale 1
    // that is 70, so a first hit of 30 stores 40 and a second of 40 fells it.
    float hp = (it != st->hp.end() ? it->second : full_hp(key)) - dmg;
    if (hp <= 0.0f) {
        if (it != st->hp.end()) st->hp.erase(it);
        fell(world, key, dir, false);
    } else if (veg->has_tree(key)) {
        // Stored only for a planted tree, so hits on unknown keys leave no entries behind.
        st->hp[key] = hp;
    }
}

void TreeBreak::blast(eng::Node* world, const eng::Vec3& pos, float r) {
    auto [st, veg] = forest(world);
    if (!veg || !(r > 0.0f)) return;
    // With r = 10 the search reaches 13 m: trees closer than 6 m fall burning, and each of the
    // others has a 70% chance to catch fire standing.
    for (const TreeKey& k : veg->trees_near(pos, 1.3f * r)) {
        float d = 0.0f;
        eng::Vec3 away = flat_away(pos, k.x, k.z, d);
        if (d < 0.6f * r) {
            st->hp.erase(k);
            fell(world, k, away, true);
        } else if (draw(*st, 0, 1) < 0.7f) {
            burn_standing(world, k);
        }
    }
}

void TreeBreak::obliterate(eng::Node* world, const eng::Vec3& pos, float kill, float hurt) {
    auto [st, veg] = forest(world);
    if (!veg) return;
    // Only trunks that really fell count towards FELL_BIG. Once 8 are down, the remaining trees
    // past the kill radius have an even chance to burn standing, which bounds the rigid bodies one
    // blast creates.
    int felled = 0;
    for (const TreeKey& k : veg->trees_near(pos, hurt)) {
        float d = 0.0f;
        eng::Vec3 away = flat_away(pos, k.x, k.z, d);
        st->hp.erase(k);
        if (d <= kill) {
            // These trees skip fell and leave neither stump nor trunk, so their removal has to be
            // announced here.
            send_event(world, *st, gone_event(k));
            veg->remove_tree(k);
        } else if (felled < FELL_BIG) {
            if (fell(world, k, away, true)) ++felled;
        } else if (draw(*st, 0, 1) < 0.5f) {
            burn_standing(world, k);
        }
    }
}

bool TreeBreak::fell(eng::Node* world, const TreeKey& key, const eng::Vec3& dir, bool burning) {
    auto [st, veg] = forest(world);
    // Only a standing tree of the grid falls: a second fell of the same tree (a repeated
    // event) drops no second trunk, and its model is always one already loaded.
    if (!veg || !veg->has_tree(key)) return false;
    send_event(world, *st, tree_event(key, dir, burning));
    // Copied before the tree is removed, because the boxes and mesh parts are still needed below.
    const TreeProto proto = veg->tree_proto(key.model);
    veg->remove_tree(key);

    const float s = key.scale;
    const eng::Vec3 base(key.x, 0.0f, key.z);
    const eng::Transform turn = eng::Transform::from_yaw(key.rot);
    // Used when the model has no collision box: a post 0.4 m thick and 4 m high standing on the
    // ground.
    eng::Vec3 box_size(0.4f, 4.0f, 0.4f);
    float box_y = 2.0f;
    if (!proto.boxes.empty()) {
        box_size = glm::abs(proto.boxes.front().size);
        box_y = proto.boxes.front().xform.origin.y;
    }
    const eng::Vec3 size = box_size * s;
    // Top of the scaled box above the ground, centre plus half its size: the default post at scale
    // 1 gives 2 + 2 = 4 m. Short trees count as 1.5 m.
    const float height = std::max(box_y * s + 0.5f * size.y, 1.5f);
    const float radius = 0.5f * std::max(size.x, size.z);

    auto stump_mat = eng::Material::standard(burning ? eng::Color(0.2f, 0.15f, 0.1f, 1) : eng::Color(0.36f, 0.27f, 0.18f, 1),
                                             0.95f);
    auto* stump = world->add<eng::MeshInstance>("Stump", eng::Mesh::cylinder(0.95f * radius, 1.15f * radius, 0.55f, 12, stump_mat));
    stump->set_position(base + eng::Vec3(0, 0.27f, 0));

    // Built whole before it joins the world, so the body starts with its shapes and mass.
    auto owned = std::make_unique<eng::RigidBody>("FallenTree");
    eng::RigidBody* body = owned.get();
    // Box volume times 600, kept within 120 to 4000. The default post gives 0.4 * 0.4 * 4 * 600 =
    // 384.
    const float mass = std::clamp(size.x * size.z * height * 600.0f, 120.0f, 4000.0f);
    body->set_collision_layer(TRUNK_LAYER);
    // Trunks meet layer 1 and each other, so fallen ones can pile up.
    body->set_collision_mask(1u | TRUNK_LAYER);
    body->set_transform(eng::Transform(turn.basis, base + eng::Vec3(0, 0.55f, 0)));
    // The cut lies 0.55 m up, so the model first stands exactly where the tree stood.
    const eng::Transform hang(eng::Mat3(s), eng::Vec3(0, -0.55f, 0));
    for (const MeshPart& p : proto.lod0) {
        if (!p.mesh) continue;
        auto* mi = body->add<eng::MeshInstance>("Part", p.mesh);
        // The part's own placement applies first, then the tree's scale, then the drop to the cut.
        mi->set_transform(hang * p.xform);
        mi->cast_shadow = eng::MeshInstance::Shadow::On;
    }
    body->add_shape(eng::Shape::box(eng::Vec3(std::max(size.x, 0.25f), height, std::max(size.z, 0.25f))),
                    eng::Transform(eng::Vec3(0, height / 2, 0)));
    // A second box stands in for the crown and holds the lying trunk off the ground at that end. A
    // height of 4 gives 0.8, so a box about 1.28 m wide centred 3.6 m up.
    const float crown_r = std::clamp(0.2f * height, 0.7f, 3.0f);
    body->add_shape(eng::Shape::box(eng::Vec3(1.6f, 1.4f, 1.6f) * crown_r),
                    eng::Transform(eng::Vec3(0, height - crown_r / 2, 0)));
    body->set_mass(mass);
    // An angular damping of 1.2 a second: the engine's damping is the share of speed lost in a
    // second, so 1.2 (which it would clamp to 1, stopping every turn) becomes 1 - e^-1.2.
    body->set_angular_damp(1.0f - std::exp(-1.2f));
    body->set_continuous_cd(true);
    body->set_center_of_mass(eng::Vec3(0, 0.55f * height, 0));
    body->set_friction(1.0f);
    // The world owns the body from here on; the raw pointer stays in use for the impulses, the
    // fire and the fallen list.
    world->add_child(std::move(owned));

    eng::Vec3 d = glm::length(dir) > 1e-6f ? glm::normalize(dir) : eng::Vec3(0.0f);
    // Turning about up x d tips the top towards d: for d = +Z the axis is +X, which carries +Y to
    // +Z.
    eng::Vec3 axis = glm::cross(eng::Vec3(0, 1, 0), d);
    // A zero or nearly vertical direction gives almost no cross product, and normalizing that
    // would be unstable, so the tree then tips about X.
    if (glm::dot(axis, axis) < 0.01f) axis = eng::Vec3(1, 0, 0);
    axis = glm::normalize(axis);
    // Scaled by mass and height so that large trees go over too; burning ones get a stronger turn.
    body->apply_torque_impulse(axis * mass * height * (burning ? 1.1f : 0.8f));
    // An impulse of 0.6 times the mass adds 0.6 m/s along d whatever the tree weighs. It acts high
    // on the trunk, so it helps the topple.
    body->apply_impulse(d * mass * 0.6f, turn.basis * eng::Vec3(0, 0.7f * height, 0));

    // Fire size follows height: 4 m gives the minimum of 1, 10 m gives 2, and 12.5 m or more gives
    // 2.5.
    if (burning) light(*st, body, eng::Vec3(0, 0.6f * height, 0), std::clamp(height / 5.0f, 1.0f, 2.5f), draw(*st, 15, 30));

    auto* snd = world->add<eng::AudioPlayer3D>("TreeFall");
    snd->set_position(base + eng::Vec3(0, 2, 0));
    snd->set_pitch(draw(*st, 0.85f, 1.1f));
    snd->set_reference_distance(18.0f);
    snd->set_free_when_done(true);
    if (snd->load(FALL_SOUND))
        snd->play();
    else
        snd->queue_free();

    body->start(freeze_later(body));
    st->fallen.emplace_back(body);
    // New trunks go to the back, so the front is the oldest: the 31st fall frees the first. A
    // reference may already be empty if its trunk went some other way, and is then just dropped.
    while (int(st->fallen.size()) > MAX_FALLEN) {
        // Its stump stays.
        if (eng::RigidBody* old = st->fallen.front().get()) old->queue_free();
        st->fallen.erase(st->fallen.begin());
    }
    return true;
}

void TreeBreak::burn_standing(eng::Node* world, const TreeKey& key) {
    State* st = state(world);
    // At the limit the new fire is skipped; those already burning are left alone. Nothing is sent,
    // so peers may see different trees burn.
    if (!st || st->burning >= MAX_BURNING) return;
    auto* holder = world->add<FireHolder>();
    // Set together with the increment, since _exit_tree gives back only what was counted here.
    holder->counted = true;
    ++st->burning;
    holder->set_position(eng::Vec3(key.x, 0.0f, key.z));
    light(*st, holder, eng::Vec3(0, 3.0f * key.scale, 0), 1.4f * key.scale, draw(*st, 12, 25));
    holder->start(free_later(holder, 40.0));
}

// The first available of three takes the fire: the state's hook, the world's fire maker, or a
// plain marker node whose meta values carry the size and the two phases.
void TreeBreak::light(State& st, eng::Node3D* on, const eng::Vec3& at, float size, float seconds) {
    if (st.fire) {
        st.fire(on, at, size, seconds);
        return;
    }
    if (World* w = World::of(on); w && w->fire_maker) {
        w->fire_maker->burn(on, at, size, seconds);
        return;
    }
    // Stand-in until the effects layer draws fire and smoke.
    auto* f = on->add<eng::Node3D>("Fire");
    f->set_position(at);
    f->set_meta("size", size);
    f->set_meta("emitting", true);
    f->set_meta("smoke", true);
    f->start(stop_fire_later(f, seconds));
}

namespace {
// The numbers go out unrounded, as TreeKey compares floats exactly; a float widened to double
// converts back to the same float.
eng::Variant key_list(const TreeKey& k) {
    return eng::Variant(eng::Variant::Array{eng::Variant(k.model), eng::Variant(double(k.x)), eng::Variant(double(k.z)),
                                            eng::Variant(double(k.rot)), eng::Variant(double(k.scale))});
}
// Two decimals are enough for a direction, since fell normalizes it again: 0.7071 travels as 0.71.
double r2(float v) { return std::round(double(v) * 100.0) / 100.0; }
}  // namespace

eng::Variant TreeBreak::tree_event(const TreeKey& key, const eng::Vec3& dir, bool burning) {
    eng::Variant ev = eng::Variant::dict();
    ev.set("k", "tree");
    ev.set("key", key_list(key));
    ev.set("d", eng::Variant(eng::Variant::Array{eng::Variant(r2(dir.x)), eng::Variant(r2(dir.y)), eng::Variant(r2(dir.z))}));
    ev.set("burn", burning);
    return ev;
}

eng::Variant TreeBreak::gone_event(const TreeKey& key) {
    eng::Variant ev = eng::Variant::dict();
    ev.set("k", "tree_gone");
    ev.set("key", key_list(key));
    return ev;
}

std::optional<TreeEvent> TreeEvent::decode(const eng::Variant& ev) {
    auto refuse = [](const char* why) -> std::optional<TreeEvent> {
        eng::Log::warn(std::string("СЕТЬ: событие о дереве отброшено: ") + why);
        return std::nullopt;
    };
    // Finite and far from the float's limits: a tree stands on the map.
    auto number = [](const eng::Variant& v) -> std::optional<float> {
        if (!v.is_number()) return std::nullopt;
        double d = v.as_float();
        if (!std::isfinite(d) || std::fabs(d) > 1e7) return std::nullopt;
        return float(d);
    };
    if (!ev.is_dict()) return refuse("не словарь");
    const std::string kind = ev.get("k").as_string();
    if (kind != "tree" && kind != "tree_gone") return refuse("не о дереве");
    TreeEvent e;
    e.gone = kind == "tree_gone";
    const eng::Variant& from = ev.get("from");
    // A missing or out-of-range sender leaves from at 0 and does not refuse the event.
    if (from.is_int() && from.as_int() > 0 && from.as_int() <= 65535) e.from = int(from.as_int());
    const eng::Variant& kv = ev.get("key");
    // Model, x, z, rot and scale, in the order key_list writes them; further elements are ignored.
    if (!kv.is_array() || kv.size() < 5) return refuse("нет ключа");
    const auto& a = kv.as_array();
    if (!a[0].is_string() || a[0].as_string().empty() || a[0].as_string().size() > MODEL_MAX)
        return refuse("негодная модель");
    float f[4];
    for (int i = 0; i < 4; ++i) {
        auto n = number(a[size_t(i + 1)]);
        if (!n) return refuse("негодный ключ");
        f[i] = *n;
    }
    e.key = TreeKey{a[0].as_string(), f[0], f[1], f[2], f[3]};
    if (!e.gone) {
        const eng::Variant& d = ev.get("d");
        // A bad direction is no reason to refuse: unless all three numbers pass, the default +Z
        // stays.
        if (d.is_array() && d.size() >= 3) {
            const auto& da = d.as_array();
            auto x = number(da[0]), y = number(da[1]), z = number(da[2]);
            if (x && y && z) e.dir = eng::Vec3(*x, *y, *z);
        }
        e.burning = ev.get("burn").as_bool(false);
    }
    return e;
}

bool TreeBreak::apply_event(eng::Node* world, const TreeEvent& ev) {
    auto [st, veg] = forest(world);
    // Only a planted tree counts; the model name is never used to find a file.
    if (!veg || !veg->has_tree(ev.key)) return false;
    // Raised only around this synchronous work and lowered before returning, so later local hits
    // are announced again.
    st->applying = true;
    bool done = false;
    if (!ev.gone) {
        done = fell(world, ev.key, ev.dir, ev.burning);
    } else {
        done = veg->remove_tree(ev.key);
        st->hp.erase(ev.key);
    }
    st->applying = false;
    return done;
}

}  // namespace game
