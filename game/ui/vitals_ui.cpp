/*
 * Draws the player's health, armour, hit flash and death screen as an ImGui layer, and frees the
 * mouse pointer while he is dead. build() puts the node in the scene, then setup() binds the
 * vitals and registers draw() with the Ui. Each frame draw() asks look() for the values to show
 * and paints them, so the rules can be read apart from the drawing. The respawn button leads back
 * to the vitals through press_respawn().
 */
#include "game/ui/vitals_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "game/core/world.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/ui/arms_sight.h"

namespace game {

namespace {

ImU32 col(const eng::Color& c, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, std::clamp(alpha, 0.0f, 1.0f)));
}

const eng::Color PALE(1.0f, 0.96f, 0.88f, 0.78f);
const eng::Color RED(1.0f, 0.32f, 0.22f, 0.85f);
const eng::Color ARMOR(0.78f, 0.86f, 1.0f, 0.78f);

// A ring of copies of the text, as thick as given, under the text itself.
void outline(ImDrawList* dl, ImFont* f, float size, ImVec2 pos, const std::string& text, ImU32 c, float thickness) {
    // Twelve copies stand 30 degrees apart on a circle of half the thickness, so the rim shows
    // that far beyond the glyphs.
    const int n = 12;
    float r = thickness * 0.5f;
    for (int i = 0; i < n; ++i) {
        float a = float(i) / float(n) * eng::TAU;
        dl->AddText(f, size, ImVec2(pos.x + std::cos(a) * r, pos.y + std::sin(a) * r), c, text.c_str());
    }
}

}  // namespace

VitalsUI::VitalsUI() : eng::Node("VitalsUI") {}
VitalsUI::~VitalsUI() = default;

// May be called again to bind other vitals: the layer is added once, and draw() reads the current
// reference. The node must already be in a tree with a Ui, or no layer is added.
void VitalsUI::setup(Vitals* v) {
    vitals = v;
    if (!_layer)
        if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    set_process(true);
}

void VitalsUI::build(World& w) {
    auto* ui = w.scene().add<VitalsUI>();
    ui->setup(w.vitals.get());
    w.vitals_ui = ui;
}

