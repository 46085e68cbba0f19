// The jeep on a flat headless world: its model's nodes, how it rests, the driver's keys, the
// reset key, getting out beside it, the puppet's steering, six wheels, pinned wheel meshes;
// its tyre marks and the depot that brings it back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/vehicle_body.h"
#include "engine/render/particles.h"
#include "game/combat/damage.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep.h"
#include "game/app/jeep_scenes.h"
#include "game/vehicles/tire_marks.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::Jeep;
using game::MarkPool;
using game::TireMarks;

namespace {

constexpr double DT = 1.0 / 60.0;

// The seated driver: the jeep's control inside every physics tick, as the seat gives it.
class DriverNode : public Node {
public:
    eng::NodeRef<Jeep> jeep;
    DriverNode() : Node("DriverKeys") {
        set_physics_process(true);
        set_physics_process_priority(-1);
    }

protected:
    void _physics_process(double delta) override {
        if (jeep.valid()) jeep->control(delta);
    }
};

struct JeepWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
    }
    void TearDown() override { tree.reset(); }

    StaticBody* ground(bool paved) { return testcar::add_ground(tree->root(), paved); }
    StaticBody* box(const Vec3& centre, const Vec3& size) {
        auto* b = tree->root()->add<StaticBody>("Wall");
        b->set_collision_layer(1);
        b->add_shape(Shape::box(size));
        b->set_global_transform(Transform(Mat3(1.0f), centre));
        return b;
    }
    Jeep* jeep(const Vec3& at = Vec3(0, 0.3f, 0)) {
        auto* j = tree->root()->add<Jeep>();
        j->build();
        j->set_global_position(at);
        return j;
    }
    // One tick as the seated driver gives it: the keys through control, then the world.
    void drive(Jeep* j, int n) {
        for (int i = 0; i < n; ++i) {
            j->control(DT);
            tree->step(1);
        }
    }
    float up_y(const Node3D* n) const { return n->global_transform().orthonormalized().basis[1].y; }
};

}  // namespace

TEST(JeepModel, HasEveryNodeTheGameNames) {
    ASSERT_TRUE(game::ModelKit::exists("jeep"));
    auto m = game::ModelKit::load_model("jeep");
    ASSERT_TRUE(m);
    for (const char* n : {"Body", "Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR", "SteeringWheel", "SteeringAxis",
                          "Light_HL", "Light_HR", "Eye_Driver", "Eye_Passenger", "Eye_Rear_L", "Eye_Rear_R", "Exit_L",
                          "Exit_R", "EnterRear_L", "EnterRear_R", "Door_L", "Door_R"})
        EXPECT_TRUE(game::ModelKit::find(m.get(), n)) << n;
    for (const char* g : {"G_Speed", "G_Rpm", "G_Fuel", "G_Temp", "G_Oil"})
        for (const char* suffix : {"", "_N", "_U"})
            EXPECT_TRUE(game::ModelKit::find(m.get(), std::string(g) + suffix)) << g << suffix;
    // Equal parts draw from one mesh (the wheels of one side), mirrored ones keep their own.
    auto mesh_of = [&](const char* n) {
        auto* mi = dynamic_cast<MeshInstance*>(game::ModelKit::find(m.get(), n));
        return mi ? mi->mesh : nullptr;
    };
    ASSERT_TRUE(mesh_of("Wheel_FL") && mesh_of("Wheel_FR"));
    EXPECT_EQ(mesh_of("Wheel_FL"), mesh_of("Wheel_RL"));
    EXPECT_EQ(mesh_of("Wheel_FR"), mesh_of("Wheel_RR"));
    EXPECT_NE(mesh_of("Wheel_FL"), mesh_of("Wheel_FR"));
    EXPECT_NE(mesh_of("Body"), mesh_of("Wheel_FL"));
    auto boxes = game::ModelKit::take_boxes(m.get());
    EXPECT_GE(boxes.size(), 1u);
    for (const auto& b : boxes) EXPECT_EQ(b.parent, "") << b.name << " belongs to the body as a whole";
    // True scale: wheel centres on the radius and wheelbase of the model's sidecar file.
    const Variant sheet = game::ModelKit::sheet("jeep");
    EXPECT_DOUBLE_EQ(sheet.get("mass").as_float(), 1700.0);
    EXPECT_NEAR(game::ModelKit::rel(m.get(), game::ModelKit::find(m.get(), "Wheel_FL")).origin.y,
                float(sheet.get("wheel_radius").as_float()), 1e-4f);
    const float base = game::ModelKit::rel(m.get(), game::ModelKit::find(m.get(), "Wheel_FL")).origin.z -
                       game::ModelKit::rel(m.get(), game::ModelKit::find(m.get(), "Wheel_RL")).origin.z;
    EXPECT_NEAR(base, float(sheet.get("wheelbase").as_float()), 1e-4f);
    EXPECT_EQ(sheet.get("wheels").size(), 4u);
}

