// Wheeled bodies: the driving table of the jeep's numbers, 40 bodies driving under input, and
// the engine's raycast-vehicle wrapper and rays side by side with the same work in raw Bullet.
// Run: build/bench/car_bench (the table prints first).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using testcar::FixtureCar;

namespace {

// A table of driving figures is printed first, from single cars on a Track, and then the
// registered benchmarks run. Fleet times 40 fixture cars whose input keeps changing. RawWorld and
// EngineWorld build matching scenes, one straight on Bullet and one through the engine's nodes, so
// their step times and their ray times can be set side by side. Both ray benchmarks take their
// start points from ray_start and skip one car per ray. Each world is stepped for a while before
// timing, so the drop onto the ground is left out.
constexpr double DT = 1.0 / 60.0;

// ---- The driving table -------------------------------------------------------------------

struct Track {
    SceneTree tree;
    FixtureCar* car = nullptr;
    explicit Track(bool paved = true, float grip = 1.0f) {
        testcar::add_ground(tree.root(), paved);
        car = tree.root()->add<FixtureCar>();
        car->build();
        car->soft_grip = grip;
        // At 60 Hz this is 2.5 s for the springs to settle, so the sag is read at rest and the
        // acceleration run starts from a standstill.
        tree.step(150);
        car->occupy("driver", tree.root());
    }
    // Control runs before every single step rather than once for the batch, because the car has to
    // turn its keys into forces afresh for each physics tick.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            car->control(DT);
            tree.step(1);
        }
    }
};

// Sag, acceleration, top speed and braking are read from one car in turn, each phase starting from
// the state the last one left, so their order matters. The two surface runs at the end get fresh
// tracks.
void print_table() {
    Track t;
    float sag = 0.0f;
    for (const VehicleWheel* w : t.car->wheels()) sag += w->compression() / float(t.car->wheels().size());
    t.car->key_drive = 1.0f;
    // Minus one means the speed has not been reached; it ends up in the table if 40 s of throttle
    // are not enough. The speed is read after the tick, hence i + 1: reaching it at i = 599 gives
    // 10.0 s.
    double t100 = -1.0;
    for (int i = 0; i < 60 * 40 && t100 < 0; ++i) {
        t.tick();
        if (t.car->forward_speed() >= 100.0f / 3.6f) t100 = (i + 1) * DT;
    }
    // Another 15 s at full throttle after the acceleration run; the speed at the end of it is
    // taken as the top speed.
    t.tick(60 * 15);
    const float top = t.car->forward_speed();
    const Vec3 from = t.car->global_position();
    t.car->key_drive = -1.0f;
    // Caps braking at 600 ticks, or 10 s, so a car that never drops below 0.3 m/s cannot hang the
    // program.
    int n = 0;
    while (t.car->forward_speed() > 0.3f && n++ < 600) t.tick();
    const float stop = glm::length(t.car->global_position() - from);
    // The same 12 s of full throttle on concrete and on soft sand.
    auto run = [](bool paved, float grip) {
        Track s(paved, grip);
        s.car->key_drive = 1.0f;
        s.tick(60 * 12);
        // Packs two figures into one vector: x is the distance, y the speed. The z coordinate
        // serves as distance because the car is given no start position and no steering.
        return Vec2(s.car->global_position().z, s.car->forward_speed());
    };
    const Vec2 concrete = run(true, 1.0f), sand = run(false, 0.55f);
    std::printf("driving table (jeep numbers, 60 Hz)\n");
    std::printf("  rest sag            %.3f m\n", double(sag));
    std::printf("  0-100 km/h          %.1f s\n", t100);
    std::printf("  top speed           %.1f m/s (%.0f km/h)\n", double(top), double(top * 3.6f));
    std::printf("  stop from top speed %.1f m\n", double(stop));
    std::printf("  12 s full throttle  concrete %.0f m at %.1f m/s, sand %.0f m at %.1f m/s\n", double(concrete.x),
                double(concrete.y), double(sand.x), double(sand.y));
}

