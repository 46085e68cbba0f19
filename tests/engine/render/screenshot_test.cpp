// The renderer in a real window (Xvfb, Mesa's software GL): the fixed scene is drawn and its
// picture judged by robust measures, never by exact bytes. The PNGs stay in the build tree.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/viewport.h"
#include "engine/render/window.h"
#include "test_scene.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;

namespace {

constexpr int W = 640, H = 360;

struct Shot : testshot::WindowSuite<W, H> {
    SceneTree tree;
    Renderer* r = nullptr;

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
        ASSERT_FALSE(r->headless());
    }
    void TearDown() override {
        if (r) {
            EXPECT_EQ(r->gl_errors(), 0);
        }
    }
    // A black background with no fog, glow or ambient occlusion to tint what is drawn.
    Environment& on_black() {
        auto& env = *r->world().environment;
        env.background = Environment::Background::Color;
        env.background_color = Color(0, 0, 0, 1);
        env.fog_enabled = env.glow_enabled = env.ssao_enabled = false;
        return env;
    }
    // Upright unshaded cards on black, one kind taking its instance's colour, one white.
    std::pair<MaterialPtr, MaterialPtr> card_materials() {
        r->set_shader_source("test_cards", "void fragment(inout Surface s) { s.albedo = s.custom.rgb; }\n");
        on_black();
        auto tinted = Material::shader("test_cards");
        auto white = Material::standard(Color(1.0f));
        for (auto* m : {&tinted, &white}) {
            (*m)->unshaded = true;
            (*m)->billboard = Material::Billboard::Upright;
        }
        return {tinted, white};
    }
    // A few frames, then the picture as shown (overlays included).
    Image frames(int n, const std::string& png) {
        Image img;
        for (int i = 0; i < n; ++i) {
            window->poll_events();
            tree.step(1);
            r->draw_frame();
            if (i == n - 1) {
                bool ok = false;
                r->request_screenshot(shot_path(png), [&](bool v) { ok = v; });
                window->present();
                EXPECT_TRUE(ok);
                img = Image::load_png(shot_path(png));
            } else {
                window->present();
            }
        }
        return img;
    }
    Color at(const Image& img, const Camera* cam, const Vec3& world, int half = 2) {
        Vec3 p = cam->project(world, Vec2(float(img.width), float(img.height)));
        EXPECT_GT(p.z, 0.0f);
        return img.mean(int(p.x) - half, int(p.y) - half, 2 * half + 1, 2 * half + 1);
    }
};

}  // namespace

TEST_F(Shot, FixedSceneLooksLikeALitScene) {
    auto s = testscene::build(tree, *r);
    tree.step(60);  // a second for the particles to spread
    Image img = frames(3, "render_scene.png");
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);

    // The box's shadow on the ground is darker than open ground beside it.
    Vec3 d = s.sun->direction();
    Vec3 shadow = Vec3(0, 3, 0) + d * (3.0f / -d.y);
    Vec3 lit = shadow + Vec3(4.5f, 0, 0);
    float ls = luma(at(img, s.camera, shadow)), ll = luma(at(img, s.camera, lit));
    EXPECT_LT(ls, ll * 0.75f) << "shadow " << ls << " lit " << ll;

    // Far ground takes the (bluish) fog colour; near ground stays sandy.
    Color far = at(img, s.camera, Vec3(0, 0, -1200));
    Color near = at(img, s.camera, Vec3(3.5f, 0, 12));
    EXPECT_GT(far.z, far.x) << "far ground not fogged";
    EXPECT_GT(near.x, near.z) << "near ground not sand";

    // The instanced grid is there, green.
    Color cube = at(img, s.camera, s.grid_origin + Vec3(4.5f * 0.9f, 0.25f, 9 * 0.9f), 1);
    EXPECT_GT(cube.y, cube.x + 0.1f);
    EXPECT_GT(cube.y, cube.z + 0.1f);

    // The decal stains the ground red.
    Color splat = at(img, s.camera, s.decal_pos);
    EXPECT_GT(splat.x, splat.y + 0.15f);

    // The additive burst glows orange over the ground.
    Color burst = at(img, s.camera, s.burst_pos);
    Color beside = at(img, s.camera, s.burst_pos + Vec3(3.0f, -1.5f, 0.0f));
    EXPECT_GT(burst.x, 0.8f);
    EXPECT_GT(luma(burst), luma(beside) + 0.2f);

    // The overlay band darkens the top rows; the sky shows below it.
    EXPECT_LT(luma(img.mean(0, 0, W, H * 4 / 100)), 0.1f);
    EXPECT_GT(luma(img.mean(0, H * 8 / 100, W, 10)), 0.3f);

    // The smoke is lit grey, neither black nor coloured.
    Color smoke = at(img, s.camera, s.smoke_pos);
    EXPECT_GT(luma(smoke), 0.25f);
    EXPECT_LT(std::max({smoke.x, smoke.y, smoke.z}) - std::min({smoke.x, smoke.y, smoke.z}), 0.2f);

    EXPECT_EQ(r->stats().draw_calls, 7);
    EXPECT_GE(r->stats().shadow_draw_calls, 3);
}