TEST_F(JeepWorld, BuildsAndRestsOnItsWheels) {
    ground(true);
    Jeep* j = jeep();
    EXPECT_EQ(j->name(), "Jeep");
    EXPECT_EQ(j->collision_layer(), 4u);
    EXPECT_EQ(j->collision_mask(), 5u);
    ASSERT_EQ(j->wheels().size(), 4u);
    EXPECT_EQ(j->seat_list().size(), 4u);
    EXPECT_EQ(j->gauges.list.size(), 5u) << "every dial laid on the dashboard";
    // The model's wheel meshes ride under the engine's wheels.
    for (auto* w : j->wheels()) EXPECT_TRUE(w->find_child("Wheel_" + w->name().substr(7), false)) << w->name();
    tree->step(240);
    // At rest with the springs sagged: the body's origin on the ground, the model's wheels on it.
    EXPECT_NEAR(j->global_position().y, 0.0f, 0.03f);
    for (auto* w : j->wheels()) {
        EXPECT_TRUE(w->in_contact());
        EXPECT_NEAR(w->global_position().y, 0.38f, 0.03f) << "wheel centre one radius up";
    }
    EXPECT_FALSE(j->engine_running());
}

TEST_F(JeepWorld, DriverKeysEngineAndReset) {
    ground(true);
    Jeep* j = jeep();
    tree->step(60);
    auto* who = tree->root()->add<Node>("Driver");
    auto* keys = tree->root()->add<DriverNode>();
    keys->jeep = j;
    auto press = [&](const char* action) {
        input->feed_action(action, true);
        tree->step(1);
        input->feed_action(action, false);
        tree->step(1);
    };
    input->feed_action("move_forward", true);
    input->feed_action("move_left", true);
    input->feed_action("brake", true);
    tree->step(1);
    // Engine off: the drive input stays 0, steering and handbrake still act.
    EXPECT_EQ(j->drive_input, 0.0f);
    EXPECT_GT(j->steer_input, 0.5f);
    EXPECT_TRUE(j->handbrake);
    input->feed_action("brake", false);
    input->feed_action("move_left", false);
    // Taking the wheel starts the engine; the jeep then drives off.
    j->occupy("driver", who);
    EXPECT_TRUE(j->engine_running());
    EXPECT_TRUE(j->driven);
    tree->step(180);
    EXPECT_GT(j->forward_speed(), 5.0f);
    EXPECT_FALSE(j->can_exit("driver"));
    input->feed_action("move_forward", false);
    // Leaving the drive seat: inputs neutral, handbrake pulled, the engine keeps running.
    keys->jeep.reset();
    j->vacate("driver");
    EXPECT_FALSE(j->driven);
    EXPECT_TRUE(j->handbrake);
    EXPECT_EQ(j->drive_input, 0.0f);
    EXPECT_TRUE(j->engine_running());
    // "engines" stops it, and starts it again.
    keys->jeep = j;
    press("engines");
    EXPECT_FALSE(j->engine_running());
    press("engines");
    EXPECT_TRUE(j->engine_running());

    // The reset key rights a jeep tipped past 60 degrees only.
    for (float up : {0.51f, 0.49f}) {
        const float a = std::acos(up);
        j->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(a, Vec3(0, 0, 1)))), Vec3(0, 3, 0)));
        j->set_linear_velocity(Vec3(0.0f));
        j->set_angular_velocity(Vec3(0.0f));
        const float before = up_y(j);
        input->feed_action("ramp", true);
        tree->step(1);
        input->feed_action("ramp", false);
        if (up > 0.5f)
            EXPECT_NEAR(up_y(j), before, 0.05f) << "a jeep tipped less than 60 degrees is left alone";
        else
            EXPECT_GT(up_y(j), 0.99f) << "righted";
    }
}

