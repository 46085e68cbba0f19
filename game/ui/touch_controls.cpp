/*
 * Turns fingers into movement, look, lever and button input, and draws the overlay that shows
 * them. Once a frame update() reads the player's situation, picks a context from it and swaps in a
 * new button set when that set's signature changes. Between frames on_input() gives a new finger
 * one role, tried in the order button, lever, stick, look, and keeps it by finger index until the
 * finger lifts. The results go out through the touch fields of InputActions and through action and
 * key events fed to the InputMap. A held button is remembered as a place in the current layout, so
 * buttons must be released before that layout is replaced.
 */
#include "game/ui/touch_controls.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/combat/artillery.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/ui/ui_look.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {
using C = TouchLayout::Context;
using T = eng::InputEvent::Type;
// The order is shared with the parts array in apply_stick(): forward, back, left, right. Changing
// one without the other sends the stick the wrong way.
const char* const MOVES[] = {"move_forward", "move_back", "move_left", "move_right"};
}  // namespace

TouchControls::TouchControls() { set_name("TouchControls"); }

void TouchControls::build_stage(World& w) {
    auto* a = InputActions::of(w.tree());
    if (!a || !a->touch) return;
    auto* t = w.scene().add<TouchControls>();
    t->build(w.player.get());
    w.touch_controls = t;
}

void TouchControls::build(Player* p) {
    player = p;
    set_process(true);
}

InputActions* TouchControls::actions() const { return InputActions::of(tree()); }

// The stored ids double as guards: a nonzero id means the layer or handler is already registered.
// _exit_tree() sets them back to 0 so that a later entry registers again.
void TouchControls::_enter_tree() {
    set_process(true);
    if (auto* ui = eng::Ui::of(tree()); ui && !_layer) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()); in && !_handler)
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); },
                                   eng::InputMap::Stage::Input, PRIORITY);
}

void TouchControls::_exit_tree() {
    // Buttons go first, while the layout and the input map can still be used to send their
    // releases.
    release_all_buttons();
    // With no stick finger apply_stick() works from a zero vector, which releases whatever
    // movement actions the stick still held.
    _stick = _look = _lever_finger = -1;
    apply_stick();
    // NaN means that there is no lever. Zero would not do, since it is a real setting: idle for a
    // plane, the middle for a helicopter.
    if (auto* a = actions()) a->touch_lever = std::nan("");
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    _layer = _handler = 0;
}

void TouchControls::_process(double) { update(); }

// Takes the first source with both sides above zero: the override, the display, then a fixed size
// that keeps the layout usable while no display size is known.
eng::Vec2 TouchControls::size() const {
    if (size_override.x > 0.0f && size_override.y > 0.0f) return size_override;
    if (auto* ui = eng::Ui::of(tree())) {
        eng::Vec2 s = ui->display_size();
        if (s.x > 0.0f && s.y > 0.0f) return s;
    }
    return eng::Vec2(1280.0f, 720.0f);
}

// Fills either the vehicle part or the on-foot part and leaves the other at its defaults. Without
// a player or seats only modal and simple are set.
TouchLayout::Situation TouchControls::situation() const {
    TouchLayout::Situation s;
    InputActions* a = actions();
    s.modal = a && a->modal;
    Settings* st = Settings::of(this);
    s.simple = st && st->simple();
    Player* p = player.get();
    PlayerSeats* ps = p ? p->seats.get() : nullptr;
    if (!ps) return s;
    eng::Node3D* v = p->seat_vehicle();
    VehicleInterface* vi = VehicleInterface::of(v);
    if (v && vi && ps->seat()) {
        const SeatPtr& seat = ps->seat();
        s.seated = true;
        s.drive = seat->drive;
        s.gun = seat->gun;
        // The vehicle is asked whether this seat is armed only after it says that it offers the
        // question at all.
        s.armed = vi->offers(VehicleOp::Armed) && vi->armed(seat->id);
        const VehicleHudState h = vi->hud_state();
        s.kind = h.kind;
        // A vehicle without a weapon list counts as having 0 weapons, which keeps the helicopter's
        // digit row away.
        s.weapons = h.list.value_or(0);
        s.winch = h.winch.has_value();
        s.seats = vi->seat_list().size();
        if (World* w = World::of(this))
            if (Launcher* l = artillery::launcher_of(*w, v)) {
                s.launcher = true;
                s.missile = l->is_missile();
            }
        return s;
    }
    const PlayerSeats::FootActions f = ps->actions_now();
    s.seat = f.seat;
    s.door = f.door;
    s.ramp = f.ramp;
    s.pick = f.pick;
    s.chute = f.chute;
    return s;
}