// A decal's new picture shows even when its texture object takes the freed one's address: the
// atlas knows textures by id, not by address.
TEST_F(Shot, DecalAtlasKnowsANewTextureAtAnOldAddress) {
    auto s = testscene::build(tree, *r);
    alignas(Texture) static unsigned char slot[sizeof(Texture)];
    auto in_slot = [](Color c) {
        Image img(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) img.set(x, y, c);
        return TexturePtr(new (slot) Texture(std::move(img)), [](Texture* t) { t->~Texture(); });
    };
    s.decal->texture = in_slot(Color(0.8f, 0.05f, 0.05f, 1.0f));
    Color red = at(frames(2, "decal_atlas_red.png"), s.camera, s.decal_pos);
    EXPECT_GT(red.x, red.z + 0.15f);
    s.decal->texture.reset();
    s.decal->texture = in_slot(Color(0.05f, 0.1f, 0.8f, 1.0f));  // the same address, a new texture
    Color blue = at(frames(2, "decal_atlas_blue.png"), s.camera, s.decal_pos);
    EXPECT_GT(blue.z, blue.x + 0.15f) << "the old picture shows";
}

TEST_F(Shot, RenderScaleUpscalersKeepTheWindowSize) {
    auto s = testscene::build(tree, *r);
    for (auto up : {Renderer::Upscaler::Bilinear, Renderer::Upscaler::EdgeAdaptive}) {
        r->set_render_scale(0.5f);
        r->set_upscaler(up);
        std::string name = up == Renderer::Upscaler::Bilinear ? "render_scale_bilinear.png" : "render_scale_edge.png";
        Image img = frames(2, name);
        ASSERT_EQ(img.width, W);
        ASSERT_EQ(img.height, H);
        Color cube = at(img, s.camera, s.grid_origin + Vec3(4.5f * 0.9f, 0.25f, 9 * 0.9f), 1);
        EXPECT_GT(cube.y, cube.x + 0.08f) << name;
        EXPECT_GT(luma(img.mean(0, H / 2, W, H / 2)), 0.2f) << name;
    }
}

