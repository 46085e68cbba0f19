// A real window under Xvfb: an ImGui test screen in Russian and English, drawn by the OpenGL
// backend, read back and checked by a few robust measures. The PNG is kept for a look.
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"

using namespace eng;

namespace {

constexpr int W = 1280, H = 720;

struct Pixels {
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[size_t((H - 1 - y) * W + x) * 3]; }  // GL rows go up
    float luma(int x, int y) const {
        auto* p = at(x, y);
        return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
    }
    float mean(ImVec2 a, ImVec2 b) const {
        double s = 0;
        int n = 0;
        for (int y = int(a.y); y < int(b.y); ++y)
            for (int x = int(a.x); x < int(b.x); ++x, ++n) s += luma(x, y);
        return n ? float(s / n) : 0.0f;
    }
    int bright(ImVec2 a, ImVec2 b, float over) const {
        int n = 0;
        for (int y = int(a.y); y < int(b.y); ++y)
            for (int x = int(a.x); x < int(b.x); ++x) n += luma(x, y) > over;
        return n;
    }
};

TEST(UiScreen, RussianAndEnglishOverTheView) {
    Log::set_console(false);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError() << " (run under xvfb-run)";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* win = SDL_CreateWindow("ui", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, W, H, SDL_WINDOW_OPENGL);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    ASSERT_NE(gl, nullptr) << SDL_GetError();

    Ui ui({1.125f});  // the menu scale of a 720-high window
    ASSERT_TRUE(ui.attach(win, gl));

    // Where the checks look, filled in while drawing.
    ImVec2 panel_min, panel_max, ru_min, ru_max, en_min, en_max;
    ui.add_layer(5, [&] {
        ImDrawList* dl = Ui::begin_overlay("Hud");
        // The stand-in for the 3D view: a sky over sand with a horizon.
        dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, 400), IM_COL32(96, 140, 190, 255), IM_COL32(96, 140, 190, 255),
                                    IM_COL32(190, 200, 205, 255), IM_COL32(190, 200, 205, 255));
        dl->AddRectFilledMultiColor(ImVec2(0, 400), ImVec2(W, H), IM_COL32(196, 170, 120, 255), IM_COL32(196, 170, 120, 255),
                                    IM_COL32(150, 122, 80, 255), IM_COL32(150, 122, 80, 255));
        ImFont* f = ui.font(UiFont::Bold, 22);
        ui_draw::text_outlined(dl, f, 22, ImVec2(40, 640), IM_COL32(255, 245, 224, 255), "F — сесть за руль / F — take the wheel");
        ui_draw::GaugeStyle g;
        g.max = 200;
        ui_draw::gauge(dl, ImVec2(1140, 590), 90, g, 120);
        ui_draw::crosshair(dl, ImVec2(W / 2, H / 2), 6, 14, IM_COL32(255, 255, 255, 220), 2);
        ImGui::End();
    });
    ui.add_layer(60, [&] {
        UiScaled scaled(ui, ui.scale(), 18);
        ImGui::SetNextWindowPos(ImVec2(W / 2, H / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        Ui::begin_window("Настройки###settings", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
        ImGui::PushFont(ui.font(UiFont::Bold, 28));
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
        ImGui::PushFont(ui.font(UiFont::Mono, 16));
        ImGui::TextUnformatted("v0.1.0 · 1280×720 · −12 °C");
        ImGui::PopFont();
        panel_min = ImGui::GetWindowPos();
        panel_max = ImVec2(panel_min.x + ImGui::GetWindowWidth(), panel_min.y + ImGui::GetWindowHeight());
        ImGui::End();
    });

    Pixels px;
    px.rgb.resize(size_t(W * H * 3));
    for (int i = 0; i < 3; ++i) {  // the first frames size the auto-sized window
        SDL_Event e;
        while (SDL_PollEvent(&e)) ui.process_event(e);
        glViewport(0, 0, W, H);
        glClearColor(0.1f, 0.1f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui.frame(1.0 / 60);
        if (i == 2) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.rgb.data());
        }
        SDL_GL_SwapWindow(win);
    }
    std::string out = std::string(KOLBRANT_BUILD_DIR) + "/screenshots";
    std::vector<unsigned char> flipped(px.rgb.size());
    for (int y = 0; y < H; ++y) std::copy_n(px.at(0, y), W * 3, &flipped[size_t(y * W * 3)]);
    Files::make_dirs(out);
    EXPECT_TRUE(stbi_write_png((out + "/ui_screen.png").c_str(), W, H, 3, flipped.data(), W * 3));

    // The panel is a dark veil over a bright scene.
    ASSERT_GT(panel_max.x - panel_min.x, 300);
    const float sky = px.mean(ImVec2(20, 20), ImVec2(200, 120));
    const float veil = px.mean(ImVec2(panel_min.x + 4, panel_max.y - 12), ImVec2(panel_max.x - 4, panel_max.y - 4));
    EXPECT_GT(sky, 0.45f);
    EXPECT_LT(veil, sky * 0.5f);
    // Both lines carry plenty of light type: the Cyrillic drew as letters, like the Latin.
    const int ru = px.bright(ru_min, ru_max, 0.6f), en = px.bright(en_min, en_max, 0.6f);
    const float ru_per_px = float(ru) / (ru_max.x - ru_min.x), en_per_px = float(en) / (en_max.x - en_min.x);
    EXPECT_GT(ru, 800);
    EXPECT_GT(en, 500);
    EXPECT_NEAR(ru_per_px / en_per_px, 1.0, 0.5);

    ui.detach();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    SDL_Quit();
}

}  // namespace
