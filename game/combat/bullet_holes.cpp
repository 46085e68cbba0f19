/*
 * Keeps bullet holes and scorches as instances in fixed-size pools, with the state held per world.
 * The add functions check their input, find or build a pool, place the mark with orient and write
 * it with put, which reuses the oldest slot when the pool is full. Scorches on fairly level ground
 * go to the burn map instead of a pool. A MarkFade node in the scene regularly calls fade_all,
 * which sets each mark's alpha from its age, so birth times and ages must come from the same
 * State::time.
 */
#include "game/combat/bullet_holes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/node3d.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/combat/burn_map.h"
#include "game/core/noise_textures.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

namespace {

// e0 and e1 must differ, or this divides by zero. Halfway between them it gives 0.5.
float smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return float(t * t * (3.0 - 2.0 * t));
}

// Smooth gradient noise, several octaves, about -1..1.
double fractal(int seed, double freq, double x, double y) {
    double sum = 0.0, amp = 1.0, norm = 0.0;
    for (int o = 0; o < 4; ++o) {
        sum += amp * NoiseTextures::simplex(seed + o, x * freq, y * freq);
        norm += amp;
        amp *= 0.5;
        freq *= 2.0;
    }
    // The four weights add up to 1.875, and dividing by them brings the sum back to the range of
    // one octave. The factor 1.4 then stretches the contrast, and the clamp cuts what goes past 1.
    return std::clamp(sum / norm * 1.4, -1.0, 1.0);
}

eng::MaterialPtr mark_material(const eng::Image& img) {
    auto m = eng::Material::shader("mark");
    if (m) m->receive_decals = false;
    if (m) m->set_param("tex", eng::TexturePtr(eng::Texture::from_image(img, true)));
    return m;
}

// The marks of the world a node lives in; null outside any world.
BulletHoles::State* state_of(eng::Node* n, World** out = nullptr) {
    // out is written even when there is no world, so it is null whenever the result is.
    World* w = World::of(n);
    if (out) *out = w;
    return w ? &w->get<BulletHoles::State>() : nullptr;
}

// Drives the fade of every pool of its world.
class MarkFade : public eng::Node {
public:
    MarkFade() : eng::Node("MarkFade") { set_process(true); }

protected:
    void _process(double delta) override {
        World* w = World::of(this);
        if (!w) return;
        auto& s = w->get<BulletHoles::State>();
        s.fade_clock += delta;
        if (s.fade_clock < BulletHoles::FADE_EVERY) return;
        // The remainder is kept, so the rhythm does not drift, and whole missed intervals are
        // dropped: after 2.5 intervals there is one pass and half an interval left over. One is
        // enough, since alpha depends on age and not on the number of passes.
        s.fade_clock = std::fmod(s.fade_clock, BulletHoles::FADE_EVERY);
        BulletHoles::fade_all(*w);
    }
};

}  // namespace

// A clock set in now replaces the engine's for births and ages alike.
double BulletHoles::State::time() const { return now ? now() : eng::Clock::seconds(); }

// 1 up to hold, 0 from end on. With hold 10 and end 20, age 12.5 gives about 0.84 and age 15 gives
// 0.5.
float BulletHoles::fade_alpha(double age, double hold, double end) { return 1.0f - smoothstep(hold, end, age); }

eng::Image BulletHoles::hole_image() {
    eng::Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double qx = x - 31.5, qy = y - 31.5;
            double a = std::atan2(qy, qx);
            // The noise is read along a circle, not along the angle itself, so the ragged edge
            // joins up where atan2 jumps from pi to -pi.
            double d = std::sqrt(qx * qx + qy * qy) / 32.0 + 0.12 * fractal(3, 0.18, 9 * std::cos(a), 9 * std::sin(a));
            eng::Color c(0, 0, 0, 0);
            if (d < 0.2)
                c = eng::Color(0.02f, 0.02f, 0.02f, 1.0f);
            else if (d < 0.38)
                c = eng::Color(0.08f, 0.06f, 0.045f, 1.0f);
            else if (d < 1.0) {
                // Soot outside the dark core; squaring k thins it quickly, so at d = 0.69 k is 0.5
                // and alpha about 0.21.
                float k = 1.0f - smoothstep(0.38, 1.0, d);
                c = eng::Color(0.1f, 0.08f, 0.06f, 0.85f * k * k);
            }
            img.set(x, y, c);
        }
    return img;
}