// ---- 40 wheeled bodies under input ---------------------------------------------------------

struct Fleet {
    SceneTree tree;
    std::vector<FixtureCar*> cars;
    int tick = 0;
    Fleet() {
        testcar::add_ground(tree.root(), true);
        for (int i = 0; i < 40; ++i) {
            auto* c = tree.root()->add<FixtureCar>();
            c->build();
            // Eight columns 25 m apart and five rows 40 m apart: car 39 is in column 7, row 4, at
            // x = 75, z = 60.
            c->set_position(Vec3(float(i % 8) * 25.0f - 100.0f, 0.1f, float(i / 8) * 40.0f - 100.0f));
            c->occupy("driver", tree.root());
            cars.push_back(c);
        }
        tree.step(60);
    }
    void step() {
        ++tick;
        for (size_t i = 0; i < cars.size(); ++i) {
            FixtureCar* c = cars[i];
            // Each car drives forward for three spells of 300 ticks and backward for the fourth.
            // The index shifts the cycle, so at any moment 10 of the 40 cars have the key
            // reversed; in the first spell these are cars 3, 7, 11 and so on.
            c->key_drive = ((tick / 300 + int(i)) % 4 == 3) ? -1.0f : 1.0f;
            // Each car is one radian ahead of the one before, so the fleet never steers in unison;
            // a full swing takes about 628 ticks.
            c->key_steer = std::sin(float(tick) * 0.01f + float(i));
            c->control(DT);
        }
        tree.physics_tick();
    }
};

void BM_40CarBodiesDriving(benchmark::State& state) {
    Fleet f;
    for (auto _ : state) f.step();
}

// ---- The wrapper against raw Bullet ---------------------------------------------------------

// Wheel rays as the engine casts them: the vehicle's own mask, never its own chassis.
struct RawCaster : btVehicleRaycaster {
    btDynamicsWorld* world;
    explicit RawCaster(btDynamicsWorld* w) : world(w) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        struct NotMe : btCollisionWorld::ClosestRayResultCallback {
            using ClosestRayResultCallback::ClosestRayResultCallback;
            const btCollisionObject* me = nullptr;
            // Turns the own chassis away before any shape test. It does lie in the way: the wheel
            // ray starts at height -0.02 in the body's frame, inside a box that spans -0.3 to 0.7.
            bool needsCollision(btBroadphaseProxy* p) const override {
                return p->m_clientObject != me && ClosestRayResultCallback::needsCollision(p);
            }
        } cb(from, to);
        cb.me = chassis;
        // Bullet checks the filter both ways. The ray acts as group 4, which the tiles and the
        // cars both accept, and looks for groups 1 (tiles) and 4 (cars).
        cb.m_collisionFilterGroup = 4;
        cb.m_collisionFilterMask = 1 | 4;
        world->rayTest(from, to, cb);
        // A null result tells btRaycastVehicle that this wheel has no ground under it.
        if (!cb.hasHit()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btCollisionObject*>(cb.m_collisionObject);
    }
    // Filled in by RawVehicle after construction; while it is null no body is skipped.
    const btCollisionObject* chassis = nullptr;
};

// One caster per car, so each skips its own chassis.
struct RawVehicle : btRaycastVehicle {
    RawCaster caster;
    // The base class is handed the address of caster before that member is constructed. This works
    // because the base only stores the pointer and casts no ray until the vehicle is updated.
    RawVehicle(const btVehicleTuning& t, btRigidBody* chassis, btDynamicsWorld* w)
        : btRaycastVehicle(t, chassis, &caster), caster(w) {
        caster.chassis = chassis;
    }
};