// Reads _ctx, so update() has to set the context before it calls this.
eng::Node3D* TouchControls::flying_vehicle() const {
    Player* p = player.get();
    return TouchLayout::flying(_ctx) && p ? p->seat_vehicle() : nullptr;
}

void TouchControls::update() {
    InputActions* a = actions();
    if (!a || !a->touch) return;
    const TouchLayout::Situation s = situation();
    _ctx = TouchLayout::context_of(s);
    // A screen that opens takes the fingers: the stick lets go so the player stops.
    if (_ctx == C::Modal && _stick >= 0) {
        _stick = _look = -1;
        // Applied at once, because the movement actions would otherwise stay held until some later
        // finger event.
        apply_stick();
    }
    // The lever belongs to one flying vehicle; entering another starts it at that one's
    // throttle (a helicopter's collective at the middle).
    if (eng::Node3D* v = flying_vehicle()) {
        if (_lever_vehicle.get() != v) {
            _lever_vehicle = v;
            VehicleInterface* vi = VehicleInterface::of(v);
            // A plane flying at throttle 0.6 starts with the lever at 0.6, so taking the seat does
            // not change its power. The clamp keeps this starting value out of the reverse range.
            _lever = _ctx == C::Plane && vi ? std::clamp(vi->hud_state().thr, 0.0f, 1.0f) : 0.0f;
        }
        a->touch_lever = _lever;
    } else {
        a->touch_lever = std::nan("");
        _lever_vehicle = nullptr;
        _lever_finger = -1;
    }
    // The set is built anew on each update but has no positions yet; place() runs only when the
    // signature differs from the stored one.
    TouchLayout::Layout l = TouchLayout::buttons(_ctx, s);
    const eng::Vec2 sz = size();
    std::string sig = TouchLayout::signature(_ctx, s.simple, sz, l);
    if (sig != _signature) {
        // Must come before the swap, since _held stores a group and an index. The second main
        // button is jump on foot but the sight in an armed tank, so a later release would reach
        // the wrong button. A finger still down afterwards no longer holds anything.
        release_all_buttons();
        a->touch_fire = false;
        TouchLayout::place(l, _ctx, sz);
        _layout = std::move(l);
        _signature = std::move(sig);
    }
}

// The trigger is only a flag, an action sets both the held state and an event, and a key is only
// an event. The on flag is set first, so the drawn state follows even when there are no input
// actions.
void TouchControls::press(TouchButton& b, bool down) {
    InputActions* a = actions();
    eng::InputMap* in = a ? a->map() : nullptr;
    b.on = down;
    if (!a) return;
    switch (b.kind) {
    case TouchButton::Kind::Fire: a->touch_fire = down; break;
    case TouchButton::Kind::Act:
        if (down)
            a->touch_held.set(b.value, 1.0);
        else
            a->touch_held.erase(b.value);
        if (in) in->feed_action(b.value, down, down ? 1.0f : 0.0f);
        break;
    case TouchButton::Kind::Key:
        if (in) in->feed_key(SDL_Scancode(b.scancode), down);
        break;
    }
}

void TouchControls::release_all_buttons() {
    // The map is moved to a local one and the member cleared before any release is sent, so
    // nothing that press() sets off can change the map this loop walks.
    auto held = std::move(_held);
    _held.clear();
    for (auto& [finger, ref] : held)
        if (TouchButton* b = TouchLayout::at(_layout, ref); b && b->on) press(*b, false);
}