// An off-screen view with a world of its own and a clear background, as impostor bakes use.
TEST_F(Shot, ViewportPictureWithTransparentBackground) {
    auto* vp = tree.root()->add<Viewport>("Bake", 64, 64, true);
    auto env = std::make_shared<Environment>();
    env->background = Environment::Background::Clear;
    env->tonemap = Environment::ToneMap::Linear;
    env->exposure = 1.0f;
    env->fog_enabled = env->ssao_enabled = env->glow_enabled = env->adjustments_enabled = false;
    env->sky_contribution = 0.0f;
    env->ambient_color = Color(1.0f);
    env->ambient_energy = 1.0f;
    vp->environment = env;
    auto red = Material::standard(Color(0.9f, 0.1f, 0.1f, 1.0f));
    vp->add<MeshInstance>("Box", Mesh::box(Vec3(1.0f), red));
    auto* cam = vp->add<Camera>("Cam");
    cam->set_orthographic(2.0f, 1.0f, 200.0f);
    cam->set_position(Vec3(0, 0, 10));
    frames(1, "viewport_frame.png");
    Image img = vp->read_image();
    ASSERT_EQ(img.width, 64);
    Color mid = img.mean(28, 28, 8, 8), corner = img.mean(0, 0, 6, 6);
    EXPECT_GT(mid.x, 0.6f);
    EXPECT_LT(mid.y, 0.3f);
    EXPECT_GT(mid.w, 0.99f);
    EXPECT_LT(corner.w, 0.01f);
    img.save_png(shot_path("viewport.png"));
}

// A custom shader from a file-like text with a named parameter and a global parameter.
TEST_F(Shot, CustomMaterialWithGlobalParameter) {
    r->set_shader_source("test_tint",
                         "uniform vec4 g_test_tint;\nuniform float gain;\n"
                         "void fragment(inout Surface s) { s.albedo = srgb_to_linear(g_test_tint.rgb) * gain; }\n");
    r->set_global("g_test_tint", Vec4(0.1f, 0.2f, 0.9f, 1.0f));
    r->world().environment->background = Environment::Background::Color;
    auto m = Material::shader("test_tint");
    m->set_param("gain", 1.0f);
    m->unshaded = true;
    tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(2.0f), m));
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 5));
    cam->make_current();
    r->world().environment->fog_enabled = false;
    Image img = frames(1, "custom_material.png");
    Color c = img.mean(W / 2 - 4, H / 2 - 4, 8, 8);
    EXPECT_GT(c.z, c.x + 0.3f);
    EXPECT_GT(c.z, c.y + 0.2f);
}

// A skinned mesh follows its bone matrices.
TEST_F(Shot, SkinnedMeshFollowsBones) {
    MeshArrays a;
    a.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    a.indices = {0, 1, 2, 0, 2, 3};
    a.joints.assign(4, Vec4(1, 0, 0, 0));
    a.weights.assign(4, Vec4(1, 0, 0, 0));
    auto mesh = std::make_shared<Mesh>();
    auto white = Material::standard(Color(1.0f));
    white->unshaded = true;
    mesh->add_surface(a, white);
    r->world().environment->background = Environment::Background::Color;
    r->world().environment->background_color = Color(0, 0, 0, 1);
    r->world().environment->fog_enabled = false;
    r->world().environment->glow_enabled = false;
    auto* mi = tree.root()->add<MeshInstance>("Skin", mesh);
    // Joint 1 lifts the quad 1.5 m.
    mi->set_bone_matrices({Mat4(1.0f), glm::translate(Mat4(1.0f), Vec3(0, 1.5f, 0))});
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_orthographic(6.0f, 0.1f, 100.0f);
    cam->set_position(Vec3(0, 0, 5));
    cam->make_current();
    Image img = frames(1, "skinned.png");
    float centre = luma(img.mean(W / 2 - 3, H / 2 - 3, 6, 6));
    float lifted = luma(img.mean(W / 2 - 3, H / 2 - int(1.5f / 6.0f * H) - 3, 6, 6));
    EXPECT_LT(centre, 0.2f);
    EXPECT_GT(lifted, 0.6f);
}