// The same scene twice: a ground box and 40 four-wheel cars under a steady engine force and
// steering (kept awake), stepped at 60 Hz.
struct RawWorld {
    // The world keeps pointers to the four objects above it, so they must be declared first:
    // members are destroyed in reverse order and the world has to go before them.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // The engine builds a 30 km ground box of static tiles of at most 512 m (one object each):
    // the raw side stands on the same tiles, so both broadphases hold the same ground.
    static constexpr int GROUND_TILES = 59;
    // 30000 / 59 gives tiles of about 508.5 m, just under the 512 m limit; 58 tiles would be about
    // 517 m each.
    static constexpr float GROUND = 30000.0f, TILE = GROUND / float(GROUND_TILES);
    // Bullet takes half extents: the tile is 4 m thick, and with its centre at y = -2 the top lies
    // at y = 0.
    btBoxShape ground_shape{btVector3(TILE * 0.5f, 2, TILE * 0.5f)};
    btBoxShape car_shape{btVector3(0.9f, 0.5f, 2.0f)};
    // The order of these vectors matters on destruction, which runs from the last to the first:
    // vehicles go before the bodies they drive, and bodies before their motion states and shapes.
    std::vector<std::unique_ptr<btCollisionObject>> ground;
    std::vector<std::unique_ptr<btCompoundShape>> compounds;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<RawVehicle>> cars;
    btRaycastVehicle::btVehicleTuning tuning;

    explicit RawWorld(int n) {
        world.setGravity(btVector3(0, -9.8f, 0));
        // As the engine sets it up: static boxes keep theirs, so the tiles stay in the
        // broadphase's fixed set instead of being moved back into the dynamic one every step.
        world.setForceUpdateAllAabbs(false);
        for (int i = 0; i < GROUND_TILES; ++i)
            for (int k = 0; k < GROUND_TILES; ++k) {
                auto tile = std::make_unique<btCollisionObject>();
                tile->setCollisionShape(&ground_shape);
                // Tile 0 is centred at about -14745.8, half a tile in from the edge at -15000, so
                // the grid is centred on the origin.
                tile->getWorldTransform().setOrigin(
                    btVector3(-GROUND * 0.5f + TILE * (float(i) + 0.5f), -2, -GROUND * 0.5f + TILE * (float(k) + 0.5f)));
                world.addCollisionObject(tile.get(), 1, 0xFFFF);
                // With the forced update off, Bullet still refreshes the bounds of every active
                // object. Marking the tile as sleeping is what makes the step pass over it.
                tile->forceActivationState(ISLAND_SLEEPING);
                ground.push_back(std::move(tile));
            }
        for (int i = 0; i < n; ++i) {
            // The engine shifts the shapes for the centre of mass; do the same.
            auto comp = std::make_unique<btCompoundShape>();
            btTransform local;
            local.setIdentity();
            // Raising the box by 0.2 puts the body's origin, which Bullet treats as the centre of
            // mass, 0.2 below the middle of the box. EngineWorld asks for the same with
            // set_center_of_mass.
            local.setOrigin(btVector3(0, 0.2f, 0));
            comp->addChildShape(local, &car_shape);
            btVector3 inertia;
            comp->calculateLocalInertia(1700, inertia);
            btTransform start;
            start.setIdentity();
            start.setOrigin(btVector3(float(i % 10) * 20 - 100, 0.8f, float(i / 10) * 20 - 200));
            auto ms = std::make_unique<btDefaultMotionState>(start);
            btRigidBody::btRigidBodyConstructionInfo info(1700, ms.get(), comp.get(), inertia);
            auto body = std::make_unique<btRigidBody>(info);
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get(), 4, 1 | 4);
            auto car = std::make_unique<RawVehicle>(tuning, body.get(), &world);
            car->setCoordinateSystem(0, 1, 2);
            // Front wheels are added first, so they get indices 0 and 1 and the rear ones 2 and 3.
            // The force and steering loop below relies on that order.
            for (float z : {1.3f, -1.3f})
                for (float x : {0.8f, -0.8f}) {
                    // Bullet wants the top of the suspension, not the wheel's centre: wheel height
                    // -0.4, plus the rest length 0.18, plus the 0.2 shift of the shape, which
                    // gives -0.02.
                    btWheelInfo& w = car->addWheel(btVector3(x, -0.4f + 0.18f + 0.2f, z), btVector3(0, -1, 0),
                                                   btVector3(-1, 0, 0), 0.18f, 0.38f, tuning, z > 0);
                    // The engine's wheel defaults.
                    w.m_suspensionStiffness = 49;
                    w.m_maxSuspensionForce = 16000;
                    w.m_maxSuspensionTravelCm = 22;
                    w.m_wheelsDampingCompression = 2.5f;
                    w.m_wheelsDampingRelaxation = 3.5f;
                    w.m_frictionSlip = 4.0f;
                    w.m_rollInfluence = 0.02f;
                }
            for (int k = 0; k < 4; ++k) {
                // The two rear wheels get 600 each, 1200 in all, the figure EngineWorld passes in
                // one call.
                car->applyEngineForce(k >= 2 ? 600.0f : 0.0f, k);
                car->setSteeringValue(k < 2 ? 0.25f : 0.0f, k);
            }
            // Registering the vehicle as an action makes the world update its wheels within every
            // step.
            world.addAction(car.get());
            // The body holds plain pointers to its shape and motion state. Moving the unique_ptrs
            // leaves the objects where they are on the heap, so those pointers stay valid.
            compounds.push_back(std::move(comp));
            states.push_back(std::move(ms));
            bodies.push_back(std::move(body));
            cars.push_back(std::move(car));
        }
    }
    // The vectors are destroyed before the world, whose own destructor still walks its list of
    // objects. Everything must therefore be taken out here, while it is alive.
    ~RawWorld() {
        for (auto& c : cars) world.removeAction(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        for (auto& g : ground) world.removeCollisionObject(g.get());
    }
    // The time step equals the fixed step and one substep is allowed, so each call simulates
    // exactly one tick and carries no time over.
    void step() { world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f); }
};

