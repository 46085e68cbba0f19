/*
 * Records a gauge's unmoving artwork in an ImGui draw list and rasterises that list into an image.
 * The sheet's mode picks the layout: a compass card, a bare horizon ring with its caption, or a
 * scale whose angles and numbers come from the sheet. Pen holds the centre, the list and the font
 * source that the layouts share. The interface's ImGui context is borrowed for the fonts and the
 * earlier one is put back before the return.
 */
#include "game/vehicles/gauge_face.h"

#include <cmath>

#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "engine/ui/ui_raster.h"

namespace game {

namespace {

// Both the radius and the centre coordinate: 128 for a picture of 256, so the centre is at (128,
// 128).
constexpr float R = GaugeFace::SIZE * 0.5f;
const eng::Color INK(0.94f, 0.92f, 0.84f, 1.0f);
const eng::Color FACE(0.07f, 0.07f, 0.065f, 1.0f);
const eng::Color BEZEL(0.25f, 0.24f, 0.22f, 1.0f);
const eng::Color NORTH(1.0f, 0.7f, 0.2f, 1.0f);

struct Pen {
    ImDrawList* dl;
    const eng::Ui* ui;
    ImVec2 c{R, R};

    void mark(float a, float r0, float r1, float width) const {
        dl->AddLine(eng::ui_draw::on_dial(c, r0, a), eng::ui_draw::on_dial(c, r1, a), eng::ui_draw::rgba(INK), width);
    }
    // Text centred on a point.
    void text(const std::string& s, ImVec2 at, float size, const eng::Color& col, float alpha = 1.0f) const {
        // A null ui turns each text call into nothing, so the layouts need no test of their own
        // for missing fonts.
        if (!ui || s.empty()) return;
        ImFont* f = ui->font(eng::UiFont::Regular, size);
        if (!f) return;
        const ImVec2 sz = eng::ui_draw::text_size(f, size, s);
        dl->AddText(f, size, ImVec2(at.x - sz.x * 0.5f, at.y - sz.y * 0.5f), eng::ui_draw::rgba(col, alpha), s.c_str());
    }
};

}  // namespace

eng::Image GaugeFace::draw(const eng::Ui* ui) const {
    eng::Image img(SIZE, SIZE, eng::Color(0, 0, 0, 0));
    ImGuiContext* was = ImGui::GetCurrentContext();
    ImFontAtlas* atlas = nullptr;
    // The context has to be current before GetIO, which reads the font atlas from whichever
    // context is current.
    if (ui && ui->fonts_loaded() && ui->context()) {
        ImGui::SetCurrentContext(ui->context());
        atlas = ImGui::GetIO().Fonts;
    } else {
        // Dropping the pointer makes Pen::text skip its work while the atlas stays null; lines and
        // discs are still drawn.
        ui = nullptr;
    }
    {
        // The inner scope ends the canvas's life before the earlier context is restored below.
        eng::ui_raster::Canvas canvas(atlas);
        Pen p{canvas.list(), ui};
        ImDrawList* dl = p.dl;
        const float pi = 3.14159265f;
        // A horizon gets no disc, so inside its bezel the picture stays transparent apart from the
        // caption.
        if (sheet.mode != GaugeSheet::HORIZON) dl->AddCircleFilled(p.c, R, eng::ui_draw::rgba(FACE), 64);
        // The stroke is centred 3 inside the edge and 6 wide, so it covers radii 122 to 128 and
        // ends exactly at the rim.
        dl->AddCircle(p.c, R - 3.0f, eng::ui_draw::rgba(BEZEL), 64, 6.0f);
        if (sheet.mode == GaugeSheet::COMPASS) {
            for (int i = 0; i < 36; ++i) {
                const float a = float(i) * 10.0f * pi / 180.0f;
                // Steps of 10 degrees; each third one, at 30 degrees, is longer and thicker.
                if (i % 3 == 0) p.mark(a, R - 10.0f, R - 30.0f, 4.0f);
                else p.mark(a, R - 10.0f, R - 20.0f, 2.0f);
            }
            const char* letters[4] = {"G_N", "G_E", "G_S", "G_W"};
            for (int k = 0; k < 4; ++k)
                p.text(eng::tr(letters[k]), eng::ui_draw::on_dial(p.c, R - 52.0f, float(k) * pi * 0.5f), 38.0f,
                       k == 0 ? NORTH : INK);
            p.text(eng::tr(sheet.title), ImVec2(R, float(SIZE) - 22.0f), 18.0f, INK, 0.8f);
        } else if (sheet.mode == GaugeSheet::HORIZON) {
            p.text(eng::tr(sheet.title), ImVec2(R, float(SIZE) - 20.0f), 18.0f, INK);
        } else {
            for (int i = 0, n = sheet.marks(); i < n; ++i) {
                const float v = sheet.min + sheet.tick * float(i);
                const float a = sheet.angle(v);
                // With car_speed (0 to 140, tick 10, label 20) this gives 15 marks, numbered at 0,
                // 20, 40 and so on.
                if (sheet.major(i)) {
                    p.mark(a, R - 12.0f, R - 34.0f, 5.0f);
                    p.text(sheet.mark_label(v), eng::ui_draw::on_dial(p.c, R - 62.0f, a), 28.0f, INK);
                } else {
                    p.mark(a, R - 12.0f, R - 22.0f, 2.5f);
                }
            }
            p.text(eng::tr(sheet.title), ImVec2(R, R + 52.0f), 20.0f, INK, 0.85f);
            // Finding the prefix at position 0 marks a translation key; a unit such as the degree
            // sign with C is drawn as it stands.
            const std::string unit = sheet.unit.rfind("G_", 0) == 0 ? eng::tr(sheet.unit) : sheet.unit;
            p.text(unit, ImVec2(R, R + 78.0f), 18.0f, INK, 0.6f);
            if (!sheet.legend.empty()) p.text(eng::tr(sheet.legend), ImVec2(R, R - 40.0f), 13.0f, INK, 0.7f);
        }
        // Has to run while the canvas lives, because dl points at the canvas's own list.
        eng::ui_raster::draw(*dl, atlas, img);
    }
    if (was != ImGui::GetCurrentContext()) ImGui::SetCurrentContext(was);
    return img;
}

}  // namespace game
