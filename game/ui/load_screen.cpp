/*
 * Draws a full-window loading picture with a title, a progress bar and a line of text. progress
 * only stores the state, and the layer callback, registered while the node is in the tree, reads
 * it at each draw.
 */
#include "game/ui/load_screen.h"

#include <algorithm>

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"

namespace game {

// Clamping here keeps the bar's fill inside its frame, whatever fraction the caller reports.
void LoadScreen::progress(double fraction, const std::string& text) {
    _fraction = std::clamp(fraction, 0.0, 1.0);
    _text = text;
}

void LoadScreen::_enter_tree() {
    if (auto* ui = eng::Ui::of(tree())) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
}

// The callback captures this, so the layer must go when the node leaves the tree.
void LoadScreen::_exit_tree() {
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

void LoadScreen::draw() {
    auto* ui = eng::Ui::of(tree());
    if (!ui) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = eng::Ui::begin_overlay("###load_screen");
    ImVec2 p0 = vp->Pos, size = vp->Size;
    ImVec2 p1(p0.x + size.x, p0.y + size.y);
    // Dusk over sand, darker at the foot.
    dl->AddRectFilledMultiColor(p0, p1, IM_COL32(30, 34, 40, 255), IM_COL32(30, 34, 40, 255),
                                IM_COL32(58, 46, 32, 255), IM_COL32(58, 46, 32, 255));
    // Sizes are set for a height of 720: 1080 gives 1.5, while 360 would give 0.5 and is held at
    // 0.6.
    float k = std::clamp(size.y / 720.0f, 0.6f, 3.0f);
    std::string title = eng::tr("TITLE");
    float tsize = 64.0f * k;
    ImFont* tf = ui->font(eng::UiFont::Regular, tsize);  // baked large: sharp
    ImVec2 ts = tf->CalcTextSizeA(tsize, 1e9f, 0.0f, title.c_str());
    float cx = p0.x + size.x * 0.5f;
    float bar_y = p0.y + size.y * 0.62f;
    dl->AddText(tf, tsize, ImVec2(cx - ts.x * 0.5f, bar_y - ts.y - 60.0f * k), IM_COL32(240, 226, 196, 255),
                title.c_str());
    // At 1280x720 the bar is min(768, 720) = 720 wide, so a fraction of 0.25 fills 180 pixels.
    float bw = std::min(size.x * 0.6f, 720.0f * k), bh = 14.0f * k;
    ImVec2 b0(cx - bw * 0.5f, bar_y), b1(cx + bw * 0.5f, bar_y + bh);
    dl->AddRectFilled(b0, b1, IM_COL32(12, 12, 12, 200), 4.0f * k);
    if (_fraction > 0.0)
        dl->AddRectFilled(b0, ImVec2(b0.x + bw * float(_fraction), b1.y), IM_COL32(214, 164, 74, 255), 4.0f * k);
    dl->AddRect(b0, b1, IM_COL32(240, 226, 196, 120), 4.0f * k, 0, 1.5f);
    float ssize = 20.0f * k;
    ImFont* sf = ui->font(eng::UiFont::Regular, ssize);
    ImVec2 ss = sf->CalcTextSizeA(ssize, 1e9f, 0.0f, _text.c_str());
    dl->AddText(sf, ssize, ImVec2(cx - ss.x * 0.5f, b1.y + 14.0f * k), IM_COL32(220, 210, 190, 255), _text.c_str());
    ImGui::End();
}

}  // namespace game