// Splits the stick vector into four one-way strengths and holds or releases the matching movement
// actions. Screen y grows downwards, so a finger above the centre gives a negative y and feeds
// move_forward; while flying stick() flips y and the same push feeds move_back.
void TouchControls::apply_stick() {
    InputActions* a = actions();
    if (!a) return;
    eng::InputMap* in = a->map();
    const eng::Vec2 v = _stick >= 0 ? TouchLayout::stick(_stick_pos, _stick_centre, TouchLayout::unit(size()),
                                                        TouchLayout::flying(_ctx))
                                    : eng::Vec2(0.0f);
    // A vector of (-0.6, -0.8) gives forward 0.8, back 0, left 0.6 and right 0, before the dead
    // zone is taken off.
    const float parts[] = {std::max(-v.y, 0.0f), std::max(v.y, 0.0f), std::max(-v.x, 0.0f), std::max(v.x, 0.0f)};
    for (int i = 0; i < 4; ++i) {
        const std::string action = MOVES[i];
        const float k = TouchLayout::strength(parts[i]);
        if (k > 0.0f) {
            if (in) in->feed_action(action, true, k);
            a->touch_held.set(action, double(k));
            _stick_holds[action] = k;
        } else if (_stick_holds.erase(action)) {
            // Reached only when erase() found the action among those the stick held, so a resting
            // stick sends no repeated releases and leaves alone an action it did not press.
            if (in) in->feed_action(action, false, 0.0f);
            a->touch_held.erase(action);
        }
    }
    // The vector is at most 1 long, so this asks for a nearly full push in any direction. Letting
    // go, or leaving the foot context before the next call, ends the sprint through the else
    // branch.
    if (_ctx == C::Foot && glm::length(v) > TouchLayout::SPRINT)
        a->touch_held.set("sprint", 1.0);
    else
        a->touch_held.erase("sprint");
}

void TouchControls::set_lever(float y) {
    _lever = TouchLayout::lever_value(_ctx, y, _layout);
    if (InputActions* a = actions()) a->touch_lever = _lever;
}

// A pointer event that mirrors a finger: SDL's mouse made from a touch, or on a desktop with
// the mouse standing in for a finger, its left button and motion. True when it is dropped.
bool TouchControls::mirror(const eng::InputEvent& e, bool modal) {
    InputActions* a = actions();
    eng::InputMap* in = a ? a->map() : nullptr;
    const bool stand_in = in && in->emulate_touch_from_mouse() &&
                          (e.type == T::MouseMotion || (e.type == T::MouseButton && e.button == SDL_BUTTON_LEFT));
    // Events from a real mouse go on to the other handlers untouched.
    if (!e.emulated && !stand_in) return false;
    if (e.type == T::MouseButton) {
        if (e.pressed) {
            _mirror_down = true;
            // Decided at the press and kept until the release, so that a screen gets a whole click
            // or none of it. With a screen open, a press on the close button is dropped, and so
            // are its drag and its release.
            _mirror_passed = modal && !TouchLayout::hit(_layout, e.position).valid();
            return !_mirror_passed;
        }
        // Read before the reset on the next line, which would otherwise lose where the press went.
        const bool passed = _mirror_passed;
        _mirror_down = _mirror_passed = false;
        return !passed;
    }
    // With a screen open, motion passes while nothing is pressed or when the press itself was
    // passed on. With no screen open it is dropped.
    if (e.type == T::MouseMotion) return !(modal && (!_mirror_down || _mirror_passed));
    return !modal;  // the wheel
}

