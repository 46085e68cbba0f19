/*
 * Shows the settings window and passes each change on to Settings as it is made. The drawing code
 * reads the current values afresh every frame and sends widget presses to the press and set
 * methods, so the menu keeps no second copy that could go stale. Bot counts are the exception in
 * timing: they change in memory, and closing compares them with the counts noted at opening before
 * saving them and rebuilding the bots. Opening also notes the pointer mode, which closing puts
 * back.
 */
#include "game/ui/settings_menu.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/ui/ui_look.h"
#include "game/ui/ui_scale.h"

namespace game {

// clang-format off
const std::array<SettingsMenu::Check, 12> SettingsMenu::CHECKS{{
    {&gfx::shadows, "SET_SHADOWS"},       {&gfx::tree_shadows, "SET_TREE_SHADOWS"},
    {&gfx::ssao, "SET_SSAO"},             {&gfx::glow, "SET_GLOW"},
    {&gfx::fog, "SET_FOG"},               {&gfx::film, "SET_FILM"},
    {&gfx::wind, "SET_WIND"},             {&gfx::lod_fade, "SET_LOD_FADE"},
    {&gfx::billboards, "SET_BILLBOARDS"}, {&gfx::grass, "SET_GRASS"},
    {&gfx::grass_far, "SET_GRASS_FAR"},   {&gfx::fps, "SET_FPS"},
}};
// Each row gives the key, label, low end, high end and step. The ranges are whole numbers of
// steps, such as 20 to 100 by 5 in 16 steps, so snapping reaches both ends exactly.
const std::array<SettingsMenu::Slider, 8> SettingsMenu::SLIDERS{{
    {&gfx::budget,          "SET_BUDGET",          0.3, 3.0,  0.1},
    {&gfx::tree_near,       "SET_TREE_NEAR",       0.5, 2.0,  0.05},
    {&gfx::tree_mid,        "SET_TREE_MID",        0.5, 2.0,  0.05},
    {&gfx::billboard_range, "SET_BB_RANGE",        500, 5000, 100},
    {&gfx::grass_near,      "SET_GRASS_NEAR",      20,  100,  5},
    {&gfx::grass_far_range, "SET_GRASS_FAR_RANGE", 60,  260,  10},
    {&gfx::dirt_edge,       "SET_DIRT_EDGE",       0,   20,   1},
    {&gfx::hour,            "SET_HOUR",            0,   24,   0.25},
}};
// clang-format on

SettingsMenu::SettingsMenu() : eng::Node("SettingsMenu") {}
SettingsMenu::~SettingsMenu() = default;

void SettingsMenu::_enter_tree() {
    if (auto* ui = eng::Ui::of(tree())) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()))
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); });
}

void SettingsMenu::_exit_tree() {
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    _layer = _handler = 0;
    // Releases the modal entry even if the menu leaves the tree while open. Unlike close, this
    // path saves no bot counts and emits nothing.
    if (auto* a = InputActions::of(this)) a->modal.close(this);
}

void SettingsMenu::open() {
    if (_open) return;
    Settings* s = Settings::of(this);
    // A copy, since set_bots edits the live counts; close compares the two.
    if (s) _bots_at_open = s->bot_count;
    _open = true;
    // Zero marks the content as not yet measured, so the first frame uses the full height allowed.
    _content_h = 0.0f;
    if (auto* a = InputActions::of(this)) a->modal.open(this);
    auto* in = eng::InputMap::of(tree());
    // Must be read before the mode is changed below, as close restores it.
    _pointer = in ? in->mouse_mode() : eng::InputMap::MouseMode::Captured;
    if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(true);
}

// Does nothing when already closed, so closed is emitted once per opening, after the pointer is
// restored and the counts are handled.
void SettingsMenu::close() {
    if (!_open) return;
    _open = false;
    if (auto* a = InputActions::of(this)) a->modal.close(this);
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(_pointer);
    // Interface mouse input follows the restored pointer: it stays on only if the pointer was
    // visible before the menu opened.
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(_pointer == eng::InputMap::MouseMode::Visible);
    Settings* s = Settings::of(this);
    // Only the net change counts: going from 5 to 8 and back to 5 neither saves nor rebuilds here.
    if (s && s->bot_count != _bots_at_open) {
        s->save();
        // An unset online callback counts as not being in a room. Inside a room the counts are
        // saved, but the bots are left as they are.
        bool in_room = online && online();
        if (!in_room && rebuild_bots) rebuild_bots();
    }
    closed.emit();
}