// The colour-grading table maps the final colour: a table that sends everything to its red
// corner turns the frame red. A viewport's picture shows on a quad as a texture.
TEST_F(Shot, GradingTableAndViewportTexture) {
    // Off-screen: a white box on blue.
    auto* vp = tree.root()->add<Viewport>("Sight", 64, 64, true);
    auto venv = std::make_shared<Environment>();
    venv->background = Environment::Background::Color;
    venv->background_color = Color(0.0f, 0.0f, 1.0f, 1.0f);
    venv->tonemap = Environment::ToneMap::Linear;
    venv->exposure = 1.0f;
    venv->fog_enabled = venv->ssao_enabled = venv->glow_enabled = venv->adjustments_enabled = false;
    vp->environment = venv;
    auto white = Material::standard(Color(1.0f));
    white->unshaded = true;
    // In the upper half of the picture, so a flipped texture would show.
    vp->add<MeshInstance>("Box", Mesh::box(Vec3(1.0f), white))->set_position(Vec3(0, 1.0f, 0));
    auto* vcam = vp->add<Camera>("Cam");
    vcam->set_orthographic(4.0f, 0.1f, 50.0f);
    vcam->set_position(Vec3(0, 0, 10));

    // Main view: the picture on a quad filling the view.
    auto& env = *r->world().environment;
    env.background = Environment::Background::Color;
    env.fog_enabled = env.ssao_enabled = env.glow_enabled = false;
    env.tonemap = Environment::ToneMap::Linear;
    env.exposure = 1.0f;
    env.contrast = 1.0f;
    auto screen = Material::standard(Color(1.0f));
    screen->unshaded = true;
    screen->albedo_texture = vp->texture();
    tree.root()->add<MeshInstance>("Screen", Mesh::quad(Vec2(16.0f, 9.0f), screen));
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_orthographic(9.0f, 0.1f, 50.0f);
    cam->set_position(Vec3(0, 0, 5));
    cam->make_current();
    Image img = frames(2, "viewport_texture.png");
    Color top = img.mean(W / 2 - 3, H / 4 - 3, 6, 6);
    Color bottom = img.mean(W / 2 - 3, H * 3 / 4 - 3, 6, 6);
    Color side = img.mean(W / 2 + W / 4, H / 2 - 3, 6, 6);
    EXPECT_GT(luma(top), 0.8f) << "the box, upright";
    EXPECT_LT(luma(bottom), 0.3f);
    EXPECT_GT(side.z, side.x + 0.5f) << "the blue around it";

    std::vector<uint8_t> table(2 * 2 * 2 * 4);
    for (size_t i = 0; i < table.size(); i += 4) {
        table[i] = 255;
        table[i + 3] = 255;
    }
    env.color_grading = Texture::make_3d(2, 2, 2, table);
    img = frames(1, "graded.png");
    Color g = img.mean(W / 2 + W / 4, H / 2 - 3, 6, 6);
    EXPECT_GT(g.x, 0.9f);
    EXPECT_LT(g.z, 0.1f);
}

// A card seen edge-on still shows when it turns to the camera.
TEST_F(Shot, BillboardCardFacesTheCamera) {
    on_black();
    auto card = Material::standard(Color(1.0f));
    card->unshaded = true;
    card->billboard = Material::Billboard::Face;
    auto* mi = tree.root()->add<MeshInstance>("Card", Mesh::quad(Vec2(2.0f), card));
    mi->set_rotation(Vec3(0, glm::radians(90.0f), 0));  // edge-on without the billboard
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 6));
    cam->make_current();
    Image img = frames(1, "billboard.png");
    EXPECT_GT(luma(img.mean(W / 2 - 20, H / 2 - 20, 40, 40)), 0.9f);
}

// At night: an omni lamp lights the ground around it within its range, a spot lamp only
// inside its cone.
TEST_F(Shot, OmniAndSpotLights) {
    auto& env = on_black();
    env.ambient_energy = 0.0f;
    env.sky_contribution = 0.0f;
    auto ground = Material::standard(Color(0.8f, 0.8f, 0.8f, 1.0f));
    tree.root()->add<MeshInstance>("Ground", Mesh::plane(Vec2(40.0f), 8, 8, ground));
    auto* omni = tree.root()->add<OmniLight>("Lamp");
    omni->set_position(Vec3(-4, 1, 0));
    omni->range = 3.0f;
    omni->energy = 4.0f;
    auto* spot = tree.root()->add<SpotLight>("Spot");
    spot->set_position(Vec3(4, 4, 0));
    spot->set_rotation(Vec3(glm::radians(-90.0f), 0, 0));  // pointing down
    spot->range = 10.0f;
    spot->energy = 6.0f;
    spot->angle = 15.0f;
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 12, 8));
    cam->look_at(Vec3(0, 0, 0));
    cam->make_current();
    Image img = frames(1, "lights.png");
    EXPECT_GT(luma(at(img, cam, Vec3(-4, 0, 0))), 0.3f) << "under the lamp";
    EXPECT_LT(luma(at(img, cam, Vec3(-4, 0, 4.5f))), 0.05f) << "beyond its range";
    EXPECT_GT(luma(at(img, cam, Vec3(4, 0, 0))), 0.3f) << "inside the cone";
    EXPECT_LT(luma(at(img, cam, Vec3(4, 0, 2.5f))), 0.05f) << "outside the cone";
    EXPECT_EQ(r->stats().lights, 2);
}

