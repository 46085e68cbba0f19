#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/animation_player.h"
#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/scene/model_library.h"
#include "engine/scene/model_node.h"
#include "engine/core/scene_tree.h"
#include "engine/render/renderer.h"

using namespace eng;

namespace {

// The generated arm: upper_arm.R (shoulder at y 0.1) -> forearm.R (+0.30) -> hand.R (+0.28).
// "bend" turns the forearm about X: 0, 90, 0 degrees at 0, 1, 2 s (looping).
// "raise" turns the upper arm to -60 degrees about Z over 1 s; the hand steps to 30 degrees
// about X at 0.5 s.
struct Arm {
    std::unique_ptr<Node3D> root = Models::instance("assets/models/test_arm.glb");
    AnimationPlayer* player = nullptr;
    Skeleton* sk = nullptr;
    int upper = -1, fore = -1, hand = -1;
    Arm() {
        if (!root) return;
        player = dynamic_cast<AnimationPlayer*>(root->find_child("AnimationPlayer", false));
        sk = root->find_child_of_type<Skeleton>();
        if (!sk) return;
        upper = sk->find_bone("upper_arm.R");
        fore = sk->find_bone("forearm.R");
        hand = sk->find_bone("hand.R");
        player->set_loop("bend", true);
    }
    bool ok() const { return player && sk && upper >= 0 && fore >= 0 && hand >= 0; }
    float deg(int bone) const { return glm::degrees(glm::angle(sk->bone_pose(bone).rotation)); }
};

float deg_between(const Quat& a, const Quat& b) { return glm::degrees(glm::angle(glm::inverse(a) * b)); }

}  // namespace

TEST(AnimationPlayer, ClipGivesTheExpectedPose) {
    Arm a;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.player->play("bend"));
    a.player->advance(0.5f);
    EXPECT_NEAR(a.deg(a.fore), 45.0f, 1e-2f);
    a.player->advance(0.5f);
    // Elbow at 90 degrees forward: the hand sits 0.28 m ahead of the elbow.
    EXPECT_NEAR(glm::distance(a.sk->bone_global_pose(a.hand).origin, Vec3(0, 0.4f, 0.28f)), 0.0f, 1e-5f);

    // The skinned glove follows the hand bone.
    auto* mesh = dynamic_cast<ModelNode*>(a.root->find_child("ArmMesh"));
    ASSERT_TRUE(mesh);
    const auto& prim = mesh->mesh_data()->primitives[1];  // leather glove
    ASSERT_EQ(prim.material_name(), "leather_glove");
    auto posed = mesh->skinned_positions(1);
    Transform hand_now = a.sk->bone_global_pose(a.hand), hand_rest = a.sk->bone_global_rest(a.hand);
    for (size_t i = 0; i < prim.positions.size(); i += 5)
        EXPECT_NEAR(glm::distance(posed[i], hand_now.xform(hand_rest.xform_inv(prim.positions[i]))), 0.0f, 1e-4f);
    // The culling box holds the posed mesh, though the hand left the rest box.
    ASSERT_TRUE(mesh->custom_aabb.valid);
    for (auto& p : posed)
        EXPECT_TRUE(glm::all(glm::greaterThanEqual(p, mesh->custom_aabb.min)) &&
                    glm::all(glm::lessThanEqual(p, mesh->custom_aabb.max)));

    // Looping wraps; seek and speed move the clock.
    a.player->advance(1.5f);  // t = 2.5 -> 0.5
    EXPECT_NEAR(a.player->position(), 0.5f, 1e-4f);
    a.player->seek(1.0f);
    EXPECT_NEAR(a.deg(a.fore), 90.0f, 1e-2f);
    a.player->set_speed_scale(2.0f);
    a.player->advance(0.25f);
    EXPECT_NEAR(a.player->position(), 1.5f, 1e-4f);
}

TEST(AnimationPlayer, StepKeysAndFinishedSignal) {
    Arm a;
    ASSERT_TRUE(a.ok());
    std::vector<std::string> done;
    a.player->finished.connect([&](std::string n) { done.push_back(n); });
    a.player->play("raise");
    a.player->advance(0.49f);
    EXPECT_NEAR(a.deg(a.hand), 0.0f, 1e-3f);
    a.player->advance(0.02f);
    EXPECT_NEAR(a.deg(a.hand), 30.0f, 1e-2f);
    a.player->queue("bend");
    a.player->advance(0.6f);  // past the end of raise
    EXPECT_EQ(done, (std::vector<std::string>{"raise"}));
    EXPECT_NEAR(a.deg(a.upper), 60.0f, 1e-2f);
    EXPECT_EQ(a.player->current(), "bend");  // the queued clip took over
    for (int i = 0; i < 10; ++i) a.player->advance(0.5f);
    EXPECT_EQ(done.size(), 1u);  // a looping clip never finishes

    // A finished one-shot starts over when played again.
    a.player->play("raise");
    a.player->advance(1.2f);
    a.player->play("raise");
    EXPECT_NEAR(a.player->position(), 0.0f, 1e-6f);
    EXPECT_FALSE(a.player->play("no_such_clip"));
    EXPECT_EQ(a.player->current(), "raise");
}

