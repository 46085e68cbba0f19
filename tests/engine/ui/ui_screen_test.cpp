// A real window under Xvfb: an ImGui test screen in Russian and English over the renderer's 3D
// scene, drawn through the game window's overlay hooks and checked by a few robust measures.
// The PNG stays in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/files.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/viewport.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "tests/engine/render/test_scene.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;

namespace {

constexpr int W = 1280, H = 720;

int bright(const Image& img, ImVec2 a, ImVec2 b, float over) {
    int n = 0;
    for (int y = int(a.y); y < int(b.y); ++y)
        for (int x = int(a.x); x < int(b.x); ++x) n += luma(img.get(x, y)) > over;
    return n;
}

Color mean(const Image& img, ImVec2 a, ImVec2 b) { return img.mean(int(a.x), int(a.y), int(b.x - a.x), int(b.y - a.y)); }

TEST(UiScreen, RussianAndEnglishOverTheScene) {
    Log::set_console(false);
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    {
        SceneTree tree;
        auto* r = tree.set_service(std::make_unique<Renderer>(&window));
        r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
        auto* input = InputMap::install(tree);
        auto scene = testscene::build(tree, *r);
        // The band, a renderer overlay, goes between two screen layers.
        auto band = tree.root()->remove_child(scene.band);
        scene.band->layer = 30;
        tree.root()->add_child(std::move(band));
        auto* ui = Ui::install(tree, {1.125f});  // the menu scale of a 720-high window
        ui->connect_input(*input);
        ASSERT_TRUE(ui->attach(window));

        ImVec2 panel_min, panel_max, ru_min, ru_max, en_min, en_max;
        ui->add_layer(20, [&] {
            ImDrawList* dl = Ui::begin_overlay("Under");
            dl->AddRectFilled(ImVec2(0, 0), ImVec2(100, 30), IM_COL32_WHITE);
            ImGui::End();
        });
        // A renderer texture shown by a screen: red over green, so a flip shows.
        Image pic(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pic.set(x, y, y < 4 ? Color(1, 0, 0, 1) : Color(0, 1, 0, 1));
        auto tex = Texture::from_image(std::move(pic), false);
        tex->filter = false;
        // An off-screen view of the same scene, shown the right way up: sky above sand.
        auto* view = tree.root()->add<Viewport>("Sight", 160, 90);
        auto* eye = view->add<Camera>("Eye");
        eye->set_perspective(60.0f, 0.1f, 3000.0f);
        eye->set_transform(scene.camera->transform());
        ui->add_layer(40, [&] {
            ImDrawList* dl = Ui::begin_overlay("Over");
            dl->AddRectFilled(ImVec2(200, 0), ImVec2(300, 30), IM_COL32_WHITE);
            Ui::Image im = ui->image(tex);
            dl->AddImage(im.id, ImVec2(1100, 60), ImVec2(1200, 160), im.uv0, im.uv1);
            Ui::Image v = ui->image(*view);
            if (v.id) dl->AddImage(v.id, ImVec2(880, 60), ImVec2(1040, 150), v.uv0, v.uv1);
            ImGui::End();
        });
        ui->add_layer(5, [&] {
            ImDrawList* dl = Ui::begin_overlay("Hud");
            ImFont* f = ui->font(UiFont::Bold, 22);
            ui_draw::text_outlined(dl, f, 22, ImVec2(40, 676), IM_COL32(255, 245, 224, 255),
                                   "F — сесть за руль / F — take the wheel");
            ui_draw::GaugeStyle g;
            g.max = 200;
            ui_draw::gauge(dl, ImVec2(1140, 590), 90, g, 120);
            ui_draw::crosshair(dl, ImVec2(W / 2, H / 2), 6, 14, IM_COL32(255, 255, 255, 220), 2);
            ImGui::End();
        });
        ui->add_layer(60, [&] {
            UiScaled scaled(*ui, ui->scale(), 18);
            ImGui::SetNextWindowPos(ImVec2(30, H - 70), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
            Ui::begin_window("Настройки###settings", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
            ImGui::PushFont(ui->font(UiFont::Bold, 28));
            ImGui::TextUnformatted("Режим игры — Game mode");
            ImGui::PopFont();
            ImGui::Separator();
            ImGui::TextUnformatted("Съешь же ещё этих мягких французских булок, да выпей чаю.");
            ru_min = ImGui::GetItemRectMin();
            ru_max = ImGui::GetItemRectMax();
            ImGui::TextUnformatted("The quick brown fox jumps over the lazy dog.");
            en_min = ImGui::GetItemRectMin();
            en_max = ImGui::GetItemRectMax();
            static bool shadows = true;
            ImGui::Checkbox("Тени / Shadows", &shadows);
            static float budget = 1.1f;
            ImGui::SliderFloat("Бюджет пикселей", &budget, 0.1f, 3.0f, "%.1f млн");
            ImGui::ProgressBar(0.625f, ImVec2(-1, 0), "");
            ImGui::Button("Играть / Play", ImVec2(200, 0));
            ImGui::SameLine();
            ImGui::Button("Выход", ImVec2(200, 0));
            ImGui::PushFont(ui->font(UiFont::Mono, 16));
            ImGui::TextUnformatted("v0.1.0 · 1280×720 · −12 °C");
            ImGui::PopFont();
            panel_min = ImGui::GetWindowPos();
            panel_max = ImVec2(panel_min.x + ImGui::GetWindowWidth(), panel_min.y + ImGui::GetWindowHeight());
            ImGui::End();
        });

        const char* dir = std::getenv("KOLBRANT_SHOT_DIR");
        std::string path = std::string(dir ? dir : ::testing::TempDir()) + "/ui_screen.png";
        Files::make_dirs(dir ? dir : ::testing::TempDir());
        Image img;
        for (int i = 0; i < 4; ++i) {  // the first frames size the auto-sized panel
            window.poll_events();
            tree.step(1);
            r->draw_frame();
            bool ok = false;
            if (i == 3) r->request_screenshot(path, [&](bool v) { ok = v; });
            window.present();
            if (i == 3) {
                ASSERT_TRUE(ok);
                img = Image::load_png(path);
            }
        }
        ASSERT_EQ(img.width, W);

        // The panel is a dark veil over the lit scene.
        ASSERT_GT(panel_max.x - panel_min.x, 300);
        const Color ground = mean(img, ImVec2(760, 640), ImVec2(960, 700));
        const Color veil = mean(img, ImVec2(panel_min.x + 4, panel_max.y - 12), ImVec2(panel_max.x - 4, panel_max.y - 4));
        EXPECT_GT(luma(ground), 0.3f);
        EXPECT_LT(luma(veil), luma(ground) * 0.6f);
        // Both lines carry plenty of light type: the Cyrillic drew as letters, like the Latin.
        const int ru = bright(img, ru_min, ru_max, 0.6f), en = bright(img, en_min, en_max, 0.6f);
        EXPECT_GT(ru, 800);
        EXPECT_GT(en, 500);
        EXPECT_NEAR((ru / (ru_max.x - ru_min.x)) / (en / (en_max.x - en_min.x)), 1.0, 0.5);
        // Layers interleave with the renderer's overlays: 20 lies under the band at 30, 40 on it.
        EXPECT_LT(luma(mean(img, ImVec2(10, 5), ImVec2(90, 25))), 0.3f);
        EXPECT_GT(luma(mean(img, ImVec2(210, 5), ImVec2(290, 25))), 0.9f);
        const Color top = mean(img, ImVec2(1110, 70), ImVec2(1190, 100)), low = mean(img, ImVec2(1110, 120), ImVec2(1190, 150));
        EXPECT_GT(top.x, 0.9f);
        EXPECT_LT(top.y, 0.1f);
        EXPECT_GT(low.y, 0.9f);
        EXPECT_LT(low.x, 0.1f);
        const Color sky = mean(img, ImVec2(890, 65), ImVec2(1030, 80)), sand = mean(img, ImVec2(890, 130), ImVec2(1030, 145));
        EXPECT_GT(sky.z, sky.x) << "viewport picture upside down or missing";
        EXPECT_GT(sand.x, sand.z + 0.1f) << "viewport picture upside down or missing";
    }
}

}  // namespace