// The sky's light on a box follows whatever the sky is drawn from (its parameters, the sun's
// colour, a global parameter), though the sky map is kept between frames while none of them
// changes. The sun shines straight down, so the box's front face gets only the sky's light.
TEST_F(Shot, SkyLightFollowsWhatTheSkyIsDrawnFrom) {
    r->set_shader_source("test_sky", "uniform vec3 tint;\nuniform vec3 g_test_sky;\n"
                                     "vec3 sky(vec3 dir) { return tint + g_test_sky + u_sun_color.rgb * max(dir.y, 0.0); }\n");
    auto& env = on_black();
    env.adjustments_enabled = false;
    env.tonemap = Environment::ToneMap::Linear;
    env.exposure = 1.0f;
    env.ambient_energy = 1.0f;
    env.sky_contribution = 1.0f;
    auto sky = Material::shader("test_sky");
    env.sky_material = sky;
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_rotation(Vec3(glm::radians(-90.0f), 0, 0));
    sun->shadow.enabled = false;
    tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(2.0f), Material::standard(Color(1, 1, 1, 1))));
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 5));
    cam->make_current();
    ASSERT_LT(sun->direction().y, -0.99f);

    const Vec3 red(0.6f, 0.02f, 0.02f), blue(0.02f, 0.02f, 0.6f), none(0.0f);
    struct Case {
        const char* what;
        std::function<void(const Vec3&)> set;
    };
    const Case cases[] = {
        {"a sky parameter", [&](const Vec3& c) { sky->set_param("tint", c); }},
        {"the sun's colour", [&](const Vec3& c) { sun->color = Color(c, 1.0f); }},
        {"a global parameter", [&](const Vec3& c) { r->set_global("g_test_sky", c); }},
    };
    for (const Case& k : cases) {
        sky->set_param("tint", none);
        sun->color = Color(0, 0, 0, 1);
        r->set_global("g_test_sky", none);
        k.set(red);
        Color before = frames(2, "sky_light_before.png").mean(W / 2 - 8, H / 2 - 8, 16, 16);
        k.set(blue);
        Color after = frames(2, "sky_light_after.png").mean(W / 2 - 8, H / 2 - 8, 16, 16);
        EXPECT_GT(before.x, before.z + 0.1f) << k.what;
        EXPECT_GT(after.z, after.x + 0.1f) << k.what << ": the old sky's light stays";
    }
}

// Equal boxes gathered into one instanced call each stand where their nodes are.
TEST_F(Shot, GatheredInstancesStandInPlace) {
    on_black();
    auto white = Material::standard(Color(1.0f));
    white->unshaded = true;
    auto box = Mesh::box(Vec3(0.8f), white);
    for (int i = 0; i < 5; ++i)
        tree.root()->add<MeshInstance>("Box", box)->set_position(Vec3(float(i) * 2.0f - 4.0f, float(i % 2), 0));
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 10));
    cam->make_current();
    Image img = frames(1, "gathered.png");
    EXPECT_EQ(r->stats().draw_calls, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(luma(at(img, cam, Vec3(float(i) * 2.0f - 4.0f, float(i % 2), 0))), 0.9f) << i;
        EXPECT_LT(luma(at(img, cam, Vec3(float(i) * 2.0f - 4.0f, float(1 - i % 2), 0))), 0.1f) << i;
    }
}