bool SettingsMenu::on_input(const eng::InputEvent& e) {
    if (!_open) return false;
    auto* in = eng::InputMap::of(tree());
    if (!in) return false;
    if (in->event_is_action(e, "pause") || in->event_is_action(e, "settings")) {
        // Releases and repeats of the two actions are swallowed without closing, so a key still
        // held from opening the menu does not shut it again.
        if (e.pressed && !e.echo) close();
        return true;
    }
    return false;
}

void SettingsMenu::press_mode(const std::string& mode) {
    if (auto* s = Settings::of(this)) s->set_mode(mode);
}

// An index outside the sides is ignored without a signal. A valid one emits side_changed even when
// it is the side already held.
void SettingsMenu::press_side(int side) {
    if (side < 0 || side >= Sides::count()) return;
    if (auto* s = Settings::of(this)) s->set_side(side);
    side_changed.emit(side);
}

void SettingsMenu::set_bots(int side, int n) {
    Settings* s = Settings::of(this);
    if (!s || side < 0 || side >= int(s->bot_count.size())) return;
    s->bot_count[size_t(side)] = std::clamp(n, 0, Settings::BOTS_MAX);  // in memory until close
}

void SettingsMenu::set_check(const GraphicsBool& key, bool on) {
    if (auto* s = Settings::of(this)) s->set_value(key, on);
}

// Brings a raw value onto the slider's grid, counted from its low end: with low 0.5 and step 0.05,
// 1.23 is 14.6 steps, rounds to 15 and gives 1.25. A non-finite value falls back to the low end.
double SettingsMenu::snap(const Slider& sl, double v) {
    if (!std::isfinite(v)) v = sl.lo;
    v = std::clamp(v, sl.lo, sl.hi);
    double n = std::round((v - sl.lo) / sl.step);
    // Whole steps from the low end, written back as the shortest decimal of the step.
    double out = sl.lo + n * sl.step;
    // Removes the floating-point residue of n * step, so a given step yields the same number each
    // time; draw relies on this when it compares with the stored value.
    out = std::round(out * 1e6) / 1e6;
    return std::clamp(out, sl.lo, sl.hi);
}

void SettingsMenu::set_slider(const Slider& sl, double v) {
    if (auto* s = Settings::of(this)) s->set_value(*sl.key, snap(sl, v));
}

void SettingsMenu::press_preset(int i) {
    if (auto* s = Settings::of(this)) s->apply_preset(i);
}

void SettingsMenu::press_reset() {
    if (auto* s = Settings::of(this)) s->reset_graphics();
}

// Splits decimal hours: 13.75 gives 13 and 45. The slider's top end of 24 wraps to hour 0, and the
// second modulo brings negative hours into range, -1 becoming 23.
std::pair<int, int> SettingsMenu::hour_parts(double h) {
    if (!std::isfinite(h)) h = 0.0;
    double whole = std::floor(h);
    // The tiny addition keeps a fraction that falls just short of a whole minute from being
    // floored to the minute before.
    int minutes = int(std::floor((h - whole) * 60.0 + 1e-9));
    int hour = ((int(whole) % 24) + 24) % 24;
    return {hour, minutes};
}

// The key's address selects the format: hours as a clock time with two-digit minutes, the budget
// as its plain value, the two tree distances as percentages (1.25 reads 125), and the rest as
// whole numbers.
std::string SettingsMenu::slider_label(const Slider& sl, double v) {
    if (sl.key == &gfx::hour) {
        auto [h, m] = hour_parts(v);
        std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
        return eng::trf(sl.label, {h, mm});
    }
    if (sl.key == &gfx::budget) return eng::trf(sl.label, {v});
    if (sl.key == &gfx::tree_near || sl.key == &gfx::tree_mid) return eng::trf(sl.label, {int(std::lround(v * 100.0))});
    return eng::trf(sl.label, {int(std::lround(v))});
}