eng::Image BulletHoles::make_scorch_image() {
    eng::Image img(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double qx = x - 127.5, qy = y - 127.5;
            double a = std::atan2(qy, qx);
            double d = std::sqrt(qx * qx + qy * qy) / 128.0 + 0.18 * fractal(7, 0.05, 30 * std::cos(a), 30 * std::sin(a));
            eng::Color c(0, 0, 0, 0);
            // Outside the burn nothing shows: its noise is not worked out (the picture is the
            // heavy missile's brush, made at start-up).
            if (d >= 1.0) {
                img.set(x, y, c);
                continue;
            }
            double f = fractal(9, 0.12, x, y) * 0.5 + 0.5;
            // A band of thrown-up soil: it rises between 0.36 and 0.48, is full up to 0.78 and is
            // gone at 1. The clump noise is needed only inside it.
            double ring = smoothstep(0.36, 0.48, d) * (1.0 - smoothstep(0.78, 1.0, d));
            double clump = ring > 0.0 ? fractal(9, 0.12, 1.7 * x, 1.7 * y) * 0.5 + 0.5 : 0.0;
            if (d < 0.4)
                c = eng::Color(0.03f, 0.025f, 0.02f, float(0.95 - 0.15 * f));
            else if (d < 1.0) {
                float k = 1.0f - smoothstep(0.45, 1.0, d);
                c = eng::Color(0.12f, 0.1f, 0.08f, float(k * (0.55 + 0.45 * f) * 0.9));
            }
            if (ring > 0.0 && clump > 0.34) {
                eng::Vec3 soil = glm::mix(eng::Vec3(0.38f, 0.28f, 0.18f), eng::Vec3(0.58f, 0.45f, 0.3f), float(f));
                float a2 = float(ring) * smoothstep(0.34, 0.5, clump);
                eng::Vec3 rgb = glm::mix(eng::Vec3(c), soil, a2);
                // Taking the larger alpha lets soil cover thin soot without thinning dark soot. At
                // d = 0.6 with f = 0.5 the soot has alpha 0.57, and a full clump raises it to
                // 0.95.
                c = eng::Color(rgb, std::max(c.w, 0.95f * a2));
            }
            img.set(x, y, c);
        }
    return img;
}

const eng::Image& BulletHoles::scorch_image() {
    // Made once from fixed formulas: the same picture every time, kept for the run.
    static const eng::Image img = make_scorch_image();
    return img;
}

std::shared_ptr<eng::Mesh> BulletHoles::make_mesh(World& w) {
    auto& s = w.get<State>();
    // Built on first use and then shared by the world pool and the body pools, so the picture is
    // drawn once per world.
    if (!s.hole_mesh) s.hole_mesh = eng::Mesh::quad(eng::Vec2(SIZE, SIZE), mark_material(hole_image()));
    return s.hole_mesh;
}

std::shared_ptr<eng::Mesh> BulletHoles::make_scorch(World& w) {
    auto& s = w.get<State>();
    // A unit square, unlike the hole's: add_scorch gives each instance its real size through the
    // basis.
    if (!s.scorch_mesh) s.scorch_mesh = eng::Mesh::quad(eng::Vec2(1.0f, 1.0f), mark_material(scorch_image()));
    return s.scorch_mesh;
}

std::shared_ptr<BulletHoles::Pool> BulletHoles::make_pool(World& w, eng::Node* parent, const char* name, int capacity,
                                                          std::shared_ptr<eng::Mesh> mesh, double hold, double end) {
    auto mm = std::make_shared<eng::MultiMesh>();
    mm->mesh = std::move(mesh);
    mm->setup(capacity, true, false);
    // Nothing is drawn until put raises this.
    mm->visible_instance_count = 0;
    auto* node = parent->add<eng::MultiMeshInstance>(name, mm);
    node->cast_shadow = eng::MeshInstance::Shadow::Off;
    auto pool = std::make_shared<Pool>();
    pool->node = node;
    // born and hidden run parallel to the instances: slot i describes instance i.
    pool->born.assign(size_t(capacity), 0.0);
    pool->hidden.assign(size_t(capacity), false);
    pool->hold = hold;
    pool->end = end;
    auto& s = w.get<State>();
    std::erase_if(s.tracked, [](const std::weak_ptr<Pool>& p) { return p.expired() || !p.lock()->node.valid(); });
    // Held here through a weak pointer, so tracking alone does not keep a pool alive; the caller
    // must store the returned pointer.
    s.tracked.push_back(pool);
    // One fade timer per world, under the main scene so it goes with it.
    if (!w.scene().find_child("MarkFade", false)) w.scene().add_child(std::make_unique<MarkFade>());
    return pool;
}

