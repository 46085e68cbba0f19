// The soldier body and the first-person hands on the generated models: every clip and bone
// the code names exists, every gear grip resolves, the clip chosen for the movement states,
// the one-shot rules, the aim bend, the seat eye, and the hands on each weapon kind's grips.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "game/bots/soldier_npc.h"
#include "game/combat/blood.h"
#include "game/combat/weapons.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "support/world_build.h"
#include "game/core/model_kit.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/avatar.h"
#include "game/player/fp_hands.h"

using namespace eng;
using game::Avatar;
using game::FpHands;
using game::Gear;

namespace {

// Besides the gaits and idles this list holds jump and dead, which have to be held for as long as
// the state lasts and would freeze or end if they played just once. The names must match the
// model's clips letter for letter.
const char* const LOOPING[] = {"idle",          "walk",          "run",           "sit_drive",         "sit_pilot",
                               "jump",          "rifle_idle",    "rifle_aim",     "rifle_walk",        "rifle_run",
                               "pistol_idle",   "pistol_aim",    "pistol_walk",   "launcher_idle",     "launcher_walk",
                               "guided_idle",   "guided_walk",   "crouch_idle",   "crouch_walk",       "rifle_crouch_idle",
                               "rifle_crouch_aim", "rifle_crouch_walk", "pistol_crouch_aim", "prone_idle", "prone_crawl",
                               "rifle_prone_aim", "rifle_prone_crawl", "dead"};
// These play through and hand control back, so a looping flag on one of them would keep the body
// from returning to its stance clip.
const char* const ONE_SHOTS[] = {"rifle_reload", "throw", "knife", "heal", "death"};

// The weapon nodes of the gear library, from the catalogue.
std::vector<std::string> weapon_ids() {
    // Reading the ids from the catalogue means that a weapon added there is checked for its grip,
    // sheet entry and model without any change to this test.
    std::vector<std::string> out;
    for (const auto& id : Gear::ids())
        if (Gear::is_weapon(id)) out.push_back(id);
    return out;
}

// The avatar belongs to the tree, and the fixture keeps a plain pointer to it. It is built by hand
// and switched to third person, so each test starts from the visible body with nothing in its
// hands. The animation player can be null when the model has not loaded, which is why the tests
// that need it assert on it first.
struct AvatarTest : ::testing::Test {
    SceneTree tree;
    Avatar* av = nullptr;

