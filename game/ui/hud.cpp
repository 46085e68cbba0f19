#include "game/ui/hud.h"

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"

namespace game {

Hud::~Hud() = default;

double Hud::now() const { return tree() ? tree()->time() : 0.0; }

void Hud::build(eng::Node*) {}

void Hud::feed_line(const std::string& text) {
    _feed.push_back({text, now() + FEED_SECONDS});
    while (_feed.size() > FEED_LINES) _feed.pop_front();
}

void Hud::chat_line(const std::string& text) {
    _chat.push_back({text, now() + CHAT_SECONDS});
    while (_chat.size() > CHAT_LINES) _chat.pop_front();
}

void Hud::_enter_tree() {
    set_process(true);
    if (auto* ui = eng::Ui::of(tree())) {
        _layers[0] = ui->add_layer(LAYER, [this] { draw(); }, this);
        _layers[1] = ui->add_layer(MESSAGE_LAYER, [this] { draw_messages(); }, this);
    }
}

void Hud::_exit_tree() {
    if (auto* ui = eng::Ui::of(tree()))
        for (int& id : _layers)
            if (id) ui->remove_layer(id), id = 0;
}

void Hud::_process(double) {
    double t = now();
    while (!_feed.empty() && _feed.front().until <= t) _feed.pop_front();
    while (!_chat.empty() && _chat.front().until <= t) _chat.pop_front();
}

void Hud::draw() {
    auto* ui = eng::Ui::of(tree());
    if (!ui || !visible) return;
    ImDrawList* dl = eng::Ui::begin_overlay("###hud");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImU32 warm = IM_COL32(255, 245, 224, 255);
    float right = vp->Pos.x + vp->Size.x - 12.0f, y = vp->Pos.y + 8.0f;
    auto right_text = [&](const std::string& s, float px, ImU32 col) {
        if (s.empty()) return;
        ImFont* f = ui->font(eng::UiFont::Regular, px);
        ImVec2 sz = eng::ui_draw::text_size(f, px, s);
        eng::ui_draw::text_outlined(dl, f, px, ImVec2(right - sz.x, y), col, s);
        y += sz.y + 2.0f;
    };
    if (_fps_visible)
        if (auto* r = eng::Renderer::of(this)) right_text(eng::strfmt("%d к/с", {int64_t(r->fps() + 0.5)}), 15.0f, warm);
    right_text(net_text, 15.0f, IM_COL32(255, 245, 224, 217));
    ImGui::End();
}

void Hud::draw_messages() {
    auto* ui = eng::Ui::of(tree());
    if (!ui || !visible || (_feed.empty() && _chat.empty())) return;
    ImDrawList* dl = eng::Ui::begin_overlay("###hud_messages");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImFont* f = ui->font(eng::UiFont::Regular, 20.0f);
    float y = vp->Pos.y + 40.0f;
    for (const auto& l : _feed) {
        ImVec2 sz = eng::ui_draw::text_size(f, 20.0f, l.text);
        eng::ui_draw::text_outlined(dl, f, 20.0f, ImVec2(vp->Pos.x + (vp->Size.x - sz.x) * 0.5f, y),
                                    IM_COL32(255, 245, 224, 255), l.text);
        y += sz.y + 4.0f;
    }
    float cy = vp->Pos.y + vp->Size.y * 0.5f + 200.0f;
    for (auto it = _chat.rbegin(); it != _chat.rend(); ++it) {
        ImVec2 sz = eng::ui_draw::text_size(f, 18.0f, it->text);
        cy -= sz.y + 2.0f;
        eng::ui_draw::text_outlined(dl, f, 18.0f, ImVec2(vp->Pos.x + vp->Size.x - 24.0f - sz.x, cy),
                                    IM_COL32(235, 240, 255, 255), it->text);
    }
    ImGui::End();
}

}  // namespace game