// Mesh instances of one mesh and material with custom data of their own draw as one call, each
// showing its own value; a lone draw shows its own too, and an instance without any gets zero
// (no value left over from the draw before).
TEST_F(Shot, InstanceCustomDataPerInstance) {
    r->set_shader_source("test_custom", "void fragment(inout Surface s) { s.albedo = s.custom.rgb; }\n");
    on_black();
    auto m = Material::shader("test_custom");
    m->unshaded = true;
    auto box = Mesh::box(Vec3(0.8f), m);
    const Vec4 values[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        auto* mi = tree.root()->add<MeshInstance>("Box", box);
        mi->set_position(Vec3(float(i) * 2.0f - 3.0f, 0, 0));
        mi->instance_custom = values[i];
    }
    auto* lone = tree.root()->add<MeshInstance>("Lone", Mesh::box(Vec3(0.8f), m));
    lone->set_position(Vec3(3.0f, 0, 0));
    lone->instance_custom = Vec4(1, 1, 0, 0);
    auto* plain = tree.root()->add<MeshInstance>("Plain", Mesh::box(Vec3(0.8f), m));
    plain->set_position(Vec3(0, 1.5f, 0));
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0.5f, 9));
    cam->make_current();
    Image img = frames(1, "instance_custom.png");
    EXPECT_EQ(r->stats().draw_calls, 3);  // the three boxes, the lone one, the plain one
    for (int i = 0; i < 3; ++i) {
        Color c = at(img, cam, Vec3(float(i) * 2.0f - 3.0f, 0, 0.4f));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], values[i][k], 0.1f) << i << " channel " << k;
    }
    Color y = at(img, cam, Vec3(3.0f, 0, 0.4f));
    EXPECT_GT(y.x, 0.9f);
    EXPECT_GT(y.y, 0.9f);
    EXPECT_LT(y.z, 0.1f);
    EXPECT_LT(luma(at(img, cam, Vec3(0, 1.5f, 0.4f))), 0.1f);
}

// A parameter a material leaves unset keeps the shader's own value whatever was drawn before:
// boxes of materials that set a colour, and ones between them that set none (green, the
// default) or only a scalar, in every order the draw list can put them.
TEST_F(Shot, UnsetParametersKeepTheShadersValue) {
    r->set_shader_source("test_param", "uniform vec4 paint = vec4(0.0, 1.0, 0.0, 1.0);\nuniform float gain = 1.0;\n"
                                       "void fragment(inout Surface s) { s.albedo = paint.rgb * gain; }\n");
    on_black();
    struct Box {
        const char* paint;  // "red", "blue" or none
        bool dim;           // sets gain 0.5 alone
    } boxes[] = {{"red", false}, {nullptr, false}, {"blue", false}, {nullptr, true}, {"red", false}, {nullptr, false}};
    std::vector<Vec3> at_x;
    for (size_t i = 0; i < std::size(boxes); ++i) {
        auto m = Material::shader("test_param");
        m->unshaded = true;
        if (boxes[i].paint)
            m->set_param("paint", std::string(boxes[i].paint) == "red" ? Vec4(1, 0, 0, 1) : Vec4(0, 0, 1, 1));
        if (boxes[i].dim) m->set_param("gain", 0.5f);
        auto* mi = tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(0.8f), m));
        at_x.emplace_back(float(i) * 1.5f - 3.75f, 0.0f, 0.4f);
        mi->set_position(Vec3(at_x.back().x, 0, 0));
    }
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0.5f, 9));
    cam->make_current();
    Image img = frames(1, "unset_parameters.png");
    for (size_t i = 0; i < std::size(boxes); ++i) {
        Color c = at(img, cam, at_x[i]);
        const std::string paint = boxes[i].paint ? boxes[i].paint : "green";
        const float full = boxes[i].dim ? 0.5f : 1.0f;
        // The picture is sRGB: half of full linear green reads about 0.73.
        const float want = boxes[i].dim ? 0.73f : 1.0f;
        EXPECT_NEAR(c.x, paint == "red" ? want : 0.0f, 0.08f) << "box " << i << " " << paint << " x" << full;
        EXPECT_NEAR(c.y, paint == "green" ? want : 0.0f, 0.08f) << "box " << i << " " << paint << " x" << full;
        EXPECT_NEAR(c.z, paint == "blue" ? want : 0.0f, 0.08f) << "box " << i << " " << paint << " x" << full;
    }
}

