/*
 * Fills a caller's tree with known objects and hands back pointers to them, so that a test can
 * project a known world point through the scene's camera and judge the pixels there. build()
 * registers the band's shader, edits the renderer's world environment in place, adds the nodes
 * under the root and makes its camera current. Positions, sizes and colours here are tied to the
 * tests' sample points and thresholds, so a change to one can move what a test measures.
 */
#pragma once
// The fixed scene of the renderer's tests and bench: sand ground, lit boxes that cast shadows,
// fog, an instanced grid of green cubes, a red decal, an orange particle burst and a band
// overlay at the top of the screen.
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"

namespace testscene {

inline constexpr int GRID = 10;   // GRID x GRID instanced cubes
inline constexpr int BURST = 60;  // particles of the fire burst
inline constexpr int SMOKE = 24;  // and of the smoke puff

// The nodes belong to the tree they were added to; these pointers only refer to them and must not
// be used once the tree or the node is gone.
struct Scene {
    eng::Camera* camera = nullptr;
    eng::DirectionalLight* sun = nullptr;
    eng::MeshInstance* tall_box = nullptr;
    eng::MultiMeshInstance* grid = nullptr;
    eng::Decal* decal = nullptr;
    eng::Particles* burst = nullptr;
    eng::Particles* smoke = nullptr;
    eng::ScreenOverlay* band = nullptr;
    eng::Vec3 grid_origin{-6.0f, 0.25f, -4.0f};
    eng::Vec3 decal_pos{5.0f, 0.0f, 6.0f};
    eng::Vec3 burst_pos{-5.0f, 1.5f, 6.0f};
    eng::Vec3 smoke_pos{9.0f, 2.5f, 3.0f};
};

inline const char* BAND_SHADER = R"(
uniform float band;
vec4 overlay(vec2 uv) {
    return uv.y > 1.0 - band ? vec4(0.02, 0.02, 0.03, 0.9) : vec4(0.0);
}
)";

inline eng::TexturePtr splat_texture() {
    eng::Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // 31.5 is the middle of texels 0 to 63, so the disc is symmetric; its edge at 0.8 lies
            // 25.6 texels out. Texels beyond it keep the red with zero alpha, so filtering across
            // the edge brings in no other colour.
            float dx = (float(x) - 31.5f) / 32.0f, dy = (float(y) - 31.5f) / 32.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            img.set(x, y, eng::Color(0.75f, 0.05f, 0.04f, r < 0.8f ? 1.0f : 0.0f));
        }
    return eng::Texture::from_image(std::move(img));
}