// The layer's callback holds this node's pointer, so it must go before the node does. Clearing the
// handle lets a later setup() add a new layer.
void VitalsUI::_exit_tree() {
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr; ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

double VitalsUI::now() const { return tree() ? tree()->time() : 0.0; }

// Depends on nothing but its arguments and constants. now_s must be on the same clock as
// last_hit_t, or the flash is wrong.
VitalsUI::Look VitalsUI::look(const Vitals& v, double now_s) {
    Look l;
    l.button_visible = v.dead;
    l.button_enabled = v.dead && v.dead_t >= Vitals::RESPAWN;
    if (l.button_enabled)
        l.button_text = eng::tr("RESPAWN");
    else
        l.button_text = eng::trf("RESPAWN_IN", {int64_t(std::ceil(std::max(0.0f, Vitals::RESPAWN - v.dead_t)))});
    // Fades evenly over FLASH_SECONDS: 0.3 s after a hit k is 0.5 and the flash 0.225. The clamp
    // keeps a hit time ahead of now_s from exceeding full strength.
    float k = std::clamp(1.0f - float(now_s - v.last_hit_t) / FLASH_SECONDS, 0.0f, 1.0f);
    l.flash = !v.dead && k > 0.0f ? 0.45f * k : 0.0f;
    // Rounded up, so 0.4 health reads 1 and not 0. The low mark uses the rounded number: 30.2
    // shows as 31 and is not low yet.
    l.hp_number = int(std::ceil(std::max(0.0f, v.hp)));
    l.hp_low = l.hp_number <= 30;
    // The alpha swings between 0.70 and 1.0, once in about 785 ms (TAU / 0.008).
    l.hp_color = l.hp_low ? eng::Color(RED.x, RED.y, RED.z, 0.85f + 0.15f * std::sin(0.008f * float(now_s * 1000.0)))
                          : PALE;
    // Decided by the capacity, so armour that is used up still shows as 0.
    l.shield = v.armor_max() > 0.0f;
    l.armor_number = int(std::ceil(std::max(0.0f, v.armor())));
    // Darkens over the first 1.5 s of death, then holds at 0.55; at 0.75 s it is 0.275.
    l.veil = v.dead ? std::min(v.dead_t / 1.5f, 1.0f) * 0.55f : 0.0f;
    l.died_text = v.dead;
    l.revive_text = v.can_be_revived();
    return l;
}

// Without vitals the default Look comes back, with nothing visible and zero numbers.
VitalsUI::Look VitalsUI::look_now() const {
    const Vitals* v = vitals.get();
    return v ? look(*v, now()) : Look{};
}

// The countdown is not tested here; draw() keeps the button disabled until it has run out.
void VitalsUI::press_respawn() {
    if (Vitals* v = vitals.get()) v->respawn();
}

// Runs each frame while dead, so a pointer captured again in the meantime is released again. Modes
// other than Captured are left alone.
void VitalsUI::_process(double) {
    Vitals* v = vitals.get();
    if (!v || !v->dead || !tree()) return;
    // The dead need the pointer for the button.
    if (auto* in = eng::InputMap::of(tree()); in && in->mouse_mode() == eng::InputMap::MouseMode::Captured)
        in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
}

// A null camera, one outside a tree and a missing physics world give -1, the same as a ray that
// hits nothing.
float VitalsUI::range_to(const eng::Camera* camera, const std::vector<uint64_t>& ignore) {
    if (!camera || !camera->tree()) return -1.0f;
    auto* phys = eng::PhysicsWorld::of(camera->tree());
    if (!phys) return -1.0f;
    eng::Transform t = camera->global_transform();
    // The camera looks along its local -Z. Normalizing keeps a scaled basis from changing the
    // ray's length.
    eng::Vec3 dir = glm::normalize(t.basis * eng::Vec3(0.0f, 0.0f, -1.0f));
    eng::RayQuery q(t.origin, t.origin + dir * 5000.0f, 1 | 4 | 8);
    q.exclude = ignore;
    eng::RayHit h = phys->ray_cast(q);
    return h ? glm::length(h.point - t.origin) : -1.0f;
}

void VitalsUI::draw() {
    const Vitals* v = vitals.get();
    auto* ui = tree() ? eng::Ui::of(tree()) : nullptr;
    if (!v || !ui) return;
    const Look l = look(*v, now());
    ImDrawList* dl = eng::Ui::begin_overlay("###vitals");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 o = vp->Pos;
    const float w = vp->Size.x, h = vp->Size.y;
    const ImVec2 mid(o.x + w * 0.5f, o.y + h * 0.5f);

    // The hand weapon's sights, lock box and bars, on foot only, under everything else.
    if (const Player* p = v->player.get(); p && !v->dead && !p->seated())
        if (const Arms* arms = Arms::of(p)) ArmsSight::draw(dl, *ui, *arms, o, w, h);

    // The hit flash along the four edges (the corners, covered twice, come out darker).
    if (l.flash > 0.0f) {
        ImU32 c = col(eng::Color(0.7f, 0.05f, 0.02f, 1.0f), l.flash);
        // The bands take 12% of the smaller side: about 130 pixels on a 1920 by 1080 screen.
        float b = 0.12f * std::min(w, h);
        dl->AddRectFilled(o, ImVec2(o.x + w, o.y + b), c);
        dl->AddRectFilled(ImVec2(o.x, o.y + h - b), ImVec2(o.x + w, o.y + h), c);
        dl->AddRectFilled(o, ImVec2(o.x + b, o.y + h), c);
        dl->AddRectFilled(ImVec2(o.x + w - b, o.y), ImVec2(o.x + w, o.y + h), c);
    }

    // Health, then armour beside it.
    const float ks = std::clamp(h / 900.0f, 0.8f, 1.6f);
    // Draws a cross or shield with its number; b is the icon's left edge on the number's baseline.
    // Returns the number's right edge, so the next pair can follow however many digits there are.
    auto icon_number = [&](ImVec2 b, float k, const eng::Color& c, bool shield, int number) {
        const float s = 34.0f * k;
        const ImVec2 ctr(b.x + s * 0.5f, b.y - s * 0.5f - 6.0f * k);
        auto shape = [&](ImVec2 at, ImU32 fill) {
            if (!shield) {
                float bar = 0.32f * s;
                dl->AddRectFilled(ImVec2(at.x - bar * 0.5f, at.y - s * 0.5f), ImVec2(at.x + bar * 0.5f, at.y + s * 0.5f), fill);
                // Each arm is 0.34 s long and starts at the bar's edge: 0.34 + 0.32 + 0.34 spans
                // s. Overlapping the bar would darken the translucent fill in the middle.
                float arm = s * 0.5f - 0.16f * s;
                dl->AddRectFilled(ImVec2(at.x - bar * 0.5f - arm, at.y - bar * 0.5f), ImVec2(at.x - bar * 0.5f, at.y + bar * 0.5f), fill);
                dl->AddRectFilled(ImVec2(at.x + bar * 0.5f, at.y - bar * 0.5f), ImVec2(at.x + bar * 0.5f + arm, at.y + bar * 0.5f), fill);
            } else {
                float vv = 0.86f * s;
                // The outline runs clockwise on screen and must stay convex, as
                // AddConvexPolyFilled requires.
                ImVec2 pts[7] = {{-vv / 2, -s / 2}, {vv / 2, -s / 2}, {vv / 2, -0.05f * s}, {0.3f * vv, 0.3f * s},
                                 {0, s / 2},        {-0.3f * vv, 0.3f * s}, {-vv / 2, -0.05f * s}};
                for (auto& p : pts) p = ImVec2(at.x + p.x, at.y + p.y);
                dl->AddConvexPolyFilled(pts, 7, fill);
            }
        };
        shape(ImVec2(ctr.x + 2.0f * k, ctr.y + 2.0f * k), col(eng::Color(0, 0, 0, 1), 0.45f * c.w));
        shape(ctr, col(c, c.w));
        const float size = float(int(56.0f * k));
        ImFont* f = ui->font(eng::UiFont::Bold, size);
        std::string text = eng::strfmt("%d", {int64_t(number)});
        // The number stands on its baseline at b.
        float ascent = f ? f->Ascent * size / f->FontSize : size * 0.8f;
        ImVec2 at(b.x + s + 12.0f * k, b.y - ascent);
        outline(dl, f, size, at, text, col(eng::Color(0.1f, 0.08f, 0.06f, 1), 0.45f * c.w), float(int(7.0f * k)));
        dl->AddText(f, size, at, col(c, c.w), text.c_str());
        return at.x + eng::ui_draw::text_size(f, size, text).x;
    };
    ImVec2 anchor(o.x + 28.0f * ks, o.y + h - 30.0f * ks);
    float end = icon_number(anchor, ks, l.hp_color, false, l.hp_number);
    if (l.shield) icon_number(ImVec2(end + 34.0f * ks, anchor.y), ks, ARMOR, true, l.armor_number);

    // The death veil and its words.
    if (v->dead) {
        dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), col(eng::Color(0.05f, 0.0f, 0.0f, 1), l.veil));
        auto centred = [&](const std::string& s, float size, float baseline, const eng::Color& c) {
            ImFont* f = ui->font(eng::UiFont::Bold, size);
            ImVec2 sz = eng::ui_draw::text_size(f, size, s);
            float ascent = f ? f->Ascent * size / f->FontSize : size * 0.8f;
            dl->AddText(f, size, ImVec2(mid.x - sz.x * 0.5f, baseline - ascent), col(c, c.w), s.c_str());
        };
        centred(eng::tr("YOU_DIED"), 48.0f, mid.y - 40.0f, eng::Color(0.95f, 0.85f, 0.8f, 1.0f));
        if (l.revive_text) centred(eng::tr("CAN_REVIVE"), 20.0f, mid.y + 20.0f, eng::Color(0.85f, 0.8f, 0.75f, 0.9f));
    }
    // Closes the overlay window before the early return below, since each ImGui Begin needs its
    // End.
    ImGui::End();

    if (!l.button_visible) return;
    // The button stands centred 80 pixels below the middle.
    ImGui::SetNextWindowPos(ImVec2(mid.x - 160.0f, mid.y + 80.0f));
    // Without padding the 320-pixel button starts at the window's corner, so the offset of 160
    // really centres it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    bool shown = eng::Ui::begin_window("###respawn", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // The padding is taken up when the window begins, so the style is restored at once, shown or
    // not.
    ImGui::PopStyleVar();
    if (shown) {
        ImGui::PushFont(ui->font(eng::UiFont::Regular, 26.0f));
        ImGui::BeginDisabled(!l.button_enabled);
        // ImGui takes the identity from the part after ###, so the button stays the same one while
        // its countdown text changes.
        if (ImGui::Button((l.button_text + "###respawn_button").c_str(), ImVec2(320.0f, 64.0f))) press_respawn();
        ImGui::EndDisabled();
        ImGui::PopFont();
    }
    // End is due even when begin_window returned false.
    ImGui::End();
}

}  // namespace game