    void SetUp() override {
        Log::set_console(false);
        av = tree.root()->add<Avatar>();
        av->build();
        av->set_first_person(false);
    }
    AnimationPlayer* anim() { return av->anim.get(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) tree.step(1);
    }
};

TEST_F(AvatarTest, EveryClipBoneAndGripTheCodeNamesIsInTheGeneratedModels) {
    ASSERT_NE(anim(), nullptr) << "the soldier model did not load";
    Skeleton* sk = av->skeleton();
    ASSERT_NE(sk, nullptr);
    for (const char* c : LOOPING) {
        EXPECT_TRUE(anim()->has_clip(c)) << c;
        EXPECT_TRUE(anim()->is_looping(c)) << c << " should loop";
    }
    for (const char* c : ONE_SHOTS) {
        // This one must stop the test, because the length check below follows the clip's pointer.
        ASSERT_TRUE(anim()->has_clip(c)) << c;
        EXPECT_FALSE(anim()->is_looping(c)) << c;
        EXPECT_GT(anim()->clip(c)->length, 0.3f) << c;
    }
    // The reload's length matters beyond this check: the one-shot test steps 2.05 s and counts on
    // that being just past the end.
    EXPECT_NEAR(anim()->clip("rifle_reload")->length, 2.0f, 0.01f);
    EXPECT_NEAR(anim()->clip("heal")->length, 3.0f, 0.01f);
    for (const char* b : {"hand.R", "hand.L", "upper_arm.L", "upper_arm.R", "forearm.L", "forearm.R", "spine", "spine.001",
                          "chest", "head", "hips"})
        EXPECT_GE(sk->find_bone(b), 0) << b;
    for (const char* f : {"thumb", "index", "middle", "ring", "pinky"})
        for (const char* seg : {"_1.R", "_2.R", "_1.L", "_2.L"}) EXPECT_GE(sk->find_bone(std::string(f) + seg), 0) << f << seg;
    // Every body region has a bone with a child, so blood finds the limb.
    for (const char* b : {"thigh.L", "shin.R", "upper_arm.R", "forearm.L", "neck"}) {
        int i = sk->find_bone(b);
        ASSERT_GE(i, 0) << b;
        bool child = false;
        // Bones store only their parent, so a child is found by scanning the whole skeleton for
        // one that points back to this bone.
        for (int j = 0; j < sk->bone_count(); ++j) child = child || sk->bone_parent(j) == i;
        EXPECT_TRUE(child) << b;
    }

    // Each weapon of the catalogue: its finger grip clip, its grip in soldier.json, its markers.
    Variant sheet = game::ModelKit::sheet(Avatar::MODEL);
    auto ids = weapon_ids();
    // With an empty catalogue the loop below would check nothing and still pass.
    ASSERT_FALSE(ids.empty());
    for (const auto& id : ids) {
        std::string node = Gear::def(id).node;
        ASSERT_FALSE(node.empty()) << id;
        // The node name is the key that ties the parts together: Rifle_Heavy has to appear in the
        // clip name grip_R_Rifle_Heavy, in the sheet's item_grips and in the gear models.
        EXPECT_TRUE(anim()->has_clip("grip_R_" + node)) << node;
        EXPECT_TRUE(sheet.get("item_grips").has(node)) << node;
        auto gear = Gear::make_visual_node(node);
        EXPECT_NE(gear, nullptr) << node;
    }
    // The finger clips move fingers only.
    for (const auto& t : anim()->clip("grip_R_Rifle_Heavy")->tracks)
        EXPECT_TRUE(t.target.ends_with("_1.R") || t.target.ends_with("_2.R")) << t.target;

    // The arms: every bone and clip its sheet and the code name.
    Variant fp = game::ModelKit::sheet(FpHands::MODEL);
    auto arms = game::ModelKit::load_model(FpHands::MODEL);
    ASSERT_NE(arms, nullptr);
    auto* ask = arms->find_child_of_type<Skeleton>();
    auto* aan = arms->find_child_of_type<AnimationPlayer>();
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(aan, nullptr);
    for (const char* side : {"L", "R"}) {
        // The chain's bone names come from the sheet and not from this test, so a name changed in
        // the sheet but not in the model is caught here.
        for (const char* k : {"root_bone", "middle_bone", "end_bone"})
            EXPECT_GE(ask->find_bone(fp.get("ik").get(side).get(k).as_string()), 0) << side << k;
        EXPECT_GE(ask->find_bone(std::string("forearm.") + side), 0);
        EXPECT_GE(ask->find_bone(std::string("hand.") + side), 0);
    }
    for (const char* c : {"trigger_R", "trigger_pistol_R", "grip_R", "fist_R", "grenade_R", "support_L", "mag_L", "pistol_L",
                          "tube_top_L", "tube_top_guided_L", "open_L"})
        EXPECT_TRUE(aan->has_clip(c)) << c;
    // These grips are looked up by name, and the rotation is the entry checked for, so a grip
    // holding only a position fails too.
    for (const char* g : {"hand_grip_R", "hand_grip_R_pistol", "hand_grip_R_knife", "hand_grip_R_grenade"})
        EXPECT_TRUE(fp.get(g).has("quaternion")) << g;
    for (const char* g : {"support_L", "mag_L", "pistol_L", "tube_top_L", "tube_top_guided_L"})
        EXPECT_TRUE(fp.get("hand_grip_L").has(g)) << g;
}

TEST_F(AvatarTest, TheSeatPosePutsTheEyeWhereTheSheetSays) {
    ASSERT_NE(anim(), nullptr);
    Skeleton* sk = av->skeleton();
    for (const char* pose : {"sit_drive", "sit_pilot"}) {
        // A blend time of 0 and one short advance put the skeleton wholly in the new pose. With a
        // blend, the head would still be partly where the previous clip left it.
        anim()->play(pose, 0.0f);
        anim()->advance(0.01f);
        int head = sk->find_bone("head");
        // The eye in the head bone's frame, as the generator placed it.
        Vec3 eye = sk->bone_world_pose(head).xform(Vec3(0.0f, 0.11f, 0.1f));  // the avatar stands at the origin
        // A distance is never negative, so this is simply an upper limit of 2 cm between the posed
        // eye and the one the avatar reports for a seat.
        EXPECT_NEAR(glm::distance(eye, av->eye_sit()), 0.0f, 0.02f) << pose;
    }
    anim()->play("idle", 0.0f);
    anim()->advance(0.01f);
    // The same offset in the head bone's frame is used as in the seat, so one eye point must serve
    // both poses.
    float stand_eye = sk->bone_world_pose(sk->find_bone("head")).xform(Vec3(0.0f, 0.11f, 0.1f)).y;
    EXPECT_NEAR(stand_eye, 1.66f, 0.03f);
}

TEST_F(AvatarTest, TheClipFollowsStanceGearAndSpeed) {
    ASSERT_NE(anim(), nullptr);
    // One row is a state and the clip it must lead to. The playing speed is the ground speed over
    // the clip's own pace: 1.4 m/s for a walk, 5 for a run, 1.3 crouched and 0.5 crawling. A
    // crouched 0.65 m/s thus plays at half speed.
    struct Case {
        std::string gear;
        bool aiming;
        int stance;
        float hv;
        bool floor;
        std::string clip;
        float speed;  // < 0: not checked
    };
    // Gear without a clip of its own falls back: a running pistol uses the plain run, and a
    // launcher has no run at all, so at 5 m/s its walk plays at 5 / 1.4 * 0.6, about 2.14. Off the
    // floor, jump wins over stance and gear. The speed that counts as moving differs too: 0.2
    // crouched and 0.1 prone are still idle.
    const Case cases[] = {
        {"", false, 0, 0.0f, true, "idle", 1.0f},
        {"", false, 0, 0.3f, true, "walk", 0.3f / 1.4f},
        {"", false, 0, 3.6f, true, "run", 3.6f / 5.0f},
        {"rifle_heavy", false, 0, 0.0f, true, "rifle_idle", 1.0f},
        {"rifle_heavy", true, 0, 0.0f, true, "rifle_aim", 1.0f},
        {"rifle_heavy", false, 0, 2.0f, true, "rifle_walk", 2.0f / 1.4f},
        {"rifle_heavy", false, 0, 5.0f, true, "rifle_run", 1.0f},
        {"pistol", true, 0, 0.0f, true, "pistol_aim", 1.0f},
        {"pistol", false, 0, 5.0f, true, "run", 1.0f},
        {"launcher", false, 0, 0.0f, true, "launcher_idle", 1.0f},
        {"launcher", false, 0, 5.0f, true, "launcher_walk", 5.0f / 1.4f * 0.6f},
        {"launcher_guided", false, 0, 1.0f, true, "guided_walk", 1.0f / 1.4f},
        {"knife", false, 0, 2.0f, true, "walk", -1.0f},
        {"grenade_frag", false, 0, 0.0f, true, "idle", -1.0f},
        {"rifle_heavy", false, 1, 0.2f, true, "rifle_crouch_idle", 1.0f},
        {"rifle_heavy", true, 1, 0.0f, true, "rifle_crouch_aim", 1.0f},
        {"rifle_heavy", false, 1, 0.65f, true, "rifle_crouch_walk", 0.5f},
        {"pistol", true, 1, 0.0f, true, "pistol_crouch_aim", 1.0f},
        {"", false, 1, 1.3f, true, "crouch_walk", 1.0f},
        {"rifle_heavy", false, 2, 0.0f, true, "rifle_prone_aim", 1.0f},
        {"rifle_heavy", false, 2, 0.25f, true, "rifle_prone_crawl", 0.5f},
        {"", false, 2, 0.1f, true, "prone_idle", 1.0f},
        {"", false, 2, 0.5f, true, "prone_crawl", 1.0f},
        {"rifle_heavy", false, 2, 0.0f, false, "jump", 1.0f},
        {"", false, 1, 0.0f, false, "jump", 1.0f},
    };
    for (const Case& c : cases) {
        // The gear and stance are set first because walking reads them when it picks the clip. One
        // avatar goes through all the rows, so each choice must also hold whatever clip came
        // before it.
        av->hold(c.gear, c.aiming);
        av->stance = c.stance;
        av->walking(Vec3(0.0f), 0.0f, c.hv, c.floor);
        EXPECT_EQ(av->current(), c.clip) << c.gear << " stance " << c.stance << " at " << c.hv;
        // The avatar's own record and the player's clip are compared separately, since the two
        // could drift apart if a choice were noted but never played.
        EXPECT_EQ(anim()->current(), c.clip);
        if (c.speed >= 0.0f) {
            EXPECT_NEAR(av->speed(), c.speed, 1e-4f) << c.clip;
        }
    }
}

TEST_F(AvatarTest, OneShotsHoldTheLoopingChoiceUntilTheyEndAndLyingBlocksThem) {
    ASSERT_NE(anim(), nullptr);
    av->hold("rifle_heavy", false);
    av->walking(Vec3(0.0f), 0.0f, 0.0f, true);
    ASSERT_EQ(av->current(), "rifle_idle");
    // The act is a general name, and the avatar turns it into the clip: reload becomes
    // rifle_reload.
    av->act("reload");
    EXPECT_EQ(av->once(), "rifle_reload");
    av->walking(Vec3(0.0f), 0.0f, 2.0f, true);
    EXPECT_EQ(av->current(), "rifle_reload") << "walking changes nothing while a one-shot runs";
    // The moving speed of 2 m/s must not leak into the running one-shot, or the reload would play
    // faster while walking.
    EXPECT_FLOAT_EQ(av->speed(), 1.0f);
    // The clip lasts 2 s, so this step ends it. The looping clip returns only with the next
    // walking call.
    av->advance(2.05);
    EXPECT_EQ(av->once(), "");
    av->walking(Vec3(0.0f), 0.0f, 0.0f, true);
    EXPECT_EQ(av->current(), "rifle_idle");
    EXPECT_EQ(anim()->current(), "rifle_idle") << "the same clip starts afresh after the one-shot";

    av->act("throw");
    av->lie(true);
    EXPECT_EQ(av->once(), "") << "lying ends the one-shot";
    // The body goes down with the one-shot clip death, but once stays empty: lying is a state of
    // its own and does not end when the clip does.
    EXPECT_EQ(anim()->current(), "death");
    av->act("knife");
    EXPECT_EQ(av->once(), "") << "no one-shot while lying";
    av->lie(true);
    EXPECT_EQ(anim()->current(), "death") << "a second lie does nothing";
    // Nothing may change here: the body still lies, and the model has no such clip either.
    av->act("missing_clip");
    av->lie(false);
    // Getting up starts the plain idle even though the rifle is still held. The gear's own clip
    // comes when walking is called again.
    EXPECT_EQ(anim()->current(), "idle");
}

TEST_F(AvatarTest, HoldingTheSameGearKeepsItsModelAndTheGripFallsBackByKind) {
    av->hold("rifle_heavy", false);
    Node3D* gun = av->held_model();
    ASSERT_NE(gun, nullptr);
    int meshes = av->mesh_count();
    av->hold("rifle_heavy", true);
    // The same pointer means the model was not rebuilt when only the aim changed. The mesh count
    // below would show a second copy added beside it.
    EXPECT_EQ(av->held_model(), gun);
    EXPECT_TRUE(av->aiming());
    EXPECT_EQ(av->mesh_count(), meshes);
    av->hold("", false);
    EXPECT_EQ(av->held_model(), nullptr);
    // Shadows only in first person, the held gear with the body.
    av->hold("pistol", false);
    // The switch comes after the gear was taken, so it has to reach the held model's meshes as
    // well as the body's.
    av->set_first_person(true);
    ASSERT_NE(av->held_model(), nullptr);
    auto* mi = av->held_model()->find_child_of_type<MeshInstance>();
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(mi->cast_shadow, MeshInstance::Shadow::Only);
    av->set_first_person(false);
    // The gear was not changed in between, so the pointer still refers to the same mesh, now drawn
    // again.
    EXPECT_EQ(mi->cast_shadow, MeshInstance::Shadow::On);
}

TEST_F(AvatarTest, TheSpineBendsByTheAimPitchWithinItsLimits) {
    ASSERT_NE(anim(), nullptr);
    Skeleton* sk = av->skeleton();
    int spine = sk->find_bone("spine");
    int chest = sk->find_bone("chest");
    ASSERT_GE(spine, 0);
    av->hold("", false);
    av->walking(Vec3(0.0f), -PI, 0.0f, true);  // facing +Z
    // Repeating the call gives the body time to finish turning to the new heading. A turn still
    // under way would add to the angles measured below.
    for (int i = 0; i < 30; ++i) av->walking(Vec3(0.0f), -PI, 0.0f, true);
    // Seeking to 0 and applying again poses the skeleton at the same moment of the clip each time,
    // so two results differ only by the pitch that was set. The returned vector is the chest's up
    // axis.
    auto chest_up = [&](float pitch, int stance) {
        av->aim_pitch = pitch;
        av->stance = stance;
        anim()->seek(0.0f);
        anim()->apply();
        return sk->bone_global_pose(chest).basis[1];
    };
    struct Case {
        float pitch;
        int stance;
        float bend;  // expected total bend of the chest (rad)
    };
    // Standing and crouching clamp at 1.2 rad; prone at +0.14 / -0.035 by default.
    const Case cases[] = {{0.5f, 0, 0.5f}, {1.6f, 0, 1.2f}, {-1.6f, 1, -1.2f}, {0.5f, 2, 0.14f}, {-0.5f, 2, -0.035f}};
    for (const Case& c : cases) {
        // The base is taken in the same stance, so that any lean of the pose itself cancels out
        // and only the bend is left.
        Vec3 base = chest_up(0.0f, c.stance);
        Vec3 bent = chest_up(c.pitch, c.stance);
        // The arc tangent of the cross and dot products gives an angle with a sign, which acos
        // would lose. The sign is needed to tell a look up from a look down: a pitch of 1.6 stops
        // at 1.2 and comes out here as about -1.2.
        float ang = std::atan2(glm::dot(glm::cross(base, bent), Vec3(1, 0, 0)), glm::dot(base, bent));
        // Positive pitch leans the chest back (its up axis toward -Z): a negative turn about +X.
        EXPECT_NEAR(-ang, c.bend, 0.02f) << c.pitch << " stance " << c.stance;
    }
}

TEST_F(AvatarTest, TheLeftHandHoldsEachLongGunAtItsForeGrip) {
    ASSERT_NE(anim(), nullptr);
    Skeleton* sk = av->skeleton();
    int hand_l = sk->find_bone("hand.L");
    Variant sheet = game::ModelKit::sheet(Avatar::MODEL);
    Vec3 palm(0.0f);
    const auto& p = sheet.get("support_grip").get("point_in_hand").as_array();
    // The sheet gives the spot in the palm relative to the hand bone. Comparing the bone's origin,
    // which is at the wrist, would be off by the length of that offset.
    palm = Vec3(float(p[0].as_float()), float(p[1].as_float()), float(p[2].as_float()));
    for (const char* id : {"rifle_heavy", "smg_compact", "mg_light", "sniper_heavy", "launcher", "launcher_guided"}) {
        for (bool aim : {false, true}) {
            av->hold(id, aim);
            av->walking(Vec3(0.0f), 0.0f, 0.0f, true);
            frames(20);
            // The pose is brought up to date before anything is read, so that the gun's transform
            // and the hand bone belong to the same moment.
            av->refresh_pose();
            Transform gun = av->held_model()->global_transform();
            // The last argument is the marker's fallback position, used for a gear whose model has
            // none.
            Vec3 want = gun.xform(Gear::marker(id, "Grip_L", Vec3(0.0f, 0.04f, 0.3f)).origin);
            Vec3 got = sk->bone_world_pose(hand_l).xform(palm);
            EXPECT_LT(glm::distance(want, got), 0.03f) << id << (aim ? " aimed" : "");
        }
    }
}

// ---- first-person hands ----

struct HandsTest : ::testing::Test {
    // The hands are driven by hand here: a test places a weapon, calls update through run, and
    // reads back poses, targets and bones. The camera transform passed in is the identity, so
    // camera space and world space are the same and positions can be compared directly. A reload
    // below 0 means none is running; from 0 to 1 it is the progress.
    SceneTree tree;
    FpHands* hands = nullptr;
    Node3D* holder = nullptr;