// The lit-scene test expects exactly 7 draw calls and at least 3 shadow ones, so a node added here
// can break it.
inline Scene build(eng::SceneTree& tree, eng::Renderer& r) {
    using namespace eng;
    Scene s;
    Node* root = tree.root();
    r.set_shader_source("test_band", BAND_SHADER);

    auto env = r.world().environment;
    env->fog_enabled = true;
    env->fog_density = 0.004f;
    env->fog_color = Color(0.55f, 0.62f, 0.75f, 1.0f);
    env->fog_sun_scatter = 0.0f;
    env->fog_aerial_perspective = 0.0f;

    s.sun = root->add<DirectionalLight>("Sun");
    // The light falls at 45 degrees and towards the camera's side, so the tall box's shadow lies
    // in view: its point at height 3 lands near (-1.0, 0, 2.8).
    s.sun->set_rotation(Vec3(glm::radians(-45.0f), glm::radians(160.0f), 0.0f));
    s.sun->energy = 3.0f;
    s.sun->color = Color(1.0f, 0.965f, 0.9f, 1.0f);
    s.sun->shadow.range = 60.0f;

    auto sand = Material::standard(Color(0.76f, 0.66f, 0.48f, 1.0f), 0.95f);
    // Reaches 1500 m each way, so the fog test's point at z = -1200 is still ground.
    auto ground = root->add<MeshInstance>("Ground", Mesh::plane(Vec2(3000.0f), 16, 16, sand));
    ground->cast_shadow = MeshInstance::Shadow::Off;

    auto grey = Material::standard(Color(0.6f, 0.6f, 0.62f, 1.0f), 0.7f);
    s.tall_box = root->add<MeshInstance>("TallBox", Mesh::box(Vec3(2.0f, 6.0f, 2.0f), grey));
    // Half the height of 6, which stands the box on the ground.
    s.tall_box->set_position(Vec3(0.0f, 3.0f, 0.0f));
    auto blue = Material::standard(Color(0.2f, 0.3f, 0.7f, 1.0f), 0.5f);
    auto low = root->add<MeshInstance>("LowBox", Mesh::box(Vec3(3.0f, 1.5f, 3.0f), blue));
    low->set_position(Vec3(6.0f, 0.75f, -2.0f));

    auto green = Material::standard(Color(0.1f, 0.8f, 0.15f, 1.0f), 0.8f);
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(0.5f), green);
    mm->setup(GRID * GRID, false, false);
    // Each pair gets its own slot from 0 to 99: i = 4, k = 9 is instance 49, offset (3.6, 0, 8.1).
    for (int i = 0; i < GRID; ++i)
        for (int k = 0; k < GRID; ++k)
            mm->set_transform(i * GRID + k, Transform(Vec3(float(i) * 0.9f, 0.0f, float(k) * 0.9f)));
    s.grid = root->add<MultiMeshInstance>("Grid", mm);
    s.grid->set_position(Vec3(-12.0f, 0.25f, -8.0f));
    // Must match the node's position above, since tests add cell offsets to it.
    s.grid_origin = Vec3(-12.0f, 0.25f, -8.0f);

    s.decal = root->add<Decal>("Splat");
    s.decal->texture = splat_texture();
    s.decal->size = Vec3(3.0f, 2.0f, 3.0f);
    s.decal->set_position(s.decal_pos);

    s.burst = root->add<Particles>("Burst");
    auto& ps = s.burst->settings;
    ps.amount = BURST;
    ps.lifetime = 4.0f;
    // All particles start together and live 4 seconds, so the one second the test waits spreads
    // them without ending them.
    ps.one_shot = true;
    ps.explosiveness = 1.0f;
    ps.spread = 180.0f;
    ps.speed_min = 0.3f;
    ps.speed_max = 0.8f;
    ps.gravity = Vec3(0.0f);
    ps.scale_min = 0.5f;
    ps.scale_max = 0.8f;
    ps.color_start = Color(1.0f, 0.6f, 0.15f, 1.0f);
    ps.color_end = Color(1.0f, 0.3f, 0.05f, 0.6f);
    ps.blend = ParticleSettings::Blend::Additive;
    s.burst->set_position(s.burst_pos);

    // A lit, alpha-blended smoke puff.
    s.smoke = root->add<Particles>("Smoke");
    auto& sm = s.smoke->settings;
    sm.amount = SMOKE;
    sm.lifetime = 6.0f;
    sm.one_shot = true;
    sm.explosiveness = 1.0f;
    sm.spread = 180.0f;
    sm.speed_min = 0.4f;
    sm.speed_max = 0.9f;
    sm.gravity = Vec3(0.0f);
    sm.scale_min = 1.6f;
    sm.scale_max = 2.2f;
    sm.color_start = Color(0.55f, 0.55f, 0.55f, 0.9f);
    sm.color_end = Color(0.5f, 0.5f, 0.5f, 0.0f);
    sm.lit = true;
    s.smoke->set_position(s.smoke_pos);

    s.band = root->add<ScreenOverlay>("Band");
    s.band->material = Material::shader("test_band");
    // At 360 rows this covers the top 18; the test measures the first 14 for the band and starts
    // at row 28 for the sky.
    s.band->material->set_param("band", 0.05f);

    s.camera = root->add<Camera>("Camera");
    s.camera->set_perspective(60.0f, 0.1f, 3000.0f);
    s.camera->set_position(Vec3(0.0f, 7.0f, 22.0f));
    s.camera->look_at(Vec3(0.0f, 1.0f, 0.0f));
    s.camera->make_current();
    return s;
}

}  // namespace testscene