// Driven off at speed, then wrecked (by its flag or by its hit points) with the pedal still
// down: by the seated driver's keys or by the autodrive, no drive reaches the wheels and it
// only rolls on.
TEST_F(JeepWorld, AWreckGoesNowhereWhoeverDrives) {
    for (bool autodrive : {false, true})
        for (bool by_hp : {false, true}) {
            TearDown();
            SetUp();
            ground(true);
            Jeep* j = jeep();
            game::Damage* d = game::Damage::setup(j, 100.0f, 0.0f);
            tree->step(60);
            j->occupy("driver", tree->root()->add<Node>("Driver"));
            if (autodrive) {
                j->add<game::AutoDrive>();
            } else {
                tree->root()->add<DriverNode>()->jeep = j;
                input->feed_action("move_forward", true);
            }
            tree->step(180);
            const float driven = std::fabs(j->forward_speed());
            ASSERT_GT(driven, 5.0f) << autodrive << by_hp;
            if (by_hp)
                d->hit(1000.0f, j->global_position());
            else
                j->wrecked = true;
            tree->step(1);
            EXPECT_EQ(j->drive_input, 0.0f) << autodrive << by_hp;
            tree->step(10 * 60);
            EXPECT_EQ(j->drive_input, 0.0f) << autodrive << by_hp;
            // Rolling on, slower and slower (a driven jeep would hold or gain speed).
            EXPECT_LT(std::fabs(j->forward_speed()), 0.9f * driven) << autodrive << by_hp << " " << driven;
        }
}

TEST_F(JeepWorld, GettingOutFindsAFreeSpot) {
    ground(true);
    Jeep* j = jeep();
    tree->step(120);
    const Vec3 eye = j->seat("driver")->eye->global_position();
    // Free: on the seat's side, on the ground.
    Vec3 p = j->exit_spot(eye);
    EXPECT_NEAR(p.x, 0.9f + 0.55f, 0.05f);
    EXPECT_NEAR(p.y, 0.05f, 0.02f);
    EXPECT_NEAR(p.z, -0.25f, 0.05f);
    // A wall on the driver's side: the other side.
    box(Vec3(2.0f, 1.0f, 0.0f), Vec3(0.6f, 2.0f, 8.0f));
    tree->step(1);
    p = j->exit_spot(eye);
    EXPECT_LT(p.x, -1.0f);
    // Walled in on all four sides: 2 m above the body.
    box(Vec3(-2.0f, 1.0f, 0.0f), Vec3(0.6f, 2.0f, 8.0f));
    box(Vec3(0.0f, 1.0f, 3.5f), Vec3(8.0f, 2.0f, 0.6f));
    box(Vec3(0.0f, 1.0f, -3.5f), Vec3(8.0f, 2.0f, 0.6f));
    tree->step(1);
    p = j->exit_spot(eye);
    EXPECT_NEAR(glm::length(p - (j->global_position() + Vec3(0, 2, 0))), 0.0f, 1e-3f);
    // Upside down: still 2 m above in the world, never under the ground.
    j->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(PI, Vec3(0, 0, 1)))), Vec3(0, 1.5f, 0)));
    EXPECT_GT(j->exit_spot(eye).y, 3.0f);
}

TEST_F(JeepWorld, PuppetSteersAndStartsFromTheNetwork) {
    ground(true);
    Jeep* j = jeep();
    j->set_puppet(true);
    game::VehicleNetState s;
    s.axes[0] = 1.0f;
    s.flags = game::VF_ENGINE | game::VF_LIGHTS;
    j->net_apply(s);
    EXPECT_NEAR(j->get_steer_angle(), 0.6f, 1e-5f);
    EXPECT_TRUE(j->engine_running());
    EXPECT_TRUE(j->lights_on());
    s.axes[0] = 1.5f;
    j->net_apply(s);
    EXPECT_NEAR(j->get_steer_angle(), 0.6f, 1e-5f) << "clamped";
    s.flags = 0;
    j->net_apply(s);
    EXPECT_FALSE(j->engine_running());
    EXPECT_FALSE(j->lights_on());
    game::VehicleNetState out = j->net_state();
    EXPECT_FALSE(out.has(game::VF_ENGINE));
    j->set_puppet(false);
    EXPECT_FALSE(j->_net.has_value());
}