eng::Transform BulletHoles::orient(State& s, const eng::Vec3& p, const eng::Vec3& n) {
    eng::Vec3 z = glm::normalize(n);
    // On floors and ceilings world up is almost parallel to the normal and the cross product would
    // vanish, so X is used there.
    eng::Vec3 up = std::abs(z.y) >= 0.95f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
    eng::Vec3 x = glm::normalize(glm::cross(up, z));
    eng::Vec3 y = glm::cross(z, x);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f), sc(0.8f, 1.3f);
    float a = turn(s.rng), k = sc(s.rng);
    // A random turn about the normal and a scale of 0.8 to 1.3 keep repeated marks from looking
    // alike. The scale applies to x and y but not to the normal.
    eng::Vec3 xr = x * std::cos(a) + y * std::sin(a);
    eng::Vec3 yr = glm::cross(z, xr);
    eng::Mat3 basis(xr * k, yr * k, z);
    // Lifted 12 mm off the surface so that the two do not flicker through each other.
    return eng::Transform(basis, p + 0.012f * z);
}

void BulletHoles::put(World& w, Pool& pool, const eng::Transform& t, const eng::Color& c) {
    auto* node = pool.node.get();
    if (!node || !node->multimesh) return;
    auto& mm = *node->multimesh;
    // The pool is a ring: with a capacity of 3 the slots go 0, 1, 2, 0. Overwriting resets colour,
    // birth time and the hidden flag, so nothing of the old mark's fade carries over.
    int i = pool.next;
    mm.set_transform(i, t);
    mm.set_color(i, c);
    pool.born[size_t(i)] = w.get<State>().time();
    pool.hidden[size_t(i)] = false;
    // Only grows; once the ring has wrapped, the later slots still hold marks and must stay drawn.
    mm.visible_instance_count = std::max(mm.visible_instance_count, i + 1);
    pool.next = (i + 1) % mm.instance_count();
}

void BulletHoles::add_world(eng::Node* world, const eng::Vec3& p, const eng::Vec3& n) {
    World* w = nullptr;
    State* s = state_of(world, &w);
    if (!s || !finite(p) || !finite(n) || glm::length(n) < 1e-6f) return;
    // The pool's node may have been freed since the last hit; a new pool then replaces it.
    if (!s->world_pool || !s->world_pool->node.valid())
        s->world_pool = make_pool(*w, &w->scene(), "BulletHoles", WORLD_MAX, make_mesh(*w), BULLET_HOLD, BULLET_END);
    put(*w, *s->world_pool, orient(*s, p, n), eng::Color(1, 1, 1, 1));
}

void BulletHoles::add_body(eng::Node3D* body, const eng::Vec3& p, const eng::Vec3& n) {
    World* w = nullptr;
    State* s = body ? state_of(body, &w) : nullptr;
    if (!s || !finite(p) || !finite(n) || glm::length(n) < 1e-6f) return;
    // Pools whose body was freed are dropped here, before the search for this body's own.
    std::erase_if(s->body_pools, [](const std::shared_ptr<Pool>& p) { return !p->node.valid(); });
    Pool* pool = body_pool(body);
    if (!pool) {
        s->body_pools.push_back(make_pool(*w, body, "BulletHoles", BODY_MAX, make_mesh(*w), BULLET_HOLD, BULLET_END));
        pool = s->body_pools.back().get();
    }
    // The pool hangs under the body, so the mark is stored in the body's space and moves with it.
    eng::Transform local = body->global_transform().inverse() * orient(*s, p, n);
    put(*w, *pool, local, eng::Color(1.0f, 0.97f, 0.92f, 1.0f));
}

BulletHoles::Pool* BulletHoles::body_pool(eng::Node3D* body) {
    World* w = nullptr;
    State* s = body ? state_of(body, &w) : nullptr;
    if (!s) return nullptr;
    // A pool belongs to the body that is its node's parent; there is no separate key.
    for (auto& p : s->body_pools)
        if (auto* node = p->node.get(); node && node->parent() == body) return p.get();
    return nullptr;
}

