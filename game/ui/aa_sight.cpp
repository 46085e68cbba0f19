/*
 * Shows a full-screen sight while the player sits in a vehicle with a mount whose sight is on.
 * Each tick `_process` decides visibility from the seat, and the callback registered with the UI
 * in `_ready` draws only if that flag is set. The geometry is computed apart from the drawing,
 * from the canvas size alone.
 */
#include "game/ui/aa_sight.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "engine/core/scene_tree.h"
#include "engine/ui/ui.h"
#include "game/combat/aa_mount.h"
#include "game/core/world.h"
#include "game/player/player.h"

namespace game {

AASight::AASight() : eng::Node("AASight") {}
AASight::~AASight() = default;

// The rings follow the shorter side: 1920 by 1080 gives a centre of 960.5, 540.5 and radii of
// 345.6 and 172.8.
AASight::Geometry AASight::geometry(float w, float h) {
    Geometry g;
    // One-pixel lines fall on pixel centres.
    g.cx = std::floor(w * 0.5f) + 0.5f;
    g.cy = std::floor(h * 0.5f) + 0.5f;
    g.r1 = 0.32f * std::min(w, h);
    g.r2 = g.r1 * 0.5f;
    return g;
}

void AASight::build(World& w) {
    auto* s = w.scene().add<AASight>();
    s->set_process(true);
}

void AASight::_process(double /*delta*/) {
    World* w = World::of(this);
    Player* p = w ? w->player.get() : nullptr;
    eng::Node* v = p ? p->seat_vehicle() : nullptr;
    bool on = false;
    if (v)
        for (const auto& c : v->children())
            if (auto* m = dynamic_cast<const AAMount*>(c.get()); m && m->sight_on) on = true;
    visible = on;
}

void AASight::_ready() {
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
}

void AASight::_exit_tree() {
    // The layer's callback captures `this`, so it is removed when the node leaves the tree. An id
    // of 0 means no layer.
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr; ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

void AASight::draw() {
    if (!visible) return;
    ImDrawList* dl = eng::Ui::begin_overlay("###aa_sight");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_on(dl, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
    ImGui::End();
}

void AASight::draw_on(ImDrawList* dl, float x0, float y0, float w, float h) const {
    Geometry g = geometry(w, h);
    auto pass = [&](ImU32 c, float shift) {
        float cx = x0 + g.cx + shift, cy = y0 + g.cy + shift;
        dl->AddLine(ImVec2(x0, cy), ImVec2(x0 + w, cy), c, 1.0f);
        dl->AddLine(ImVec2(cx, y0), ImVec2(cx, y0 + h), c, 1.0f);
        dl->AddCircle(ImVec2(cx, cy), g.r1, c, 128, 1.0f);
        dl->AddCircle(ImVec2(cx, cy), g.r2, c, 96, 1.0f);
    };
    // The halo is shifted one pixel right and down, so it shows beside the dark lines instead of
    // under them.
    pass(ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.97f, 0.9f, 0.25f)), 1.0f);
    ImU32 dark = ImGui::ColorConvertFloat4ToU32(ImVec4(0.05f, 0.05f, 0.04f, 0.9f));
    pass(dark, 0.0f);
    dl->AddRectFilled(ImVec2(x0 + g.cx - 1.5f, y0 + g.cy - 1.5f), ImVec2(x0 + g.cx + 1.5f, y0 + g.cy + 1.5f), dark);
}

}  // namespace game