struct EngineWorld {
    SceneTree tree;
    std::vector<VehicleBody*> cars;
    explicit EngineWorld(int n) {
        auto* g = tree.root()->add<StaticBody>("Ground");
        // Sizes here are full extents, unlike Bullet's halves: 4 m thick around y = -2 again puts
        // the surface at y = 0.
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
        for (int i = 0; i < n; ++i) {
            auto* car = tree.root()->add<VehicleBody>("Car");
            car->add_shape(Shape::box(Vec3(1.8f, 1.0f, 4.0f)));
            car->set_mass(1700);
            car->set_center_of_mass(Vec3(0, -0.2f, 0));
            car->set_can_sleep(false);
            car->set_position(Vec3(float(i % 10) * 20 - 100, 0.8f, float(i / 10) * 20 - 200));
            for (float z : {1.3f, -1.3f})
                for (float x : {0.8f, -0.8f}) {
                    auto* w = car->add<VehicleWheel>("Wheel");
                    w->set_position(Vec3(x, -0.4f, z));
                    w->radius = 0.38f;
                    w->stiffness = 49;
                    // The rear wheels pull and the front ones steer, the same split the raw side
                    // makes by wheel index.
                    w->traction = z < 0;
                    w->steering_wheel = z > 0;
                }
            car->collect_wheels();
            car->set_engine_force(1200);
            car->set_steering(0.25f);
            cars.push_back(car);
        }
    }
    void step() { tree.physics_tick(); }
};

void BM_Raw40Vehicles(benchmark::State& state) {
    RawWorld w(40);
    for (int i = 0; i < 120; ++i) w.step();
    for (auto _ : state) w.step();
}

void BM_Engine40Vehicles(benchmark::State& state) {
    EngineWorld w(40);
    for (int i = 0; i < 120; ++i) w.step();
    for (auto _ : state) w.step();
}