// Many small cards of one multimesh, and the joined instances of two smaller ones (both drawn
// as one plain vertex stream on the software renderer), each stand where their instance is,
// turned to the camera from edge-on, with their own custom colour; between them is background.
TEST_F(Shot, ManySmallCardsStandInPlaceWithTheirOwnData) {
    auto [tinted, white] = card_materials();
    const Vec4 colours[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}};
    const Transform edge_on = Transform::from_yaw(glm::radians(90.0f), Vec3(0.0f));
    auto spot = [](int i, float row) { return Vec3(float(i % 10) * 1.6f - 7.2f, row + float(i / 10) * 1.4f, 0.0f); };
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::quad(Vec2(0.8f), tinted);
    mm->setup(20, false, true);
    for (int i = 0; i < 20; ++i) {
        mm->set_transform(i, Transform(edge_on.basis, spot(i, 0.2f)));
        mm->set_custom(i, colours[i % 4]);
    }
    tree.root()->add<MultiMeshInstance>("Cards", mm);
    auto plain = Mesh::quad(Vec2(0.8f), white);
    for (int h = 0; h < 2; ++h) {
        auto half = std::make_shared<MultiMesh>();
        half->mesh = plain;
        half->setup(10, false, false);
        for (int i = 0; i < 10; ++i) half->set_transform(i, Transform(edge_on.basis, spot(h * 10 + i, -3.0f)));
        tree.root()->add<MultiMeshInstance>("Half", half);
    }
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 12));
    cam->make_current();
    Image img = frames(1, "small_cards.png");
    EXPECT_EQ(r->stats().draw_calls, 2);
    for (int i = 0; i < 20; ++i) {
        Color c = at(img, cam, spot(i, 0.2f));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], colours[i % 4][k], 0.1f) << i << " channel " << k;
        EXPECT_LT(luma(at(img, cam, spot(i, 0.2f) + Vec3(0.8f, 0, 0))), 0.05f) << "between cards " << i;
        EXPECT_GT(luma(at(img, cam, spot(i, -3.0f))), 0.9f) << "joined card " << i;
        EXPECT_LT(luma(at(img, cam, spot(i, -3.0f) + Vec3(0, 0.7f, 0))), 0.05f) << "between rows " << i;
    }
}