void SettingsMenu::draw() {
    if (!_open) return;
    auto* ui = eng::Ui::of(tree());
    Settings* s = Settings::of(this);
    if (!ui || !s) return;
    auto* a = InputActions::of(this);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    UiScale::Fit fit = UiScale::fit(eng::Vec2(vp->Size.x, vp->Size.y), a && a->touch);
    ImDrawList* bg = eng::Ui::begin_overlay("###settings_veil");
    bg->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(0, 0, 0, 130));
    ImGui::End();

    eng::UiScaled scaled(*ui, fit.k, 16.0f);
    const float k = fit.k;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    eng::Ui::begin_window("###settings_menu", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
    const float width = 520.0f * k;
    // The scroll area grows with its content up to the fitted screen less 68 units.
    float max_h = (fit.content.y - 68.0f) * k;
    // Uses the height measured in the previous frame, so the window fits its content one frame
    // after opening and scrolls once the content exceeds max_h.
    float h = _content_h > 0.0f ? std::min(_content_h, max_h) : max_h;
    ImGui::BeginChild("##settings_scroll", ImVec2(width + 12.0f * k, h), false, 0);
    float top = ImGui::GetCursorPosY();

    ImGui::PushFont(ui->font(eng::UiFont::Bold, 24.0f * k));
    ImGui::TextUnformatted(eng::tr("SET_TITLE").c_str());
    ImGui::PopFont();

    auto toggle = [&](const std::string& label, bool on) {
        if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        bool pressed = ImGui::Button(label.c_str());
        if (on) ImGui::PopStyleColor();
        return pressed;
    };
    // Mode.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(eng::tr("MODE_LABEL").c_str());
    ImGui::SameLine(160.0f * k);
    // ImGui hides what follows the ## but counts it in the widget's id, so the buttons stay
    // distinct even if two translations read the same.
    if (toggle(eng::tr("MODE_SIMPLE") + "##mode_simple", s->mode == "simple")) press_mode("simple");
    ImGui::SameLine();
    if (toggle(eng::tr("MODE_REAL") + "##mode_real", s->mode == "real")) press_mode("real");
    // Side.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(eng::tr("SIDE_LABEL").c_str());
    int own = Sides::player_side(this);
    for (int i = 0; i < Sides::count(); ++i) {
        // The first button starts at the column used by the mode row; an offset of 0 places the
        // others right after their neighbour.
        ImGui::SameLine(i == 0 ? 160.0f * k : 0.0f);
        ImGui::PushID(i);
        if (toggle(Sides::title(i, true) + "##side", i == own)) press_side(i);
        ImGui::PopID();
    }
    // Bots per side.
    for (int i = 0; i < Sides::count() && i < int(s->bot_count.size()); ++i) {
        ImGui::PushID(100 + i);
        ImGui::TextUnformatted(eng::trf("SET_BOTS", {Sides::title(i, true), s->bot_count[size_t(i)]}).c_str());
        // The slider edits this copy, and set_bots clamps and stores it. Its own number is hidden
        // by the empty format because the label above shows the count.
        int n = s->bot_count[size_t(i)];
        ImGui::SetNextItemWidth(width);
        if (ImGui::SliderInt("##bots", &n, 0, Settings::BOTS_MAX, "")) set_bots(i, n);
        ImGui::PopID();
    }
    if (online && online()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(look::MUTED.x, look::MUTED.y, look::MUTED.z, 1));
        ImGui::TextUnformatted(eng::trf("SET_BOTS_NET", {NET_PER_SIDE}).c_str());
        ImGui::PopStyleColor();
    }
    // Switches, two to a row.
    for (size_t i = 0; i < CHECKS.size(); ++i) {
        bool on = s->graphics.get(*CHECKS[i].key);
        if (i % 2) ImGui::SameLine(width * 0.5f);
        if (ImGui::Checkbox(eng::tr(CHECKS[i].label).c_str(), &on)) set_check(*CHECKS[i].key, on);
    }
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(eng::tr("SET_PRESETS").c_str());
    for (size_t i = 0; i < Settings::PRESETS.size(); ++i) {
        if (i % 3) ImGui::SameLine();
        ImGui::PushID(int(i));
        if (ImGui::Button(eng::tr("SET_PRESET_" + std::to_string(i + 1)).c_str(), ImVec2(width / 3.0f - 8.0f * k, 0)))
            press_preset(int(i));
        ImGui::PopID();
    }
    // Sliders, each with its label above.
    for (const Slider& sl : SLIDERS) {
        double v = s->graphics.get(*sl.key);
        ImGui::TextUnformatted(slider_label(sl, v).c_str());
        float f = float(v);
        ImGui::SetNextItemWidth(width);
        ImGui::PushID(sl.label);
        if (ImGui::SliderFloat("##v", &f, float(sl.lo), float(sl.hi), "")) {
            double snapped = snap(sl, f);
            // Dragging within one step writes nothing: with the hour at 12.0, a drag to 12.1 snaps
            // back to 12.0 and equals the stored value.
            if (snapped != v) set_slider(sl, snapped);
        }
        ImGui::PopID();
    }
    if (ImGui::Button(eng::tr("SET_RESET").c_str())) press_reset();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(look::MUTED.x, look::MUTED.y, look::MUTED.z, 1));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(eng::tr("SET_HINT").c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    // Measured from the first row to the cursor after the last, plus the bottom padding; the next
    // frame sizes the scroll area with it.
    _content_h = ImGui::GetCursorPosY() - top + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace game
