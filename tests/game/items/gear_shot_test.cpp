// Every gear model laid out in rows on a plain backdrop, as the catalogue makes it, in a real
// window (Xvfb, Mesa's software GL): weapons from their left side (as the inventory's icons show them), muzzles to the left, the rest in a
// three-quarter view. Each item must put its own picture on the screen where it lies. The PNGs
// (gear_long.png, gear_small.png) stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/items/gear.h"
#include "game/world/atmosphere.h"

using namespace eng;
using game::Gear;

namespace {

constexpr int W = 1280, H = 720;
using GearShot = testshot::WindowSuite<W, H>;

struct Laid {
    std::string id;
    Node3D* node;
    Aabb box;  // in the world
};

Aabb world_box(Node3D* n) {
    Aabb box;
    for (const auto& c : n->children())
        if (auto* mi = dynamic_cast<MeshInstance*>(c.get()); mi && mi->mesh)
            box.merge(mi->mesh->aabb().transformed(n->transform() * mi->transform()));
    return box;
}

// Lays the items out in rows no wider than `width`, photographs them with and without the
// items, and checks each item's screen box.
void shoot(Window& window, const std::vector<std::string>& ids, float width, const std::string& png) {
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    auto env = r->world().environment;
    env->background = Environment::Background::Color;
    env->background_color = Color(0.56f, 0.6f, 0.64f, 1.0f);
    env->fog_enabled = false;
    env->ssao_enabled = false;
    env->ambient_color = Color(0.62f, 0.66f, 0.72f, 1.0f);
    env->ambient_energy = 0.9f;
    env->sky_contribution = 0.0f;
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_transform(Transform(game::Atmosphere::SUN_BASIS, Vec3(0)));
    sun->energy = 2.0f;
    auto* shelf = tree.root()->add<Node3D>("Shelf");

    std::vector<Laid> laid;
    const float gap = 0.06f * width / 2.5f;
    float x = 0.0f, y = 0.0f, row_h = 0.0f;
    for (const std::string& id : ids) {
        Node3D* n = shelf->add_child(Gear::make_visual(id));
        bool side_view = Gear::is_weapon(id) && Gear::kind(id) != "grenade";
        Quat rot = side_view ? glm::angleAxis(-PI * 0.5f, Vec3(0, 1, 0))
                             : glm::angleAxis(-0.6f, Vec3(0, 1, 0)) * glm::angleAxis(0.35f, Vec3(1, 0, 0));
        n->set_transform(Transform::from_quat(rot));
        Aabb b = world_box(n);
        Vec3 s = b.size();
        if (x > 0.0f && x + s.x > width) {
            x = 0.0f;
            y -= row_h + gap;
            row_h = 0.0f;
        }
        // Top-left of the item's box at (x, y).
        n->set_position(Vec3(x - b.min.x, y - b.max.y, -b.center().z));
        laid.push_back({id, n, world_box(n)});
        x += s.x + gap;
        row_h = std::max(row_h, s.y);
    }
    Aabb all;
    for (const Laid& l : laid) all.merge(l.box);
    Vec3 c = all.center();
    float view_h = std::max(all.size().y, all.size().x * float(H) / float(W)) * 1.08f;
    auto* cam = tree.root()->add<Camera>("Camera");
    cam->set_orthographic(view_h, 0.1f, 50.0f);
    cam->set_position(Vec3(c.x, c.y, 10.0f));
    cam->make_current();

    Image with = testshot::capture(window, tree, r, png);
    shelf->set_visible(false);
    Image without = testshot::capture(window, tree, r, "empty_" + png);
    EXPECT_EQ(r->gl_errors(), 0);
    ASSERT_EQ(with.width, W);
    ASSERT_EQ(without.width, W);

    for (const Laid& l : laid) {
        SCOPED_TRACE(l.id);
        Vec3 a = cam->project(l.box.min, Vec2(W, H)), b = cam->project(l.box.max, Vec2(W, H));
        int x0 = int(std::min(a.x, b.x)), x1 = int(std::max(a.x, b.x)), y0 = int(std::min(a.y, b.y)),
            y1 = int(std::max(a.y, b.y));
        int n = 0, changed = 0;
        for (int py = std::max(y0, 0); py <= std::min(y1, H - 1); ++py)
            for (int px = std::max(x0, 0); px <= std::min(x1, W - 1); ++px) {
                Color d = with.get(px, py) - without.get(px, py);
                ++n;
                changed += std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) > 0.1f;
            }
        EXPECT_GE(x1 - x0, 20) << "drawn too small to read";
        ASSERT_GT(n, 0);
        EXPECT_GT(float(changed) / float(n), 0.12f) << "little of the item shows in its box";
    }
}

}  // namespace

TEST_F(GearShot, LongGunsLaunchersAndRounds) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    shoot(*window,
          {"rifle_light", "rifle_heavy", "rifle_battle", "rifle_scoped", "mg_light", "sniper_dmr", "sniper_bolt",
           "sniper_heavy", "launcher", "launcher_guided", "ammo_rocket", "ammo_missile"},
          4.6f, "gear_long.png");
}

TEST_F(GearShot, SmallGear) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    shoot(*window,
          {"knife", "pistol", "smg_compact", "smg_stock", "grenade_frag", "grenade_smoke", "grenade_flash",
           "binoculars_60", "ammo_9", "ammo_545", "ammo_762", "ammo_127", "bandage", "medkit_small", "medkit_large",
           "defibrillator", "vest_light"},
          2.2f, "gear_small.png");
}
