/*
 * Draws a full-screen, two-step choice over the dimmed world: first a mode, then a side. Each
 * frame draw() rebuilds the current page's cards, and a pressed card defers choose() or
 * choose_side() until after drawing. The mode step stores its pick and turns the page; the side
 * step stores the side, gives the pointer back, emits the chosen mode and queues the node for
 * deletion. Settings supplies the highlighted cards, while _done shuts every later choice out.
 */
#include "game/ui/mode_screen.h"

#include <algorithm>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"

namespace game {

// Scales by the shorter side, with 900 pixels as factor 1: 1080 gives 1.2, 720 gives exactly the
// lower limit 0.8, and anything from 1980 up stays at 2.2.
float ModeScreen::size_factor(eng::Vec2 visible) {
    return std::clamp(std::min(visible.x, visible.y) / 900.0f, 0.8f, 2.2f);
}

void ModeScreen::_enter_tree() {
    if (auto* a = InputActions::of(this)) a->modal.open(this);
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* ui = eng::Ui::of(tree())) {
        ui->set_mouse_enabled(true);
        _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    }
}

void ModeScreen::_exit_tree() {
    // A _layer of 0 means none was added, as when there was no Ui on entry. The draw callback
    // captures this, so the layer must not outlive the node.
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

std::string ModeScreen::highlighted_mode() const {
    auto* s = Settings::of(this);
    return s ? s->mode : std::string();
}

int ModeScreen::highlighted_side() const {
    auto* s = Settings::of(this);
    // Without Settings, -1 matches no card index, so no side is lit.
    return s ? s->side : -1;
}

void ModeScreen::choose(const std::string& mode) {
    if (_done) return;
    // Kept here as well as in Settings, so chosen can carry the mode even where no Settings
    // exists.
    _mode = mode;
    if (auto* s = Settings::of(this)) s->set_mode(mode);
    _page = Page::Side;
}

void ModeScreen::choose_side(int side) {
    // A side counts only once a mode has been picked, and only once: a second deferred press finds
    // _done set and returns.
    if (_done || _page != Page::Side || side < 0 || side >= Sides::count()) return;
    _done = true;
    if (auto* s = Settings::of(this)) s->set_side(side);
    auto* actions = InputActions::of(this);
    if (actions) actions->modal.close(this);
    bool touch = actions && actions->touch;
    // Touch play keeps the pointer free and the interface's mouse input on; otherwise both go back
    // to the captured state.
    if (auto* in = eng::InputMap::of(tree()); in && !touch) in->set_mouse_mode(eng::InputMap::MouseMode::Captured);
    if (auto* ui = eng::Ui::of(tree()); ui && !touch) ui->set_mouse_enabled(false);
    // Listeners run while this node still exists, since the deletion is only queued.
    chosen.emit(_mode);
    queue_free();
}

bool ModeScreen::card(const char* id, const std::string& text, bool lit, float k, float min_h) {
    auto* ui = eng::Ui::of(tree());
    ImVec2 size(340.0f * k, min_h * k);
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    bool pressed = ImGui::InvisibleButton(id, size);
    bool hover = ImGui::IsItemHovered();
    ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 fill = lit ? IM_COL32(92, 74, 44, 240) : (hover ? IM_COL32(60, 56, 50, 235) : IM_COL32(36, 36, 36, 230));
    dl->AddRectFilled(p0, p1, fill, 10.0f * k);
    dl->AddRect(p0, p1, lit ? IM_COL32(246, 198, 96, 255) : IM_COL32(200, 196, 186, 110), 10.0f * k, 0,
                (lit ? 3.5f : 1.5f) * k);
    // The first line is the card's heading, the rest its description.
    float hs = 26.0f * k, fs = 19.0f * k, pad = 18.0f * k;
    size_t br = text.find('\n');
    std::string head = text.substr(0, br);
    // Skips the whole run of line breaks: "A\n\nB" gives the heading "A" and the body "B". Text
    // without a break is all heading.
    size_t from = br == std::string::npos ? std::string::npos : text.find_first_not_of('\n', br);
    std::string body = from == std::string::npos ? std::string() : text.substr(from);
    ImFont* hf = ui ? ui->font(eng::UiFont::Bold, hs) : ImGui::GetFont();
    ImFont* f = ui ? ui->font(eng::UiFont::Regular, fs) : ImGui::GetFont();
    float wrap = size.x - 2.0f * pad;
    dl->AddText(hf, hs, ImVec2(p0.x + pad, p0.y + pad), IM_COL32(250, 240, 220, 255), head.c_str(), nullptr, wrap);
    // Measured with the same wrap width as the drawing, so the body starts below a heading that
    // takes several lines.
    ImVec2 hsz = hf->CalcTextSizeA(hs, 1e9f, wrap, head.c_str());
    if (!body.empty())
        dl->AddText(f, fs, ImVec2(p0.x + pad, p0.y + pad + hsz.y + 12.0f * k), IM_COL32(226, 218, 200, 255),
                    body.c_str(), nullptr, wrap);
    return pressed;
}

void ModeScreen::draw() {
    auto* ui = eng::Ui::of(tree());
    if (!ui || _done) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float k = size_factor(eng::Vec2(vp->Size.x, vp->Size.y));
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    eng::Ui::begin_window("###mode_screen", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                                ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoSavedSettings);
    // Begin has already read both styles, so they can be popped here without touching later
    // windows.
    ImGui::PopStyleVar(2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 p0 = vp->Pos, p1(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    dl->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, 120));  // the world stays visible, dimmed

    std::vector<std::pair<std::string, std::string>> cards;  // id, text
    std::string title;
    float min_h = 190.0f;
    if (_page == Page::Mode) {
        title = eng::tr("MODE_TITLE");
        cards = {{"simple", eng::tr("MODE_SIMPLE") + "\n\n" + eng::tr("MODE_SIMPLE_DESC")},
                 {"real", eng::tr("MODE_REAL") + "\n\n" + eng::tr("MODE_REAL_DESC")}};
    } else {
        title = eng::tr("SIDE_TITLE");
        for (int s = 0; s < Sides::count(); ++s) cards.push_back({std::to_string(s), Sides::title(s)});
        // One side with a flag raises the whole row from 190 to 260, keeping the cards level.
        for (int s = 0; s < Sides::count(); ++s)
            if (Sides::flag(s)) min_h = 260.0f;
    }
    float gap = 28.0f * k;
    float row_w = float(cards.size()) * 340.0f * k + float(cards.size() - 1) * gap;
    float ts = 34.0f * k;
    ImFont* tf = ui->font(eng::UiFont::Bold, ts);
    ImVec2 tsz = tf->CalcTextSizeA(ts, 1e9f, 0.0f, title.c_str());
    // Centres the cards alone; the title hangs above them. In a 900 by 900 view with 190-high
    // cards, top is 355 and the title ends at 325.
    float top = p0.y + (vp->Size.y - min_h * k) * 0.5f;
    dl->AddText(tf, ts, ImVec2(p0.x + (vp->Size.x - tsz.x) * 0.5f, top - tsz.y - 30.0f * k),
                IM_COL32(246, 236, 214, 255), title.c_str());
    float x = p0.x + (vp->Size.x - row_w) * 0.5f;
    for (size_t i = 0; i < cards.size(); ++i) {
        ImGui::SetCursorScreenPos(ImVec2(x + float(i) * (340.0f * k + gap), top));
        // Sides were pushed in order from 0, so the card's index is the side's number.
        bool lit = _page == Page::Mode ? cards[i].first == highlighted_mode() : int(i) == highlighted_side();
        if (card(("##card" + cards[i].first).c_str(), cards[i].second, lit, k, min_h)) {
            if (_page == Page::Mode) {
                std::string m = cards[i].first;
                // Deferred because choose() turns the page, which the rest of this loop still
                // reads; the id is copied since cards dies with this call.
                call_deferred([this, m] { choose(m); });
            } else {
                int s = int(i);
                call_deferred([this, s] { choose_side(s); });
            }
        }
    }
    ImGui::End();
}

}  // namespace game
