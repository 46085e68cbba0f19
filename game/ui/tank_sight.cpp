/*
 * Covers the view with a gun sight while the player sits in a tank whose sight is on. Each process
 * step finds the tank from the player's seat, and follow() sets the visibility and binds the
 * callbacks in source to a newly entered tank. The layer registered in _ready() then draws from
 * those callbacks, so drawing does not depend on the tank still existing. draw_on() derives its
 * geometry from the given rectangle, mainly through the radius of the eyepiece.
 */
#include "game/ui/tank_sight.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/vehicles/tank.h"
#include "game/ui/vitals_ui.h"

namespace game {

namespace {

ImU32 col(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

// Text with its baseline at y, centred in [x, x + box] (box 0: starting at x).
void text_at(ImDrawList* dl, eng::Ui& ui, const std::string& s, float size, float x, float box, float baseline,
             ImU32 c) {
    ImFont* f = ui.font(eng::UiFont::Bold, size);
    // AddText places the top of the text, so the ascent is subtracted to put the baseline at the
    // wanted height. The font's figure is for its own size: an ascent of 24 at size 32 becomes 12
    // at size 16.
    float ascent = f ? f->Ascent * size / f->FontSize : size * 0.8f;
    float left = x;
    if (box > 0.0f) left = x + (box - eng::ui_draw::text_size(f, size, s).x) * 0.5f;
    dl->AddText(f, size, ImVec2(left, baseline - ascent), c, s.c_str());
}

}  // namespace

TankSight::TankSight() : eng::Node("TankSight") {}
TankSight::~TankSight() = default;

std::string TankSight::mag_text(float mag) {
    // 3.5 gives "×3.5" and 12.4 gives "×12". The test comes before the rounding, so 9.96 still
    // takes this branch and reads "×10.0".
    if (mag < 10.0f) return eng::strfmt("×%.1f", {double(mag)});
    return eng::strfmt("×%d", {int64_t(std::lround(mag))});
}

std::string TankSight::range_text(float m) {
    // A negative distance means that nothing was measured; 0 is a real distance.
    return m < 0.0f ? eng::tr("RANGE_NONE") : eng::trf("RANGE_M", {int64_t(std::lround(m))});
}

std::optional<eng::Vec2> TankSight::impact_mark(const eng::Camera& cam, const eng::Vec3& point, float w, float h,
                                                float r) {
    eng::Vec3 s = cam.project(point, eng::Vec2(w, h));
    if (s.z < 0.0f) return std::nullopt;
    eng::Vec2 p(s.x, s.y);
    // Beyond r the mark would lie on the dark surround. In a 1920 x 1080 view r is 496.8, so a
    // point at (1400, 540) is 440 from the centre and is kept, while (1500, 540) is dropped. The
    // result is relative to the view's corner.
    if (glm::length(p - eng::Vec2(w * 0.5f, h * 0.5f)) > r) return std::nullopt;
    return p;
}

void TankSight::build(World& w) {
    auto* s = w.scene().add<TankSight>();
    s->set_process(true);
}

void TankSight::follow(Tank* t) {
    visible = t && t->sight_on;
    if (!visible) return;
    // Callbacks are bound once per tank. If the old tank is gone the reference yields null, which
    // differs from t, so a new one is bound.
    if (tank.get() == t) return;
    tank = t;
    // The callbacks capture this reference by value and test it on each call. Once the tank is
    // gone they return no impact, the lowest magnification, weapon 0 and an empty status.
    eng::NodeRef<Tank> ref(t);
    source.gun_impact = [ref]() -> std::optional<eng::Vec3> {
        if (const Tank* k = ref.get()) return k->gun_impact();
        return std::nullopt;
    };
    source.sight_mag = [ref] { return ref.valid() ? ref->sight_mag : Tank::MAG_MIN; };
    source.weapon = [ref] { return ref.valid() ? ref->weapon : 0; };
    source.gun_status = [ref] { return ref.valid() ? ref->gun_status() : std::string(); };
}

void TankSight::_process(double /*delta*/) {
    World* w = World::of(this);
    Player* p = w ? w->player.get() : nullptr;
    // In another kind of vehicle the cast gives null, which hides the sight just as being on foot
    // does.
    follow(p ? dynamic_cast<Tank*>(p->seat_vehicle()) : nullptr);
}

void TankSight::_ready() {
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
}

void TankSight::_exit_tree() {
    // The layer's callback captures this, so it must be gone before the node is.
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr; ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

void TankSight::draw() {
    auto* ui = tree() ? eng::Ui::of(tree()) : nullptr;
    if (!visible || !ui) return;
    ImDrawList* dl = eng::Ui::begin_overlay("###tank_sight");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_on(dl, *ui, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
    ImGui::End();
}

void TankSight::draw_on(ImDrawList* dl, eng::Ui& ui, float x0, float y0, float w, float h) {
    const float cx = x0 + w * 0.5f, cy = y0 + h * 0.5f;
    // Taken from the shorter side so that the circle fits: at 1920 x 1080 it leaves 43.2 pixels
    // above and below.
    const float r = 0.46f * std::min(w, h);
    const ImVec2 c(cx, cy);
    // The eyepiece: a faint warm glass, darkness around it and a black rim.
    dl->AddCircleFilled(c, r, col(1.0f, 0.85f, 0.55f, 0.06f), 128);
    const ImU32 dark = col(0.02f, 0.02f, 0.02f, 1.0f);
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(cx - r, y0 + h), dark);
    dl->AddRectFilled(ImVec2(cx + r, y0), ImVec2(x0 + w, y0 + h), dark);
    // Above and below the circle too, so a screen taller than wide shows no strips of view.
    dl->AddRectFilled(ImVec2(cx - r, y0), ImVec2(cx + r, cy - r), dark);
    dl->AddRectFilled(ImVec2(cx - r, cy + r), ImVec2(cx + r, y0 + h), dark);
    // The four rectangles leave a square around the circle. This ring reaches from r to 1.5 r and
    // so covers the square's corners, which lie at about 1.41 r.
    dl->AddCircle(c, 1.25f * r, dark, 128, 0.5f * r);
    dl->AddCircle(c, r, col(0, 0, 0, 0.8f), 128, 3.0f);

    // A tenth of the radius is the unit of the reticle, which therefore grows with the view.
    const float u = r / 10.0f;
    const float x_scale = cx - 0.72f * r;
    auto reticle = [&](ImU32 ink, float lw) {
        dl->AddLine(c, ImVec2(cx - 0.9f * u, cy + 1.4f * u), ink, lw);
        dl->AddLine(c, ImVec2(cx + 0.9f * u, cy + 1.4f * u), ink, lw);
        dl->AddLine(ImVec2(cx - 0.92f * r, cy), ImVec2(cx - 2.0f * u, cy), ink, lw);
        dl->AddLine(ImVec2(cx + 2.0f * u, cy), ImVec2(cx + 0.92f * r, cy), ink, lw);
        for (int i = 2; i <= 8; ++i) {
            float len = (i % 2 == 0 ? 0.9f : 0.5f) * u;
            for (float side : {-1.0f, 1.0f}) {
                float x = cx + side * float(i) * u;
                dl->AddLine(ImVec2(x, cy), ImVec2(x, cy + len), ink, 0.75f * lw);
            }
        }
        dl->AddLine(ImVec2(cx, cy + 2.2f * u), ImVec2(cx, cy + 0.9f * r), ink, lw);
        dl->AddLine(ImVec2(x_scale, cy - 5.0f * u), ImVec2(x_scale, cy + 5.0f * u), ink, lw);
        for (int i = 0; i <= 6; ++i) {
            // Seven marks spread over 10 u. The labels further down repeat this formula and have
            // to change with it.
            float y = cy - 5.0f * u + float(i) * 10.0f * u / 6.0f;
            dl->AddLine(ImVec2(x_scale, y), ImVec2(x_scale + 0.6f * u, y), ink, 0.75f * lw);
        }
    };
    const ImU32 halo = col(1.0f, 0.95f, 0.8f, 0.35f);
    const ImU32 ink = col(0.04f, 0.04f, 0.03f, 0.95f);
    // The wide pale pass goes first and the narrow dark one over it, which leaves a light edge
    // that keeps the lines visible on dark ground.
    reticle(halo, 4.0f);
    reticle(ink, 2.0f);

    // Cut to whole pixels: a radius of 250 gives u 25 and 13.75, so 13. At 1920 x 1080 the upper
    // limit of 20 applies.
    const float fs = float(int(std::clamp(0.55f * u, 11.0f, 20.0f)));
    for (int i = 0; i <= 6; ++i) {
        float y = cy - 5.0f * u + float(i) * 10.0f * u / 6.0f;
        text_at(dl, ui, std::to_string(4 * i), fs, x_scale + 0.8f * u, 0.0f, y + 0.35f * fs, ink);
    }

    World* world = World::of(this);
    eng::Camera* cam = world ? world->camera.get() : nullptr;
    if (cam && source.gun_impact)
        if (auto at = source.gun_impact())
            if (auto m = impact_mark(*cam, *at, w, h, r)) {
                ImVec2 p(x0 + m->x, y0 + m->y);
                dl->AddCircle(p, 0.45f * u, halo, 24, 3.0f);
                dl->AddCircle(p, 0.45f * u, ink, 24, 1.5f);
            }

    std::vector<uint64_t> ignore;
    // The player's own tank is passed as ignored, so that the range is not taken to its own hull.
    if (eng::Node3D* t = tank.get()) ignore.push_back(t->instance_id());
    // Kept on the screen where the eyepiece reaches its top edge.
    text_at(dl, ui, range_text(VitalsUI::range_to(cam, ignore)), fs + 4.0f, cx - 0.6f * r, 1.2f * r,
            std::max(y0 + fs + 8.0f, cy - r - 14.0f), col(1, 1, 1, 0.95f));

    // Unset callbacks fall back to plain values, so the status line can be drawn before a tank was
    // ever bound.
    float mag = source.sight_mag ? source.sight_mag() : 1.0f;
    int weapon = source.weapon ? source.weapon() : 0;
    std::string status = mag_text(mag) + "    " + eng::tr(weapon == 0 ? "WPN_TANK_GUN" : "WPN_TANK_MG") + "    " +
                         (source.gun_status ? source.gun_status() : std::string());
    text_at(dl, ui, status, fs, cx - 0.6f * r, 1.2f * r, cy + 0.82f * r, ink);
}

}  // namespace game