void BulletHoles::add_scorch(eng::Node* world, const eng::Vec3& p, const eng::Vec3& n, float r, double age) {
    World* w = nullptr;
    State* s = state_of(world, &w);
    if (!s || !finite(p) || !finite(n) || glm::length(n) < 1e-6f || !std::isfinite(r) || r <= 0.0f) return;
    // A scorch may be added late with an age already on it; one that would have faded out is
    // ignored.
    if (!std::isfinite(age) || age < 0.0 || age >= SCORCH_END) return;
    eng::Vec3 un = glm::normalize(n);
    // Recorded before the choice below, so recent also holds scorches that go to the burn map or
    // are turned away as crowded. The stored time is that of the blast, not of this call.
    s->recent.push_back({p, un, r, s->time() - age});
    while (s->recent.size() > SCORCH_KEEP) s->recent.pop_front();
    // A normal within about 45 degrees of straight up counts as ground.
    if (un.y > 0.7f) {
        if (!w->switches().has("noburn"))
            if (auto* map = BurnMap::get_for(&w->scene())) map->stamp(p, r, age);
        return;
    }
    if (!s->scorch_pool || !s->scorch_pool->node.valid())
        s->scorch_pool = make_pool(*w, &w->scene(), "Scorch", SCORCH_MAX, make_scorch(*w), SCORCH_HOLD, SCORCH_END);
    Pool& pool = *s->scorch_pool;
    auto& mm = *pool.node->multimesh;
    // At most two scorches around one spot; marks long gone no longer count.
    double now = s->time();
    int near = 0;
    for (int i = 0; i < mm.drawn_count(); ++i) {
        if (pool.hidden[size_t(i)] || now - pool.born[size_t(i)] >= pool.end) continue;
        // For r = 3, a third scorch within 2.1 m of two visible ones is not drawn.
        if (glm::length(mm.get_transform(i).origin - p) < 0.7f * r && ++near >= 2) return;
    }
    eng::Transform t = orient(*s, p, un);
    eng::Mat3 b = t.basis;
    // Normalising removes orient's random scale but keeps its random turn, so the unit quad ends
    // up exactly 2r wide.
    b[0] = glm::normalize(b[0]) * (2.0f * r);
    b[1] = glm::normalize(b[1]) * (2.0f * r);
    b[2] = glm::normalize(b[2]);
    // Saved first, because put moves next on. The birth time put writes is then set back by age,
    // so a late scorch fades together with the original.
    const int slot = pool.next;
    put(*w, pool, eng::Transform(b, p + 0.02f * un), eng::Color(1, 1, 1, 1));
    pool.born[size_t(slot)] -= age;
}

std::vector<std::pair<BulletHoles::ScorchRecord, double>> BulletHoles::recent_scorches(eng::Node* world) {
    std::vector<std::pair<ScorchRecord, double>> out;
    State* s = state_of(world);
    if (!s) return out;
    const double now = s->time();
    for (const ScorchRecord& r : s->recent)
        if (now - r.t < SCORCH_END) out.emplace_back(r, std::max(0.0, now - r.t));
    return out;
}

void BulletHoles::clear_in(eng::Node* world, const eng::Aabb& box) {
    State* s = state_of(world);
    if (!s) return;
    // Widened by 0.3 because marks sit slightly outside the surface they are on.
    eng::Vec3 lo = box.min - eng::Vec3(0.3f), hi = box.max + eng::Vec3(0.3f);
    // Marks at or below this height are kept, so those on the ground at the foot of the box
    // survive. With box.min.y = 0, one at 0.25 stays and one at 0.35 goes.
    float floor_y = box.min.y + 0.3f;
    for (auto* pool : {s->world_pool.get(), s->scorch_pool.get()}) {
        if (!pool || !pool->node.valid()) continue;
        auto& mm = *pool->node->multimesh;
        for (int i = 0; i < mm.drawn_count(); ++i) {
            eng::Transform t = mm.get_transform(i);
            eng::Vec3 o = t.origin;
            if (o.x < lo.x || o.y < lo.y || o.z < lo.z || o.x > hi.x || o.y > hi.y || o.z > hi.z || o.y <= floor_y)
                continue;
            // A zero basis shrinks the mark to a point. The slot is not removed, since that would
            // upset the ring's order; hidden tells add_scorch not to count it.
            mm.set_transform(i, eng::Transform(eng::Mat3(0.0f), o));
            pool->hidden[size_t(i)] = true;
        }
    }
}

void BulletHoles::fade_all(World& w) {
    auto& s = w.get<State>();
    // Has to come before the loop below, which uses lock and the node without testing them.
    std::erase_if(s.tracked, [](const std::weak_ptr<Pool>& p) {
        auto l = p.lock();
        return !l || !l->node.valid();
    });
    std::erase_if(s.body_pools, [](const std::shared_ptr<Pool>& p) { return !p->node.valid(); });
    double now = s.time();
    for (auto& weak : s.tracked) {
        auto pool = weak.lock();
        auto& mm = *pool->node->multimesh;
        for (int i = 0; i < mm.drawn_count(); ++i) {
            double age = now - pool->born[size_t(i)];
            // Before hold the alpha is still what put wrote, so there is nothing to update.
            if (age < pool->hold) continue;
            eng::Color c = mm.get_color(i);
            // Only the alpha changes, so the tint given to body marks is kept.
            c.w = fade_alpha(age, pool->hold, pool->end);
            mm.set_color(i, c);
        }
    }
}

BulletHoles::Pool* BulletHoles::world_pool(World& w) {
    auto& s = w.get<State>();
    // Does not build a pool: the result is null before the first mark and after the node is freed.
    return s.world_pool && s.world_pool->node.valid() ? s.world_pool.get() : nullptr;
}

BulletHoles::Pool* BulletHoles::scorch_pool(World& w) {
    auto& s = w.get<State>();
    return s.scorch_pool && s.scorch_pool->node.valid() ? s.scorch_pool.get() : nullptr;
}

}  // namespace game