// The cards' streams are kept from one frame to the next: a card moved or recoloured, one
// half of a joined pair moved, and a multimesh replaced by a new one all show in the next
// frame, not what was drawn before.
TEST_F(Shot, KeptCardStreamsFollowTheirInstances) {
    auto [tinted, white] = card_materials();
    const Transform edge_on = Transform::from_yaw(glm::radians(90.0f), Vec3(0.0f));
    auto spot = [](int i, float row) { return Vec3(float(i % 10) * 1.6f - 7.2f, row, 0.0f); };
    auto cards = [&](const Vec4& colour) {
        auto mm = std::make_shared<MultiMesh>();
        mm->mesh = Mesh::quad(Vec2(0.8f), tinted);
        mm->setup(20, false, true);
        for (int i = 0; i < 20; ++i) {
            mm->set_transform(i, Transform(edge_on.basis, spot(i, i < 10 ? 1.5f : 0.0f)));
            mm->set_custom(i, colour);
        }
        return tree.root()->add<MultiMeshInstance>("Cards", mm);
    };
    MultiMeshInstance* first = cards(Vec4(1, 0, 0, 0));
    auto plain = Mesh::quad(Vec2(0.8f), white);
    std::shared_ptr<MultiMesh> halves[2];
    for (int h = 0; h < 2; ++h) {
        halves[h] = std::make_shared<MultiMesh>();
        halves[h]->mesh = plain;
        halves[h]->setup(10, false, false);
        for (int i = 0; i < 10; ++i) halves[h]->set_transform(i, Transform(edge_on.basis, spot(i, -1.5f - 1.5f * float(h))));
        tree.root()->add<MultiMeshInstance>("Half", halves[h]);
    }
    auto* cam = tree.root()->add<Camera>("Cam");
    cam->set_position(Vec3(0, 0, 12));
    cam->make_current();
    frames(2, "kept_cards_before.png");

    first->multimesh->set_transform(3, Transform(edge_on.basis, spot(3, 3.0f)));
    first->multimesh->set_custom(5, Vec4(0, 1, 0, 0));
    halves[1]->set_transform(7, Transform(edge_on.basis, spot(7, -4.5f)));
    Image img = frames(1, "kept_cards.png");
    EXPECT_GT(at(img, cam, spot(3, 3.0f)).x, 0.9f) << "moved card at its new place";
    EXPECT_LT(luma(at(img, cam, spot(3, 1.5f))), 0.05f) << "nothing left where it was";
    Color green = at(img, cam, spot(5, 1.5f));
    EXPECT_GT(green.y, 0.9f);
    EXPECT_LT(green.x, 0.1f) << "recoloured card";
    EXPECT_LT(luma(at(img, cam, spot(7, -3.0f))), 0.05f) << "moved half's card gone from its row";
    EXPECT_GT(luma(at(img, cam, spot(7, -4.5f))), 0.9f) << "and drawn where it went";

    // A new multimesh, perhaps where the old one lay, with cards of another colour.
    tree.root()->remove_child(first);
    cards(Vec4(0, 0, 1, 0));
    img = frames(1, "kept_cards_new.png");
    for (int i : {0, 3, 5, 12}) {
        Color c = at(img, cam, spot(i, i < 10 ? 1.5f : 0.0f));
        EXPECT_GT(c.z, 0.9f) << i;
        EXPECT_LT(c.x + c.y, 0.1f) << i;
    }
}

// After a resize the frame and its picture follow the window's new size.
TEST_F(Shot, ResizedWindowKeepsDrawing) {
    auto s = testscene::build(tree, *r);
    int seen_w = 0;
    int id = window->resized.connect([&](int w, int) { seen_w = w; });
    window->set_size(W / 2, H / 2);
    Image img = frames(2, "resized.png");
    EXPECT_EQ(seen_w, W / 2);
    window->resized.disconnect(id);
    window->set_size(W, H);
    EXPECT_EQ(img.width, W / 2);
    EXPECT_EQ(img.height, H / 2);
    Color cube = at(img, s.camera, s.grid_origin + Vec3(4.5f * 0.9f, 0.25f, 9 * 0.9f), 1);
    EXPECT_GT(cube.y, cube.x + 0.08f);
}

// What the scene's textures and meshes hold in video memory is counted while they live.
TEST_F(Shot, VideoMemoryCountsLiveUploads) {
    auto s = testscene::build(tree, *r);
    frames(2, "video_memory_before.png");
    const int64_t before = GpuHandle::resident_bytes();
    EXPECT_GT(before, 0);
    auto* extra = tree.root()->add<MeshInstance>("Extra", Mesh::box(Vec3(1.0f)));
    auto mat = std::make_shared<Material>();
    mat->albedo_texture = Texture::from_image(Image(256, 256), false);
    extra->material_override = mat;
    extra->set_position(s.decal_pos + Vec3(0, 0.5f, 0));
    frames(2, "video_memory_more.png");
    const int64_t more = GpuHandle::resident_bytes();
    EXPECT_GE(more - before, 256 * 256 * 4);
    extra->queue_free();
    mat.reset();
    frames(2, "video_memory_after.png");
    EXPECT_LT(GpuHandle::resident_bytes(), more);
}
