// The bullet field over the base airfield (ground, strips, hangars and the other buildings):
// one iteration is one 60 Hz tick of N bullets in flight, refilled as they hit. And the cost of
// routing one hit record to each kind of victim.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/bullets.h"
#include "game/combat/hit_routing.h"
#include "game/items/airfield_items.h"
#include "game/world/airfield.h"
#include "game/world/terrain.h"
#include "native/ballistics/bullet_field.h"

namespace {

struct Airfield {
    eng::SceneTree tree;
    Airfield() {
        eng::Log::set_console(false);
        tree.root()->add<game::Terrain>()->build();
        auto* a = tree.root()->add<game::Airfield>(game::Airfield::BASE);
        a->build("data/airfield.json");
        game::AirfieldItems::place(*a);
        tree.step(1);
        eng::Log::set_console(true);
    }
};

// A fixed sequence so every run flies the same bullets.
struct Lcg {
    uint32_t s = 12345;
    float next() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    }
};

// Fighters stand over the hangars and barracks and fire roughly level, every way.
void refill(native::BulletField* f, int n, Lcg& rng) {
    while (f->count() < n) {
        eng::Vec3 from(150 + 300 * rng.next(), 1.0f + 1.5f * rng.next(), -250 + 450 * rng.next());
        float yaw = eng::TAU * rng.next(), pitch = 0.06f * (rng.next() - 0.5f);
        eng::Vec3 dir(std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch));
        f->add(from, dir * (500.0f + 400.0f * rng.next()), game::Bullets::DRAG, 20, 0, f->count() % 4 == 0, false, -1);
    }
}

void BM_FieldTick(benchmark::State& state) {
    Airfield world;
    auto* f = world.tree.root()->add<native::BulletField>();
    f->set_tracer_mesh(game::Bullets::tracer_mesh());
    f->set_physics_process(false);
    int n = int(state.range(0));
    Lcg rng;
    refill(f, n, rng);
    for (int i = 0; i < 30; ++i) {  // a mix of young and old bullets
        f->step(1.0f / 60.0f);
        f->take_hits();
        refill(f, n, rng);
    }
    int64_t hits = 0;
    for (auto _ : state) {
        f->step(1.0f / 60.0f);
        hits += int64_t(f->take_hits().size());
        refill(f, n, rng);
    }
    state.counters["bullets"] = double(n);
    state.counters["hits_per_tick"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_FieldTick)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Routing of one record per kind, with the effects counted.
void BM_RouteHit(benchmark::State& state) {
    eng::SceneTree tree;
    auto* main = tree.root()->add<eng::Node3D>("Main");
    auto routing = std::make_shared<game::HitRouting>();
    main->set_meta("hit_routing", routing);
    auto* bullets = main->add<game::Bullets>();
    main->set_meta("bullets", eng::NodeRef<game::Bullets>(bullets));
    auto* wall = main->add<eng::StaticBody>("Wall");
    wall->add_shape(eng::Shape::box(eng::Vec3(0.3f, 6, 6)));
    auto* truck = main->add<eng::RigidBody>("Truck");
    truck->add_shape(eng::Shape::box(eng::Vec3(2, 2, 4)));
    truck->set_meta("damage", std::string("Damage"));
    truck->set_gravity_scale(0);
    auto* person = main->add<eng::CharacterBody>("Soldier");
    person->add_shape(eng::Shape::capsule(0.4f, 1.8f));
    tree.step(1);

    int64_t count = 0;
    game::HitRouting& r = *routing;
    // The marks and effects are counted in place of drawn (the damage goes to the world's
    // implementers, of which this bare tree has none).
    struct Counted : game::HitEffects {
        int64_t* count;
        explicit Counted(int64_t* c) : count(c) {}
        void impact(const eng::Vec3&, const eng::Vec3&, bool) override { ++*count; }
        void blood(const eng::Vec3&, const eng::Vec3&) override { ++*count; }
        void world_hole(const eng::Vec3&, const eng::Vec3&) override { ++*count; }
        void body_hole(eng::Node*, const eng::Vec3&, const eng::Vec3&) override { ++*count; }
        void blood_mark(eng::Node*, const eng::Vec3&, const eng::Vec3&) override { ++*count; }
    } counted(&count);
    r.effects_seam = &counted;

    eng::Node* victims[] = {wall, truck, person};
    native::BulletHit h;
    h.collider = victims[state.range(0)]->instance_id();
    h.position = eng::Vec3(0, 1, 0);
    h.dir = eng::Vec3(1, 0, 0);
    h.normal = eng::Vec3(-1, 0, 0);
    h.dmg = 20;
    h.vehicle_dmg = 12;
    h.tag = 0;
    for (auto _ : state) bullets->route(h);
    benchmark::DoNotOptimize(count);
    state.SetLabel(victims[state.range(0)]->name());
}
BENCHMARK(BM_RouteHit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