TEST(AnimationPlayer, CrossFadeWeightsAndPose) {
    Arm a;
    ASSERT_TRUE(a.ok());
    a.player->play("bend");
    a.player->advance(1.0f);  // forearm at 90
    a.player->play("raise", 0.4f);
    a.player->advance(0.1f);
    auto w = a.player->mix_weights();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].first, "bend");
    EXPECT_NEAR(w[0].second, 0.75f, 1e-5f);
    EXPECT_NEAR(w[1].second, 0.25f, 1e-5f);
    // bend at 1.1 s: forearm 81 degrees; raise holds it at rest.
    EXPECT_NEAR(a.deg(a.fore), 81.0f * 0.75f, 0.05f);
    // raise at 0.1 s: the shoulder at 6 degrees, a quarter of it shown.
    EXPECT_NEAR(a.deg(a.upper), 6.0f * 0.25f, 0.01f);
    a.player->advance(0.3f);
    w = a.player->mix_weights();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].first, "raise");
    EXPECT_NEAR(w[0].second, 1.0f, 1e-6f);
    EXPECT_NEAR(a.deg(a.fore), 0.0f, 1e-3f);
}

TEST(AnimationPlayer, BlendAndUpperLayer) {
    Arm a;
    ASSERT_TRUE(a.ok());
    a.player->play("bend");
    ASSERT_TRUE(a.player->set_blend("raise", 0.5f));
    a.player->advance(1.0f);  // bend's phase 0.5 -> raise at 0.5 s: shoulder 30
    EXPECT_NEAR(a.deg(a.upper), 15.0f, 0.01f);
    EXPECT_NEAR(a.deg(a.fore), 45.0f, 0.01f);
    a.player->clear_blend();

    // A layer from the forearm down: the shoulder keeps bend's pose, the hand takes raise's.
    ASSERT_TRUE(a.player->set_layer("raise", "forearm.R", 1.0f));
    a.player->advance(0.6f);
    EXPECT_NEAR(a.deg(a.upper), 0.0f, 1e-3f);
    EXPECT_NEAR(a.deg(a.hand), 30.0f, 0.01f);
    // raise leaves the forearm alone, so bend still drives it under the layer.
    EXPECT_NEAR(a.deg(a.fore), 90.0f * 0.4f, 0.05f);
    EXPECT_FALSE(a.player->set_layer("raise", "no_bone", 1.0f));
}

TEST(BoneAttachment, FollowsItsBone) {
    Arm a;
    ASSERT_TRUE(a.ok());
    auto* held = a.sk->add<BoneAttachment>("Held", "hand.R");
    auto* marker = held->add<Node3D>("Marker");
    marker->set_position(Vec3(0, 0.1f, 0));
    a.root->set_position(Vec3(5, 0, 0));
    a.player->play("bend");
    a.player->advance(1.0f);
    Transform hand = a.sk->bone_world_pose(a.hand);
    EXPECT_NEAR(glm::distance(held->global_position(), hand.origin), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(marker->global_position(), hand.xform(Vec3(0, 0.1f, 0))), 0.0f, 1e-5f);
    EXPECT_NEAR(deg_between(held->global_transform().rotation(), hand.rotation()), 0.0f, 0.05f);
}

// A skinned body far from the camera sends its pose to the renderer on fewer frames: every
// frame near, every second past the distance, every fourth past twice it.
TEST(ModelNode, FarBodiesSendTheirPoseLessOften) {
    SceneTree tree;
    tree.set_service(std::make_unique<Renderer>());
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->make_current();
    Arm a;
    ASSERT_TRUE(a.ok());
    auto* mesh = dynamic_cast<ModelNode*>(a.root->find_child("ArmMesh"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_FALSE(mesh->bone_matrices().empty());
    Node3D* body = tree.root()->add_child(std::move(a.root));
    a.player->play("bend");
    for (auto [dist, sends] : {std::pair{10.0f, 8}, {60.0f, 4}, {100.0f, 2}}) {
        body->set_position(Vec3(0, 0, -dist));
        tree.step(1);
        int n = 0;
        for (int f = 0; f < 8; ++f) {
            uint64_t v = mesh->bones_version();
            tree.step(1);
            n += mesh->bones_version() != v;
        }
        EXPECT_EQ(n, sends) << dist << " m";
    }
    EXPECT_EQ(mesh->pose_interval(10.0f), 1);
    mesh->pose_lod_distance = 0.0f;  // off
    EXPECT_EQ(mesh->pose_interval(500.0f), 1);
}