    void SetUp() override {
        Log::set_console(false);
        hands = tree.root()->add<FpHands>();
        hands->build();
        holder = tree.root()->add<Node3D>("Weapon");
    }
    // The weapon model of a gear placed as the hand weapon places it, the camera at the origin.
    Node3D* weapon(const std::string& id, bool aiming) {
        // The previous weapon is freed here, so a pointer returned by an earlier call must not be
        // used after the next one.
        holder->free_children();
        auto m = Gear::make_visual(id);
        Node3D* w = holder->add_child(std::move(m));
        w->set_global_transform(game::Arms::view_pose(id, aiming, -1.0f));
        return w;
    }
    void run(Node3D* w, const std::string& id, bool aiming, float reload = -1.0f, int n = 1) {
        for (int i = 0; i < n; ++i) hands->update(Transform(), w, id, aiming, reload);
    }
    Transform bone(const char* name) const {
        Skeleton* sk = hands->skel.get();
        return sk->bone_world_pose(sk->find_bone(name));
    }
    Vec3 palm(const char* grip) const {
        const auto& a = hands->sheet.get("hand_grip_L").get(grip).get("point_in_hand").as_array();
        return Vec3(float(a[0].as_float()), float(a[1].as_float()), float(a[2].as_float()));
    }
};

TEST_F(HandsTest, BothHandsLandOnTheGripsOfEveryWeaponKind) {
    ASSERT_TRUE(hands->ready());
    // The left hand's grip depends on both the weapon and the aim: the heavy rifle is held at the
    // fore-grip when aimed but at the magazine from the hip. The knife and the grenade leave that
    // hand open.
    struct Case {
        const char* id;
        bool aiming;
        const char* left;
    };
    const Case cases[] = {
        {"rifle_heavy", true, "support_L"},  {"rifle_heavy", false, "mag_L"},    {"smg_stock", true, "support_L"},
        {"smg_compact", false, "pistol_L"},  {"mg_light", true, "support_L"},    {"sniper_dmr", true, "support_L"},
        {"pistol", true, "pistol_L"},        {"pistol", false, "pistol_L"},      {"launcher", false, "tube_top_L"},
        {"launcher_guided", false, "tube_top_guided_L"}, {"knife", false, "open_L"}, {"grenade_frag", false, "open_L"},
    };
    for (const Case& c : cases) {
        Node3D* w = weapon(c.id, c.aiming);
        run(w, c.id, c.aiming);
        // Index 0 is the left hand and index 1 the right, for pose and target alike.
        EXPECT_EQ(hands->pose(0), c.left) << c.id;
        // The right hand is where its grip puts the weapon, turned as the grip says.
        Transform r = bone("hand.R"), rt = hands->target(1);
        EXPECT_LT(glm::distance(r.origin, rt.origin), 0.01f) << c.id;
        // The bones may carry a scale, which orthonormalizing removes, so this compares direction
        // alone.
        EXPECT_LT(glm::length(r.orthonormalized().basis[1] - rt.orthonormalized().basis[1]), 1e-3f) << c.id;
        Transform l = bone("hand.L");
        if (std::string(c.left) == "support_L") {
            // The palm on the fore-grip marker, within a centimetre.
            Vec3 g = w->global_transform().xform(Gear::marker(c.id, "Grip_L", Vec3(0.0f, 0.04f, 0.3f)).origin);
            // The comparison is made at the palm and not at the hand bone's origin: a hand turned
            // about its palm still holds the marker, though its wrist has moved.
            EXPECT_LT(glm::distance(l.xform(palm("support_L")), g), 0.01f) << c.id;
        } else if (std::string(c.left) != "open_L") {
            // An open hand holds nothing, so for it only the chosen pose is checked.
            EXPECT_LT(glm::distance(l.origin, hands->target(0).origin), 0.01f) << c.id;
        }
    }
}

// The wait is counted in update calls. The hands stay hidden for the first four, and after a
// weapon reset for eight.
TEST_F(HandsTest, TheHandsShowOnTheFifthFrameAndTheNinthAfterANewWeapon) {
    ASSERT_TRUE(hands->ready());
    Node3D* w = weapon("rifle_heavy", false);
    for (int i = 1; i <= 5; ++i) {
        run(w, "rifle_heavy", false);
        EXPECT_EQ(hands->visible(), i >= 5) << i;
    }
    hands->reset_weapon();
    for (int i = 1; i <= 9; ++i) {
        run(w, "rifle_heavy", false);
        EXPECT_EQ(hands->visible(), i >= 9) << i;
    }
    // The wait applies to showing only. An empty id or a missing weapon has to hide the hands in
    // the same update, or they would hold nothing in plain view.
    run(w, "", false);
    EXPECT_FALSE(hands->visible()) << "empty hands hide at once";
    run(nullptr, "rifle_heavy", false);
    EXPECT_FALSE(hands->visible());
}

TEST_F(HandsTest, TheReloadCarriesTheMagazineToThePouchAndBack) {
    ASSERT_TRUE(hands->ready());
    Node3D* w = weapon("rifle_heavy", false);
    Node3D* mag = dynamic_cast<Node3D*>(w->find_child("Mag", false));
    ASSERT_NE(mag, nullptr);
    // The magazine's own transform is relative to the weapon, so it can be compared later however
    // the weapon is held.
    Transform rest = mag->transform();
    // Six updates go past the five that the hands need before they show.
    run(w, "rifle_heavy", false, -1.0f, 6);
    Transform home = hands->target(0);
    // The carrying begins at 0.15 of the reload and is over by 0.75. Both ends are tested exactly,
    // as that is where a wrong comparison would show.
    struct Case {
        float r;
        bool carried;
    };
    for (Case c : {Case{0.1f, false}, Case{0.15f, true}, Case{0.3f, true}, Case{0.45f, true}, Case{0.75f, false},
                   Case{1.0f, false}}) {
        run(w, "rifle_heavy", false, c.r);
        EXPECT_EQ(hands->carrying_mag(), c.carried) << c.r;
        EXPECT_EQ(hands->pose(0), "mag_L");
        if (!c.carried) {
            EXPECT_LT(glm::distance(mag->transform().origin, rest.origin), 1e-5f) << c.r;
        }
    }
    run(w, "rifle_heavy", false, 0.3f);
    // This is measured in world space against the place where the magazine would sit in the
    // weapon. Over 10 cm away means that it really went along with the hand.
    EXPECT_GT(glm::distance(mag->global_transform().origin, w->global_transform().xform(rest.origin)), 0.1f);
    // At 0.15 exactly the hand is on the magazine, at 0.45 exactly at the pouch (each phase
    // starts where the last ended).
    Vec3 m = Gear::marker("rifle_heavy", "Mag", Vec3(0.0f, 0.04f, 0.14f)).origin;
    // The grip describes the weapon as seen from the hand, so its inverse gives the hand as seen
    // from the weapon, and the weapon's transform brings that into the world.
    Transform at_mag = w->global_transform() * FpHands::marker_grip(hands->sheet.get("hand_grip_L").get("mag_L"), m).affine_inverse();
    run(w, "rifle_heavy", false, 0.15f);
    EXPECT_LT(glm::distance(hands->target(0).origin, at_mag.origin), 1e-4f);
    run(w, "rifle_heavy", false, 0.45f);
    // The pouch is a fixed point relative to the camera, which can be compared as it stands
    // because the camera is the identity.
    EXPECT_LT(glm::distance(hands->target(0).origin, FpHands::POUCH), 1e-4f);
    run(w, "rifle_heavy", false, 1.0f);
    // This asks for the grip used without a reload, so the end of the movement has to join it
    // without a jump.
    Transform table = hands->left_choice(w->global_transform(), Transform(), "rifle", "rifle_heavy", false).target;
    EXPECT_LT(glm::distance(hands->target(0).origin, table.origin), 1e-4f) << "back on its grip at the end";
    EXPECT_GT(glm::distance(home.origin, at_mag.origin), 0.0f);
    // A launcher keeps its tube grip while reloading.
    Node3D* l = weapon("launcher", false);
    // At 0.3 a rifle would have the left hand on the way to the pouch, so this is the moment when
    // a wrongly shared path would show.
    run(l, "launcher", false, 0.3f);
    EXPECT_EQ(hands->pose(0), "tube_top_L");
}

TEST(FpHandsMath, TheWristLimitTurnsAboutThePalmOnlyPastThirtyDegrees) {
    const Vec3 shoulder(0.0f, 0.0f, 0.0f), palm(0.0f, 0.08f, 0.0f);
    auto hand_at = [](float deg) {
        // The hand 0.5 m ahead along +Y of the shoulder, its axis turned by deg about Z.
        Transform t;
        t.basis = glm::mat3_cast(glm::angleAxis(glm::radians(deg), Vec3(0, 0, 1)));
        t.origin = Vec3(0.0f, 0.5f, 0.0f);
        return t;
    };
    // Exactly 30 degrees is still allowed and must come back unchanged.
    Transform exact = hand_at(30.0f);
    Transform same = FpHands::relax(exact, shoulder, palm);
    EXPECT_LT(glm::length(same.origin - exact.origin), 1e-6f);
    Transform bent = hand_at(45.0f);
    Transform fixed = FpHands::relax(bent, shoulder, palm);
    // The hand turns about the palm, so the wrist moves while the point that holds the grip stays.
    EXPECT_LT(glm::distance(fixed.xform(palm), bent.xform(palm)), 1e-5f) << "the palm point stays";
    float turned = std::acos(std::clamp(glm::dot(glm::normalize(fixed.basis[1]), glm::normalize(bent.basis[1])), -1.0f, 1.0f));
    // Of the 45 degrees, 30 are allowed, so the hand is turned back by the 15 that exceed them.
    EXPECT_NEAR(glm::degrees(turned), 15.0f, 0.05f);
}

}  // namespace