bool TouchControls::on_input(const eng::InputEvent& e) {
    InputActions* a = actions();
    if (!a || !a->touch) return false;
    const bool modal = a->modal;
    if (e.is_mouse()) return mirror(e, modal);
    if (!e.is_touch()) return false;
    // A finger at no real place is taken and goes nowhere (it would poison the look).
    if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y)) return true;
    const int f = e.index;
    const eng::Vec2 sz = size();
    switch (e.type) {
    case T::TouchDown: {
        const TouchLayout::Ref r = TouchLayout::hit(_layout, e.position);
        // A miss while a screen is open is left to that screen, before the lever, stick or look
        // can claim the finger.
        if (modal && !r.valid()) return false;
        if (TouchButton* b = TouchLayout::at(_layout, r)) {
            // A second down from a finger that already holds a button is swallowed without another
            // press.
            if (_held.count(f)) return true;
            _held[f] = r;
            press(*b, true);
            return true;
        }
        if (TouchLayout::flying(_ctx) && _lever_finger < 0 && _layout.has_lever()) {
            // The lever can be caught a quarter unit outside its frame. At 100 pixels a unit, a
            // frame from w-115 to w-35 takes fingers from w-140 to w-10.
            const float g = 0.25f * TouchLayout::unit(sz);
            const eng::Vec2 lo = _layout.lever_min - g, hi = _layout.lever_max + g;
            if (e.position.x >= lo.x && e.position.x <= hi.x && e.position.y >= lo.y && e.position.y <= hi.y) {
                _lever_finger = f;
                // The lever jumps to the finger on touch; it is not dragged from its old place.
                set_lever(e.position.y);
                return true;
            }
        }
        // A second finger in the stick zone fails this test while the stick is held and falls
        // through to the look.
        if (e.position.x < TouchLayout::STICK_ZONE * sz.x && _stick < 0) {
            _stick = f;
            // The centre is wherever the finger lands, so the stick starts at zero and moves only
            // once the finger does.
            _stick_centre = _stick_pos = e.position;
            apply_stick();
            return true;
        }
        if (_look < 0) {
            _look = f;
            _look_last = e.position;
        }
        return true;  // a further finger does nothing
    }
    case T::TouchUp: {
        auto it = _held.find(f);
        // A finger that holds a button is still handled here while a screen is open, so a button
        // pressed before the screen came up gets its release.
        if (modal && it == _held.end()) return false;
        if (it != _held.end()) {
            // Copied out first, because erasing the entry invalidates the iterator.
            const TouchLayout::Ref r = it->second;
            _held.erase(it);
            // With two fingers on one button the first to lift releases it; the second finds it
            // off and sends nothing.
            if (TouchButton* b = TouchLayout::at(_layout, r); b && b->on) press(*b, false);
        }
        if (f == _stick) {
            _stick = -1;
            apply_stick();
        }
        if (f == _lever_finger) _lever_finger = -1;  // the lever keeps its value
        if (f == _look) _look = -1;
        return true;
    }
    case T::TouchMove: {
        if (modal) return false;
        if (f == _stick) {
            _stick_pos = e.position;
            apply_stick();
        } else if (f == _lever_finger) {
            set_lever(e.position.y);
        } else if (f == _look) {
            // Added to what is already there, so several moves before the next read add up: x
            // going from 100 to 110 and then 125 gives 25.
            a->touch_look += e.position - _look_last;
            _look_last = e.position;
        }
        return true;
    }
    default: return false;
    }
}

// ---- drawing ----