// 1000 single downward rays over the ground among the 40 cars, as wheels and feet cast them:
// each skips one body of its own (the raw side through the same callback test a wheel's caster
// uses; the engine's through a query's exclusions, set up per ray as its callers do) and asks
// for the same convex ray test the engine uses.
constexpr int RAYS = 1000;

// A grid of 40 columns and 25 rows: ray 999 starts at x = 95, z = -8. Rays run from y = 2 to y =
// -2, so they cross the ground surface halfway.
btVector3 ray_start(int i) { return btVector3(float(i % 40) * 5.0f - 100.0f, 2.0f, float(i / 40) * 8.0f - 200.0f); }

void BM_RawRays(benchmark::State& state) {
    RawWorld w(40);
    for (int i = 0; i < 120; ++i) w.step();
    std::vector<btVector3> from(RAYS), to(RAYS);
    std::vector<const btCollisionObject*> own(RAYS);
    for (int i = 0; i < RAYS; ++i) {
        from[size_t(i)] = ray_start(i);
        to[size_t(i)] = from[size_t(i)] - btVector3(0, 4.0f, 0);
        // The remainder wraps over the 40 cars, so all rays of one grid column skip the same car.
        own[size_t(i)] = w.bodies[size_t(i) % w.bodies.size()].get();
    }
    struct NotMine : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        const btCollisionObject* me = nullptr;
        bool needsCollision(btBroadphaseProxy* p) const override {
            return p->m_clientObject != me && ClosestRayResultCallback::needsCollision(p);
        }
    };
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < RAYS; ++i) {
            // A new callback is needed for every ray, since it keeps the closest hit found so far
            // and would cut the next ray short.
            NotMine cb(from[size_t(i)], to[size_t(i)]);
            cb.me = own[size_t(i)];
            cb.m_collisionFilterGroup = 4;
            cb.m_collisionFilterMask = 1 | 4;
            cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            w.world.rayTest(from[size_t(i)], to[size_t(i)], cb);
            hits += cb.hasHit();
        }
    benchmark::DoNotOptimize(hits);
    // Hits per round of 1000 rays; comparing this with the engine's counter shows whether both
    // sides found the same things.
    state.counters["hits"] = double(hits) / double(state.iterations());
}

void BM_EngineRays(benchmark::State& state) {
    EngineWorld w(40);
    for (int i = 0; i < 120; ++i) w.step();
    PhysicsWorld* pw = PhysicsWorld::of(&w.tree);
    std::vector<Vec3> from(RAYS);
    std::vector<uint64_t> own(RAYS);
    for (int i = 0; i < RAYS; ++i) {
        btVector3 a = ray_start(i);
        from[size_t(i)] = Vec3(a.x(), a.y(), a.z());
        own[size_t(i)] = w.cars[size_t(i) % w.cars.size()]->instance_id();
    }
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < RAYS; ++i) {
            RayQuery q(from[size_t(i)], from[size_t(i)] - Vec3(0, 4.0f, 0), 1 | 4);
            q.layer = 4;
            q.exclude = {own[size_t(i)]};
            hits += bool(pw->ray_cast(q));
        }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits) / double(state.iterations());
}

}  // namespace

// The iteration counts are fixed because the cars keep moving and the cost depends on where they
// are: 1200 steps cover the same 20 s of simulation however fast the machine is.
BENCHMARK(BM_40CarBodiesDriving)->Unit(benchmark::kMillisecond)->Iterations(1200);
BENCHMARK(BM_Raw40Vehicles)->Unit(benchmark::kMicrosecond)->Iterations(1200)->Repetitions(3);
BENCHMARK(BM_Engine40Vehicles)->Unit(benchmark::kMicrosecond)->Iterations(1200)->Repetitions(3);
BENCHMARK(BM_RawRays)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(3);
BENCHMARK(BM_EngineRays)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(3);

int main(int argc, char** argv) {
    print_table();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