// ---- the idle soldier figure ----

namespace {

TEST(SoldierFigure, StandsBeforeThePlayerBleedsWhereShotAndWearsHisSide) {
    Log::set_console(false);
    SceneTree tree;
    // The settings are installed before the scene is made, so that the figure finds its side when
    // its stage runs.
    game::Settings* st = game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/figure_settings"));
    st->volatile_ = true;
    st->side = 0;
    // The figure is built where a scene asks for a target; this test is one.
    game::MainScene::Hooks h;
    h.stages = [](std::vector<game::WorldStage>& t) {
        const std::set<std::string> keep = {"ground", "player", "rig", "vitals", "bullets", "arms", "avatar"};
        std::erase_if(t, [&](const game::WorldStage& s) { return keep.count(s.key) == 0; });
        // The figure's stage goes in last, after those that build the ground and the player,
        // because it is placed relative to where the player stands and looks.
        t.push_back(game::WorldStage::now("figure", nullptr, 0.866, game::SoldierNpc::build_stage));
    };
    h.quit = [](int) {};
    auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), h);
    for (int i = 0; i < 2000 && !main->ready(); ++i) tree.step(1);
    ASSERT_TRUE(main->ready());
    for (int i = 0; i < 5; ++i) tree.step(1);
    auto* npc = dynamic_cast<game::SoldierNpc*>(main->find_child("SoldierNpc", false));
    ASSERT_NE(npc, nullptr);
    game::Player* p = main->world().player.get();
    ASSERT_NE(p, nullptr);
    Vec3 ahead = p->global_position() + 3.0f * game::Player::forward_of(p->yaw);
    EXPECT_LT(glm::distance(npc->global_position(), ahead), 0.05f) << "3 m before the player";
    EXPECT_EQ(npc->collision_layer(), 1u);
    EXPECT_EQ(npc->side_worn(), 0);

    // A shot in the chest: blood on the body where it struck, and nobody is hurt.
    float hp = game::Vitals::current(main) ? game::Vitals::current(main)->hp : 100.0f;
    Vec3 chest = npc->global_position() + Vec3(0.0f, 1.3f, 0.0f);
    Vec3 from = p->global_position() + Vec3(0.0f, 1.3f, 0.0f) + Vec3(0.4f, 0.0f, 0.0f);
    // The line starts 0.4 m to the side of the player at chest height and runs at a slant to the
    // figure. The direction is normalised, as the raw difference is about 3 m long.
    game::Weapons::bullet(main, from, glm::normalize(chest - from), 30.0f, {p->instance_id()}, false);
    tree.step(1);
    EXPECT_EQ(game::Blood::count(npc), 1);
    if (auto* v = game::Vitals::current(main)) {
        // The shot is fired right beside the player, so his health is compared with the value from
        // before it.
        EXPECT_FLOAT_EQ(v->hp, hp);
    }

    // The player's side changes in the settings: the sleeves follow.
    st->side = 1;
    // One tick is enough, and nothing else is called: the figure itself has to notice the changed
    // setting.
    tree.step(1);
    EXPECT_EQ(npc->side_worn(), 1);
}

}  // namespace

// In play no figure stands before the player; the gear poses' scene has its target.
TEST(SoldierFigure, OnlyTheGearPosesSceneBuildsIt) {
    Log::set_console(false);
    // Each pass has its own tree, since the switch takes effect while the scene is built.
    for (bool poses : {false, true}) {
        SceneTree tree;
        std::vector<std::string> args = {"--mode=real"};
        if (poses) args.push_back("--gear_poses");
        auto* main = testworld::build(tree, {"ground", "player", "rig", "vitals", "bullets", "arms", "avatar"}, args);
        ASSERT_TRUE(main->ready());
        tree.step(2);
        // Comparing with the flag checks both directions at once: no figure in play, and one when
        // the poses are asked for.
        EXPECT_EQ(main->find_child("SoldierNpc", false) != nullptr, poses) << (poses ? "--gear_poses" : "play");
    }
}