void TouchControls::draw() {
    InputActions* a = actions();
    auto* ui = eng::Ui::of(tree());
    if (!a || !a->touch || !ui) return;
    // Paired with the ImGui::End() at the bottom, so a return added between the two would leave
    // the window open.
    ImDrawList* dl = eng::Ui::begin_overlay("###touch");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 o = vp->Pos;
    const eng::Vec2 sz(vp->Size.x, vp->Size.y);
    const float u = TouchLayout::unit(sz);
    // Layout positions count from the viewport's corner, while ImGui draws in absolute
    // coordinates.
    auto P = [&](eng::Vec2 p) { return ImVec2(o.x + p.x, o.y + p.y); };
    const ImU32 white = IM_COL32(255, 255, 255, 200);

    // The stick: where the finger holds it, else a dim one where the thumb rests.
    if (_ctx != C::Modal) {
        const float R = TouchLayout::STICK_R * u;
        if (_stick >= 0) {
            eng::Vec2 d = _stick_pos - _stick_centre;
            // Only the drawn knob is held to the rim; _stick_pos keeps the finger's real place.
            if (glm::length(d) > R) d *= R / glm::length(d);
            dl->AddCircleFilled(P(_stick_centre), R, IM_COL32(20, 22, 24, 90), 48);
            dl->AddCircle(P(_stick_centre), R, IM_COL32(255, 255, 255, 110), 48, 2.0f);
            dl->AddCircle(P(_stick_centre), 0.12f * u, IM_COL32(255, 255, 255, 120), 24, 2.0f);
            dl->AddCircleFilled(P(_stick_centre + d), 0.45f * u, IM_COL32(240, 240, 240, 150), 32);
        } else {
            // Only a hint of where to put the thumb: the stick itself starts wherever the finger
            // lands.
            const eng::Vec2 c(1.8f * u, sz.y - 1.8f * u);
            dl->AddCircleFilled(P(c), R, IM_COL32(20, 22, 24, 50), 48);
            dl->AddCircle(P(c), R, IM_COL32(255, 255, 255, 60), 48, 2.0f);
            dl->AddCircleFilled(P(c), 0.45f * u, IM_COL32(240, 240, 240, 70), 32);
        }
    }

    // The lever while flying: frame, the zero line or the red reverse band, the knob, the value.
    if (TouchLayout::flying(_ctx) && _layout.has_lever()) {
        const eng::Vec2 lo = _layout.lever_min, hi = _layout.lever_max;
        const float lmin = _ctx == C::Plane ? TouchLayout::LEVER_MIN : -1.0f;
        // The inverse of the straight part of lever_value(): 1 is at the top and lmin at the
        // bottom, so a helicopter's 0 falls halfway.
        auto y_of = [&](float v) { return hi.y - (v - lmin) / (1.0f - lmin) * (hi.y - lo.y); };
        dl->AddRectFilled(P(lo), P(hi), IM_COL32(20, 22, 24, 110), 4.0f);
        const float y0 = y_of(0.0f);
        if (_ctx == C::Plane)
            dl->AddRectFilled(P(eng::Vec2(lo.x, y0)), P(hi), IM_COL32(200, 40, 30, 110));
        else
            dl->AddLine(P(eng::Vec2(lo.x, y0)), P(eng::Vec2(hi.x, y0)), white, 2.0f);
        dl->AddRect(P(lo), P(hi), white, 4.0f, 0, 2.0f);
        const float ky = y_of(std::clamp(_lever, lmin, 1.0f));
        const float half = 0.17f * u, wide = 0.1f * u;
        dl->AddRectFilled(P(eng::Vec2(lo.x - wide, ky - half)), P(eng::Vec2(hi.x + wide, ky + half)),
                          IM_COL32(235, 235, 235, 220), 3.0f);
        std::string text;
        // A plane's lever below zero has just one value, so a word stands in for the number. A
        // helicopter shows its sign: 0.25 reads +25, and -0.25 brings its own minus.
        if (_ctx == C::Plane)
            text = _lever < 0.0f ? eng::tr("TOUCH_REVERSE") : eng::strfmt("%d%%", {int(std::lround(_lever * 100.0f))});
        else
            text = eng::strfmt(_lever > 0.0f ? "+%d" : "%d", {int(std::lround(_lever * 100.0f))});
        const float px = 0.22f * u;
        ImFont* f = look::font(ui, px, true);
        const ImVec2 ts = look::text_size(f, px, text);
        look::text(dl, f, px, ImVec2(o.x + (lo.x + hi.x) * 0.5f, o.y + lo.y - ts.y - 0.22f * u), look::Align::Center,
                   text);
    }

    // The buttons: a disc (red for the trigger) with a ring, the label fitted inside and the
    // key under it.
    auto button = [&](const TouchButton& b) {
        const bool fire = b.kind == TouchButton::Kind::Fire;
        const int alpha = b.on ? 190 : 120;
        const ImU32 fill = fire ? IM_COL32(190, 40, 30, alpha) : IM_COL32(18, 20, 22, alpha);
        dl->AddCircleFilled(P(b.pos), b.r, fill, 40);
        dl->AddCircle(P(b.pos), b.r, b.on ? IM_COL32(255, 255, 255, 230) : IM_COL32(255, 255, 255, 140), 40, 2.0f);
        // Digits are shown as they stand, other labels are translation keys. The cast is needed
        // because isdigit is undefined for negative char values.
        const bool digit = !b.label.empty() && std::isdigit(static_cast<unsigned char>(b.label[0]));
        const std::string label = digit ? b.label : eng::tr(b.label);
        ImFont* f = look::font(ui, 0.4f * b.r, true);
        // Leaves only this lambda: the disc stays without its text and the next button is still
        // drawn.
        if (!f) return;
        // Text width grows in step with font size, so one measurement at 100 pixels is enough. For
        // a radius of 40 the size is at most 16, but a label 500 wide at 100 is cut to 12 to stay
        // within 1.5 radii. The floor of 1 avoids dividing by zero for an empty label.
        const float w100 = std::max(1.0f, f->CalcTextSizeA(100.0f, FLT_MAX, 0.0f, label.c_str()).x);
        const float px = std::min(0.4f * b.r, 1.5f * b.r * 100.0f / w100);
        const bool caption = !b.key.empty();
        const ImVec2 ts = look::text_size(f, px, label);
        const float ly = o.y + b.pos.y - ts.y * 0.5f - (caption ? 0.12f * b.r : 0.0f);
        look::text(dl, f, px, ImVec2(o.x + b.pos.x, ly), look::Align::Center, label);
        if (caption) {
            const float cpx = 0.3f * b.r;
            look::text(dl, look::font(ui, cpx), cpx, ImVec2(o.x + b.pos.x, ly + ts.y), look::Align::Center, b.key,
                       look::MUTED);
        }
    };
    for (const auto* g : {&_layout.cross, &_layout.main, &_layout.aux, &_layout.wpn, &_layout.top})
        for (const TouchButton& b : *g) button(b);
    ImGui::End();
}

}  // namespace game
