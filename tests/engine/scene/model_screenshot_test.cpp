// The test vehicle and the skinned arm drawn in a real window: the arm is caught mid-clip,
// so its hand shows where the pose put it (GPU skinning) and not where the rest pose has it.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <cstdlib>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/scene/model_library.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;

namespace {
constexpr int W = 640, H = 360;

}  // namespace

TEST(ModelShot, SkinnedArmMidClipBesideTheVehicle) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Renderer* r = tree.set_service(std::make_unique<Renderer>(&window));
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    Node* root = tree.root();

    auto* sun = root->add<DirectionalLight>("Sun");
    sun->set_rotation(Vec3(glm::radians(-50.0f), glm::radians(30.0f), 0.0f));
    sun->energy = 3.0f;
    auto sand = Material::standard(Color(0.76f, 0.66f, 0.48f, 1.0f), 0.95f);
    root->add<MeshInstance>("Ground", Mesh::plane(Vec2(200.0f), 4, 4, sand));

    auto vehicle = Models::instance("assets/models/test_vehicle.glb");
    auto arm = Models::instance("assets/models/test_arm.glb");
    ASSERT_TRUE(vehicle && arm);
    Node3D* v = root->add_child(std::move(vehicle));
    v->set_transform(Transform::from_yaw(glm::radians(-60.0f), Vec3(-2.6f, 0, 0)));
    auto* door_player = dynamic_cast<AnimationPlayer*>(v->find_child("AnimationPlayer", false));
    ASSERT_TRUE(door_player && door_player->play("door_open"));
    door_player->seek(0.6f);

    // The arm three times life size, bending toward +X (to the right on screen).
    Node3D* a = root->add_child(std::move(arm));
    Transform place = Transform::from_yaw(glm::radians(90.0f), Vec3(2.2f, 0, 0));
    place.basis *= 3.0f;
    a->set_transform(place);
    auto* player = dynamic_cast<AnimationPlayer*>(a->find_child("AnimationPlayer", false));
    auto* sk = a->find_child_of_type<Skeleton>();
    ASSERT_TRUE(player && sk);
    player->set_loop("bend", true);
    ASSERT_TRUE(player->play("bend"));
    player->seek(0.8f);  // 72 degrees at the elbow

    auto* cam = root->add<Camera>("Camera");
    cam->set_perspective(55.0f, 0.1f, 500.0f);
    cam->set_position(Vec3(0.0f, 2.6f, 9.5f));
    cam->look_at(Vec3(0.0f, 1.1f, 0.0f));
    cam->make_current();

    player->set_active(false);  // hold the pose while frames are drawn
    door_player->set_active(false);
    Image img;
    for (int i = 0; i < 3; ++i) {
        window.poll_events();
        tree.step(1);
        r->draw_frame();
        if (i == 2) {
            bool ok = false;
            r->request_screenshot(shot_path("models_arm_vehicle.png"), [&](bool s) { ok = s; });
            window.present();
            ASSERT_TRUE(ok);
            img = Image::load_png(shot_path("models_arm_vehicle.png"));
        } else {
            window.present();
        }
    }
    ASSERT_EQ(img.width, W);
    auto at = [&](const Vec3& world, int half = 2) {
        Vec3 p = cam->project(world, Vec2(float(W), float(H)));
        return img.mean(int(p.x) - half, int(p.y) - half, 2 * half + 1, 2 * half + 1);
    };

    // The glove sits where the posed hand is: brown leather, not sky.
    int hand = sk->find_bone("hand.R");
    Transform hand_now = sk->bone_world_pose(hand);
    Color glove = at(hand_now.xform(Vec3(0, 0.06f, 0)));
    EXPECT_GT(glove.x, glove.z + 0.03f) << "glove " << glove.x << " " << glove.y << " " << glove.z;
    EXPECT_LT(luma(glove), 0.5f);
    // Where the rest pose would put it, the bright background shows now.
    Transform hand_rest = a->global_transform() * sk->bone_global_rest(hand);
    Color empty = at(hand_rest.xform(Vec3(0, 0.06f, 0)));
    EXPECT_GT(luma(empty), 0.55f) << "rest-pose hand still drawn";
    // The forearm's sleeve runs between elbow and wrist.
    Vec3 elbow = sk->bone_world_pose(sk->find_bone("forearm.R")).origin;
    Color sleeve = at((elbow + hand_now.origin) * 0.5f, 1);
    EXPECT_LT(luma(sleeve), 0.7f);
    EXPECT_GT(sleeve.y, sleeve.z);

    // The vehicle's olive body.
    auto* body = dynamic_cast<Node3D*>(v->find_child("Body"));
    Color paint = at(body->global_transform().xform(Vec3(0, 0.9f, 1.2f)));
    EXPECT_GT(paint.y, paint.z) << "body " << paint.x << " " << paint.y << " " << paint.z;
    EXPECT_LT(luma(paint), 0.6f);
    // The left door stands open, swung outward.
    auto* door = dynamic_cast<Node3D*>(v->find_child("Door_L"));
    Color leaf = at(door->global_transform().xform(Vec3(0.03f, 0.0f, -0.8f)), 1);
    EXPECT_GT(leaf.y, leaf.z) << "door " << leaf.x << " " << leaf.y << " " << leaf.z;
}