namespace {
// A six-wheeled car on the jeep's build, without a model (the placeholder).
class SixWheeler : public Jeep {
public:
    SixWheeler() { model_name = "no_such_model"; }

protected:
    std::vector<std::string> _default_wheels() const override {
        return {"Wheel_FL", "Wheel_FR", "Wheel_ML", "Wheel_MR", "Wheel_RL", "Wheel_RR"};
    }
};
}  // namespace

TEST_F(JeepWorld, SixWheelsShareTheSprings) {
    ground(true);
    auto* j = tree->root()->add<SixWheeler>();
    j->build();
    ASSERT_EQ(j->wheels().size(), 6u);
    EXPECT_TRUE(j->find_child("jeep_placeholder", false));
    for (auto* w : j->wheels()) {
        EXPECT_NEAR(w->stiffness, 9.8f / 0.3f, 1e-3f);
        EXPECT_FLOAT_EQ(w->max_force, 16000.0f);
    }
}

TEST_F(JeepWorld, PinnedWheelMeshesStayStillInAHold) {
    ground(true);
    Jeep* j = jeep(Vec3(0, 0.6f, 0));
    j->set_stowed(true);
    ASSERT_TRUE(j->pinned());
    auto* w = j->wheels()[0];
    Node3D* mesh = static_cast<Node3D*>(w->find_child("Wheel_FL", false));
    ASSERT_TRUE(mesh);
    const Vec3 pinned = (w->transform() * mesh->transform()).origin;
    tree->step(60);  // the body falls and the springs work
    j->frame(DT);
    EXPECT_GT(glm::length(w->transform().origin - pinned), 0.01f) << "the spring moved the wheel";
    const Transform body_frame = w->transform() * mesh->transform();
    EXPECT_NEAR(glm::length(body_frame.origin - pinned), 0.0f, 1e-4f) << "the mesh stays put in the body's frame";
    j->set_stowed(false);
    EXPECT_FALSE(j->pinned());
    EXPECT_NEAR(glm::length(mesh->transform().origin), 0.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// Tyre marks.

TEST(TireMarksTable, SurfacesAndDarkness) {
    SceneTree tree;
    auto* paved = testcar::add_ground(tree.root(), true);
    auto* sand = testcar::add_ground(tree.root(), false);
    auto* dirt = tree.root()->add<StaticBody>("Dirt");
    dirt->add_to_group("dirt");
    auto* crate = tree.root()->add<RigidBody>("Crate");
    EXPECT_EQ(TireMarks::surface_of(paved, Vec3(0.0f)), "paved");
    EXPECT_EQ(TireMarks::surface_of(dirt, Vec3(0.0f)), "dirt");
    EXPECT_EQ(TireMarks::surface_of(sand, Vec3(0.0f)), "sand");
    EXPECT_EQ(TireMarks::surface_of(nullptr, Vec3(0.0f)), "sand");
    EXPECT_EQ(TireMarks::surface_of(crate, Vec3(0.0f)), "") << "another vehicle or an item: no marks";
    EXPECT_FLOAT_EQ(TireMarks::alpha_for("sand", 0.0f), 0.65f);
    EXPECT_FLOAT_EQ(TireMarks::alpha_for("dirt", 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(TireMarks::alpha_for("paved", 0.25f), 0.0f);
    EXPECT_FLOAT_EQ(TireMarks::alpha_for("paved", 1.0f), 0.85f);
    EXPECT_FLOAT_EQ(TireMarks::alpha_for("sand", 1.0f), 0.95f);
}

TEST(TireMarksPool, StripsMeshCapAndFade) {
    SceneTree tree;
    MarkPool pool;
    // Two vertices per point, six indices per segment.
    std::vector<MarkPool::Point> pts;
    for (int i = 0; i < 5; ++i) pts.push_back({Vec3(0, 0, float(i) * 0.32f), Vec3(1, 0, 0), Color(0, 0, 0, 0.6f), 0.0f});
    MeshArrays a = MarkPool::arrays(pts);
    EXPECT_EQ(a.positions.size(), 10u);
    EXPECT_EQ(a.indices.size(), 24u);
    for (const auto& n : a.normals) EXPECT_GT(n.y, 0.99f);
    EXPECT_NEAR(a.positions[1].x - a.positions[0].x, TireMarks::WIDTH, 1e-5f);
    EXPECT_NEAR(a.positions[0].y, 0.03f, 1e-6f) << "lifted off the ground";

    // The 401st strip frees the oldest.
    auto first = pool.start(tree.root(), 0.0);
    std::weak_ptr<MarkPool::Strip> oldest = first;
    first.reset();
    for (int i = 1; i < MarkPool::MAX_CHUNKS; ++i) pool.start(tree.root(), 0.0);
    EXPECT_EQ(pool.chunks.size(), size_t(MarkPool::MAX_CHUNKS));
    EXPECT_FALSE(oldest.expired());
    pool.start(tree.root(), 10.0);
    EXPECT_EQ(pool.chunks.size(), size_t(MarkPool::MAX_CHUNKS));
    EXPECT_TRUE(oldest.expired()) << "a trail holding the freed strip sees none";
    // Fading: whole until 300 s, half at 450 s, gone at 600 s.
    EXPECT_FLOAT_EQ(MarkPool::fade_at(200.0), 1.0f);
    EXPECT_FLOAT_EQ(MarkPool::fade_at(450.0), 0.5f);
    pool.update(5.0);
    pool.update(450.0);
    EXPECT_NEAR(pool.chunks.front()->fade, 0.5f, 1e-4f);
    pool.update(600.0);
    EXPECT_EQ(pool.chunks.size(), 1u) << "only the strip born at 10 s is left";
    pool.update(610.0);
    EXPECT_TRUE(pool.chunks.empty());
}

namespace {
// A jeep driven in a circle on one kind of ground, with its marks.
struct Circling {
    SceneTree tree;
    Jeep* j = nullptr;
    TireMarks* marks = nullptr;
    explicit Circling(bool paved, float steer = game::AutoDrive::STEER) {
        InputMap::install(tree);
        game::InputActions::install(tree);
        testcar::add_ground(tree.root(), paved);
        j = tree.root()->add<Jeep>();
        j->build();
        j->set_global_position(Vec3(0, 0.3f, 0));
        marks = TireMarks::attach(j);
        tree.step(60);
        j->start_engine();
        auto* ad = j->add<game::AutoDrive>();
        ad->steer = steer;
    }
    // Metres driven in the given time.
    float run(double seconds) {
        float path = 0.0f;
        Vec3 last = j->global_position();
        for (int i = 0; i < int(seconds * 60); ++i) {
            tree.step(1);
            path += glm::length(j->global_position() - last);
            last = j->global_position();
        }
        return path;
    }
};
}  // namespace

TEST(TireMarksDrive, TrailsAndDustOnSandNoneOnConcrete) {
    Circling sand(false);
    EXPECT_EQ(sand.marks->pool().chunks.size(), 0u) << "standing still leaves nothing";
    const float path = sand.run(14.0);
    EXPECT_GT(path, 100.0f);
    EXPECT_GT(sand.marks->pool().chunks.size(), 0u);
    EXPECT_LT(sand.j->soft_grip, 0.6f) << "sand's grip";
    size_t points = 0;
    for (const auto& s : sand.marks->pool().chunks) points += s->points.size();
    EXPECT_GT(float(points) * TireMarks::STEP, 100.0f) << "a trail behind every wheel";
    // Fast on sand: dust.
    bool dust = false;
    for (size_t i = 0; i < 4; ++i) dust |= sand.marks->dust(i) && sand.marks->dust(i)->emitting;
    EXPECT_TRUE(dust);

    // Rolling straight on concrete leaves nothing; sliding round in a tight circle does.
    Circling concrete(true, 0.0f);
    EXPECT_GT(concrete.run(14.0), 100.0f);
    EXPECT_EQ(concrete.marks->pool().chunks.size(), 0u);
}

TEST(TireMarksDrive, AJumpStartsANewTrail) {
    Circling sand(false);
    sand.run(3.0);
    ASSERT_GT(sand.marks->trail_points(0), 1u);
    const size_t strips = sand.marks->pool().chunks.size();
    Transform t = sand.j->global_transform();
    t.origin += Vec3(20.0f, 0.0f, 0.0f);
    sand.j->set_global_transform(t);
    sand.run(0.1);
    EXPECT_LE(sand.marks->trail_points(0), 2u) << "no bridge over the gap";
    sand.run(1.0);
    EXPECT_GT(sand.marks->pool().chunks.size(), strips);
}

// ---------------------------------------------------------------------------------------------
// The depot.

namespace {
struct DepotWorld : JeepWorld {
    game::Depot* depot = nullptr;
    int made = 0;
    std::vector<Node3D*> wrecks;
    bool hit_taken = false;

    Jeep* setup_spot() {
        ground(true);
        Jeep* j = jeep(Vec3(0, 0.0f, 0));
        tree->step(30);
        depot = tree->root()->add<game::Depot>();
        depot->hooks.dead = [](Node3D* v) {
            auto* jj = dynamic_cast<Jeep*>(v);
            return jj && jj->wrecked;
        };
        depot->hooks.hit = [this](Node3D* v, float dmg, const std::string& kind) {
            hit_taken = dmg >= 99999.0f && kind == "impact";
            if (auto* jj = dynamic_cast<Jeep*>(v)) jj->wrecked = true;
            return true;
        };
        depot->add(j, [this]() -> Node3D* {
            ++made;
            auto* n = tree->root()->add<Jeep>();
            n->build();
            return n;
        }, Vec3(2.2f, 2.0f, 4.6f));
        return j;
    }
    // Ticks of the depot alone for a number of seconds (the world steps too).
    void run(double seconds) {
        for (int i = 0; i < int(std::lround(seconds * 60)); ++i) tree->step(1);
    }
};
}  // namespace

TEST_F(DepotWorld, RebuildsAWreckAfterAMinuteOnce) {
    Jeep* j = setup_spot();
    depot->set_physics_process(true);
    // Wrecked far from its spot.
    j->set_global_position(Vec3(100, 0.3f, 0));
    j->wrecked = true;
    run(59.9);
    EXPECT_EQ(made, 0);
    run(0.2);
    EXPECT_EQ(made, 1);
    Node3D* n = depot->spots[0].current.get();
    ASSERT_TRUE(n);
    EXPECT_NE(n, j);
    EXPECT_LT(glm::length(n->global_position() - Vec3(0.0f)), 0.1f) << "on its spot";
    run(70.0);
    EXPECT_EQ(made, 1) << "the new jeep stands: nothing more";
    EXPECT_EQ(depot->spots.size(), 1u);
    EXPECT_EQ(depot->net_make(0), nullptr) << "no second vehicle on a spot that holds one";
    EXPECT_EQ(depot->net_make(-1), nullptr);
    EXPECT_EQ(depot->net_make(1), nullptr);
}

TEST_F(DepotWorld, OnlineOnlyTheHostAsksForANewVehicle) {
    Jeep* j = setup_spot();
    int asked = 0;
    depot->hooks.request_spawn = [&](int spot, const std::string& sub) { asked += spot == 0 && sub == "jeep"; };
    j->set_global_position(Vec3(50, 0.3f, 0));  // a wreck on its own spot would keep it blocked
    j->wrecked = true;
    depot->set_roles(true, false);
    run(61.0);
    EXPECT_EQ(asked, 0) << "a client waits for the host";
    depot->set_roles(true, true);
    run(61.0);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(made, 0) << "online the host asks; the vehicle comes through net_make";
    ASSERT_TRUE(depot->net_make(0));
    EXPECT_EQ(made, 1);
}

TEST_F(DepotWorld, WaitsForABlockedSpotToClear) {
    Jeep* j = setup_spot();
    depot->set_physics_process(true);
    j->queue_free();  // removed from the game
    // Someone standing on the spot (layer 2).
    auto* man = tree->root()->add<StaticBody>("Man");
    man->set_collision_layer(2);
    man->add_shape(Shape::capsule(0.3f, 1.8f));
    man->set_global_position(Vec3(0.5f, 0.9f, 0.5f));
    run(70.0);
    EXPECT_EQ(made, 0);
    man->queue_free();
    run(4.9);
    EXPECT_EQ(made, 0);
    run(0.2);
    EXPECT_EQ(made, 1);
}

TEST_F(DepotWorld, BlowsUpAbandonedJeepsOnly) {
    Jeep* j = setup_spot();
    depot->set_physics_process(true);
    // 10 m away: never.
    j->set_global_position(Vec3(10, 0.0f, 0));
    run(301.0);
    EXPECT_FALSE(hit_taken);
    // Seated at 20 m: never.
    j->set_global_position(Vec3(20, 0.0f, 0));
    auto* who = tree->root()->add<Node>("Driver");
    j->occupy("passenger", who);
    run(301.0);
    EXPECT_FALSE(hit_taken);
    // Empty and still at 20 m: after five minutes.
    j->vacate("passenger");
    run(299.0);
    EXPECT_FALSE(hit_taken);
    run(1.5);
    EXPECT_TRUE(hit_taken);
}
