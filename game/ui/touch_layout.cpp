/*
 * Works out which touch buttons the player gets, where they stand and what a finger on them means.
 * The functions here keep no state: a situation becomes a context, the context a set of buttons,
 * and place() then gives that set its positions and radii. A set that has not been placed has
 * radius 0 and cannot be hit. Lengths are multiples of unit(size), so the layout scales with the
 * screen. The order in which buttons() adds buttons matters, since place() goes by index and a Ref
 * names a button by group and index.
 */
#include "game/ui/touch_layout.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/strfmt.h"

namespace game {

namespace {

using K = TouchButton::Kind;
using C = TouchLayout::Context;

// The caption is only text to show; what gets pressed is the action name in value.
TouchButton act(const char* label, const char* icon, const char* caption, const char* action) {
    TouchButton b;
    b.label = label;
    b.icon = icon;
    b.key = caption;
    b.kind = K::Act;
    b.value = action;
    return b;
}

// Sends a physical key and no action, so whatever listens for that key decides what it does.
TouchButton key(const char* label, const char* icon, const char* caption, SDL_Scancode sc) {
    TouchButton b;
    b.label = label;
    b.icon = icon;
    b.key = caption;
    b.kind = K::Key;
    b.scancode = int(sc);
    return b;
}

TouchButton fire(const char* label) {
    TouchButton b;
    b.label = label;
    b.icon = "fire";
    b.kind = K::Fire;
    return b;
}

const char* SPACE = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB5\xD0\xBB";  // "Пробел"

TouchButton jump() { return act("TOUCH_JUMP", "jump", SPACE, "jump"); }
// Chute, seat and exit differ in label and icon but press the same interact action.
TouchButton chute() { return act("TOUCH_CHUTE", "chute", "F", "interact"); }
TouchButton seat() { return act("TOUCH_SEAT", "seat", "F", "interact"); }
TouchButton pick() { return act("TOUCH_PICK", "pick", "E", "pick"); }
TouchButton door() { return act("TOUCH_DOOR", "door", "Q", "door"); }
TouchButton ramp() { return act("TOUCH_RAMP", "ramp", "R", "ramp"); }
TouchButton exit_() { return act("TOUCH_EXIT", "exit", "F", "interact"); }
TouchButton engine() { return act("TOUCH_ENGINE", "engine", "I", "engines"); }
TouchButton brake() { return act("TOUCH_BRAKE", "brake", SPACE, "brake"); }
TouchButton flares() { return act("TOUCH_FLARES", "flares", "Z", "flares"); }
TouchButton sight() { return key("TOUCH_SIGHT", "sight", "Z", SDL_SCANCODE_Z); }
TouchButton zoom_in() { return key("TOUCH_ZOOM_IN", "up", "+", SDL_SCANCODE_EQUALS); }
TouchButton zoom_out() { return key("TOUCH_ZOOM_OUT", "down", "\xE2\x88\x92", SDL_SCANCODE_MINUS); }  // "−"
// Smoke and acro both press X, which works because buttons() does not put the two in one set.
TouchButton smoke() { return key("TOUCH_SMOKE", "smoke", "X", SDL_SCANCODE_X); }
TouchButton lights() { return key("TOUCH_LIGHTS", "lights", "L", SDL_SCANCODE_L); }
TouchButton acro() { return key("TOUCH_ACRO", "acro", "X", SDL_SCANCODE_X); }
TouchButton winch() { return key("TOUCH_WINCH", "winch", "H", SDL_SCANCODE_H); }
TouchButton hook() { return key("TOUCH_HOOK", "hook", "G", SDL_SCANCODE_G); }
// On foot: the hand weapon's aim toggle and reload, and the stance (a tap steps through the
// stances, a long hold stands up), on the keys the keyboard uses.
TouchButton aim() { return key("TOUCH_AIM", "aim", "Z", SDL_SCANCODE_Z); }
TouchButton reload() { return key("TOUCH_RELOAD", "reload", "R", SDL_SCANCODE_R); }
TouchButton stance() { return key("TOUCH_STANCE", "stance", "Ctrl", SDL_SCANCODE_LCTRL); }

// n runs from 1 to 9, as SDL numbers those keys in a row: 2 gives SDL_SCANCODE_2. The label starts
// with a digit, so it is drawn without translation.
TouchButton digit(int n) {
    TouchButton b = key("", "", "", SDL_Scancode(SDL_SCANCODE_1 + (n - 1)));
    b.label = std::to_string(n);
    b.icon = "wpn_" + std::to_string(n);
    return b;
}

// i must be 0 to 3, the size of both tables. An i of 2 gives SALVO_THIRD with caption 3 on the 3
// key.
TouchButton salvo(int i) {
    static const char* labels[] = {"SALVO_1", "SALVO_3", "SALVO_THIRD", "SALVO_ALL"};
    static const char* captions[] = {"1", "2", "3", "4"};
    return key(labels[i], "", captions[i], SDL_Scancode(SDL_SCANCODE_1 + i));
}

// The main cluster's slots from the bottom-right corner, in units; the sixth is for a full
// foot cluster (fire, jump and four context buttons).
constexpr std::array<eng::Vec2, 6> SLOTS = {eng::Vec2(-1.25f, -1.25f), eng::Vec2(-3.0f, -0.8f),
                                            eng::Vec2(-2.85f, -2.35f), eng::Vec2(-1.35f, -3.0f),
                                            eng::Vec2(-4.45f, -0.8f),  eng::Vec2(-4.3f, -2.3f)};

}  // namespace

// The first match wins, so the order is the rule: an open screen beats everything, then being on
// foot, then a seat that does not drive. A tank's driver gets Tank whether armed or not, while an
// armed tank seat that does not drive gets TankGun.
TouchLayout::Context TouchLayout::context_of(const Situation& s) {
    if (s.modal) return C::Modal;
    if (!s.seated) return C::Foot;
    if (!s.drive) {
        if (s.kind == "tank" && s.armed) return C::TankGun;
        // Any armed seat that does not drive fires from the gun set (a door gun, a gunner).
        if (s.gun || s.armed) return C::Gun;
        return C::Ride;
    }
    if (s.kind == "tank") return C::Tank;
    if (s.kind == "heli") return C::Heli;
    if (s.kind == "plane") return C::Plane;
    // Tested before the general vehicle cases, or a launcher would end up with the plain car set.
    if (s.launcher) return C::Launcher;
    // The anti-aircraft gun's seat "drives" but only turns and fires.
    if (s.kind == "aa") return C::Gun;
    return C::Car;
}

// These names go into the signature, so two contexts must not share one.
const char* TouchLayout::name(Context c) {
    switch (c) {
    case C::Modal: return "modal";
    case C::Foot: return "foot";
    case C::TankGun: return "tank_gun";
    case C::Gun: return "gun";
    case C::Ride: return "ride";
    case C::Tank: return "tank";
    case C::Heli: return "heli";
    case C::Plane: return "plane";
    case C::Launcher: return "launcher";
    case C::Car: return "car";
    }
    return "?";
}

// The first main button gets the corner slot and the biggest disc, so the trigger or the brake is
// added first. Aux buttons fill their columns from the top in the order added.
TouchLayout::Layout TouchLayout::buttons(Context c, const Situation& s) {
    Layout l;
    // Simple mode leaves out the engine button and changes nothing else in the set.
    const bool real = !s.simple;
    switch (c) {
    case C::Modal: break;
    case C::Foot:
        l.main.push_back(fire("TOUCH_FIRE"));
        l.main.push_back(s.chute ? chute() : jump());
        if (s.seat) l.main.push_back(seat());
        if (s.pick) l.main.push_back(pick());
        if (s.door) l.main.push_back(door());
        if (s.ramp) l.main.push_back(ramp());
        l.aux = {aim(), reload(), stance()};
        break;
    case C::Gun:
        l.main.push_back(fire("TOUCH_FIRE"));
        l.aux.push_back(exit_());
        break;
    case C::Ride: l.aux.push_back(exit_()); break;
    case C::TankGun:
    case C::Tank:
        // Always so for TankGun, which context_of() gives only to an armed seat; a tank's driver
        // may have no weapon and then gets just the aux buttons.
        if (s.armed) {
            l.main = {fire("TOUCH_FIRE"), sight()};
            l.aux = {zoom_in(), zoom_out()};
            l.wpn = {digit(1), digit(2)};
        }
        l.aux.push_back(exit_());
        if (c == C::Tank) {
            l.aux.push_back(smoke());
            if (real) l.aux.push_back(engine());
            l.aux.push_back(lights());
        }
        break;
    case C::Car:
        l.main.push_back(brake());
        l.aux.push_back(exit_());
        if (real) l.aux.push_back(engine());
        l.aux.push_back(ramp());
        l.aux.push_back(lights());
        break;
    case C::Launcher:
        l.main = {fire("TOUCH_ATTACK"), brake()};
        l.aux.push_back(exit_());
        if (real) l.aux.push_back(engine());
        l.aux.push_back(lights());
        l.aux.push_back(smoke());
        // Salvo sizes are offered for rockets only; a missile launcher has no weapon row.
        if (!s.missile)
            for (int i = 0; i < 4; ++i) l.wpn.push_back(salvo(i));
        break;
    case C::Plane:
        // A filled cross group is also what tells place() to make room for the lever.
        l.cross = {act("TOUCH_YAW_L", "yaw_l", "Q", "rudder_left"), act("TOUCH_YAW_R", "yaw_r", "E", "rudder_right")};
        l.aux.push_back(exit_());
        if (real) l.aux.push_back(engine());
        l.aux.push_back(brake());
        l.aux.push_back(ramp());
        l.aux.push_back(flares());
        break;
    case C::Heli:
        l.cross = {act("TOUCH_YAW_L", "yaw_l", "Q", "rudder_left"), act("TOUCH_YAW_R", "yaw_r", "E", "rudder_right")};
        if (s.armed) l.main.push_back(fire("TOUCH_FIRE"));
        l.aux.push_back(exit_());
        if (real) l.aux.push_back(engine());
        l.aux.push_back(acro());
        l.aux.push_back(ramp());
        if (s.winch) {
            l.aux.push_back(winch());
            l.aux.push_back(hook());
        }
        l.aux.push_back(flares());
        // One weapon needs no choice and gets no row; five weapons still give only the digits 1 to
        // 3.
        if (s.armed && s.weapons > 1)
            for (int n = 1; n <= std::min(s.weapons, 3); ++n) l.wpn.push_back(digit(n));
        break;
    }
    if (c != C::Modal && s.seated && s.seats > 1) l.aux.push_back(act("TOUCH_SWAP", "swap", "C", "switch_seat"));
    // With a screen open the close button is the only one, so a touch anywhere else misses and can
    // go on to the screen.
    if (c == C::Modal) {
        l.top.push_back(act("TOUCH_CLOSE", "close", "Esc", "pause"));
    } else {
        l.top.push_back(act("TOUCH_VIEW", "view", "V", "view"));
        l.top.push_back(act("TOUCH_MAP", "map", "M", "map"));
        // The inventory on foot only: seated, a weapon row may stand where a fourth one would.
        if (c == C::Foot) l.top.push_back(key("TOUCH_INV", "inventory", "Tab", SDL_SCANCODE_TAB));
        l.top.push_back(act("TOUCH_MENU", "menu", "P", "settings"));
    }
    return l;
}

// Tells update() when the layout must be replaced, for example "car real
// 1280x720|TOUCH_BRAKE,TOUCH_EXIT," and so on. The top row is left out because it depends on the
// context alone. Anything new that changes a set without changing its labels, context or size has
// to be added here.
std::string TouchLayout::signature(Context c, bool simple, eng::Vec2 size, const Layout& l) {
    std::string s = eng::strfmt("%s %s %dx%d|", {name(c), simple ? "simple" : "real", int(size.x), int(size.y)});
    for (const auto* g : {&l.main, &l.aux, &l.wpn, &l.cross})
        for (const TouchButton& b : *g) s += b.label + ",";
    return s;
}

void TouchLayout::place(Layout& l, Context c, eng::Vec2 size) {
    const float w = size.x, h = size.y, u = unit(size);
    const bool cross = !l.cross.empty();
    l.lever_min = l.lever_max = eng::Vec2(0.0f);
    if (cross) {
        // A strip 0.8 units wide and 3.45 tall along the right edge, near the bottom corner.
        l.lever_min = eng::Vec2(w - 1.15f * u, h - 3.9f * u);
        l.lever_max = eng::Vec2(w - 0.35f * u, h - 0.45f * u);
    }
    for (size_t i = 0; i < l.cross.size(); ++i) {
        // Two buttons one unit apart to the left of the lever. The right one can be hit up to
        // about 1.53 units from the edge, which stays clear of the lever's widened grab area at
        // 1.4.
        l.cross[i].pos = eng::Vec2(w - (3.05f - float(i)) * u, h - 0.95f * u);
        l.cross[i].r = 0.45f * u;
    }
    for (size_t i = 0; i < l.main.size(); ++i) {
        TouchButton& b = l.main[i];
        // While flying main buttons share one spot, so a flying set can hold only one. Elsewhere
        // the index is capped: a seventh button would land on the sixth instead of reading past
        // the table.
        b.pos = cross ? eng::Vec2(w - 2.55f * u, h - 2.55f * u) : eng::Vec2(w, h) + SLOTS[std::min(i, SLOTS.size() - 1)] * u;
        b.r = (i == 0 ? 0.78f : 0.55f) * u;
    }
    // The aux columns stop above the main cluster: higher while flying (the lever), and on
    // foot, where the cluster is tallest.
    const float y0 = 2.35f * u, step = 0.95f * u;
    const float limit = cross ? h - 4.4f * u : c == Context::Foot ? h - 3.6f * u : h - 2.6f * u;
    // How many buttons fit in one column. On a screen 8 units high the foot limit is 4.4, and (4.4
    // - 2.35) / 0.95 is about 2.2, so 3 fit; a car fits 4. At least 1, since the loop below
    // divides by it.
    const int per = std::max(int(std::floor((limit - y0) / step)) + 1, 1);
    for (size_t i = 0; i < l.aux.size(); ++i) {
        const int n = int(i);
        // Fills downwards, then starts a new column to the left. With 3 a column, index 4 is the
        // second row of the second column: 1.55 units from the right edge and 3.3 from the top.
        l.aux[i].pos = eng::Vec2(w - (0.6f + 0.95f * float(n / per)) * u, y0 + step * float(n % per));
        l.aux[i].r = 0.42f * u;
    }
    const size_t nw = l.wpn.size();
    for (size_t i = 0; i < nw; ++i) {
        // Counted from the end so that the row reads left to right yet sits against the right
        // edge: two buttons stand 1.6 and 0.6 units from it.
        l.wpn[i].pos = eng::Vec2(w - (0.6f + float(nw - 1 - i)) * u, 1.3f * u);
        l.wpn[i].r = 0.42f * u;
    }
    for (size_t i = 0; i < l.top.size(); ++i) {
        l.top[i].pos = eng::Vec2((0.6f + float(i)) * u, 0.6f * u);
        l.top[i].r = 0.42f * u;
    }
}

// A button reaches 15% beyond its disc, so neighbours can overlap; the first match in this group
// order wins. A miss gives a default Ref, which callers test with valid().
TouchLayout::Ref TouchLayout::hit(const Layout& l, eng::Vec2 p) {
    const std::pair<Group, const std::vector<TouchButton>*> groups[] = {
        {Group::Cross, &l.cross}, {Group::Main, &l.main}, {Group::Aux, &l.aux}, {Group::Wpn, &l.wpn}, {Group::Top, &l.top}};
    for (auto& [g, list] : groups)
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i].hit(p)) return Ref{g, int(i)};
    return {};
}

// Gives null for an unknown group or an index past the list, so a stale Ref does no harm by
// itself. The pointer leads into the layout's vector and must not be kept once the layout changes;
// keep the Ref.
TouchButton* TouchLayout::at(Layout& l, Ref r) {
    std::vector<TouchButton>* list = nullptr;
    switch (r.group) {
    case Group::Cross: list = &l.cross; break;
    case Group::Main: list = &l.main; break;
    case Group::Aux: list = &l.aux; break;
    case Group::Wpn: list = &l.wpn; break;
    case Group::Top: list = &l.top; break;
    }
    if (!list || r.index < 0 || r.index >= int(list->size())) return nullptr;
    return &(*list)[size_t(r.index)];
}

eng::Vec2 TouchLayout::stick(eng::Vec2 finger, eng::Vec2 centre, float u, bool flying) {
    // Written as a negation so that a NaN unit is turned away too.
    if (!(u > 0.0f)) return eng::Vec2(0.0f);
    eng::Vec2 v = (finger - centre) / (STICK_R * u);
    const float len = glm::length(v);
    if (!std::isfinite(len)) return eng::Vec2(0.0f);
    // Shortens the vector but keeps its direction: (3, 4) has length 5 and becomes (0.6, 0.8).
    if (len > 1.0f) v /= len;
    if (flying) v.y = -v.y;
    return v;
}

// Measures from the edge of the dead zone, so the strength grows from 0 without a jump and reaches
// 1 at full push. Halfway between DEAD and 1 gives 0.5. NaN counts as no push.
float TouchLayout::strength(float s) {
    if (!(s > DEAD)) return 0.0f;
    return std::clamp((s - DEAD) / (1.0f - DEAD), 0.0f, 1.0f);
}

float TouchLayout::lever_value(Context c, float y, const Layout& l) {
    if (!l.has_lever() || !std::isfinite(y)) return 0.0f;
    // 0 at the lower end and 1 at the top, and a finger beyond either end stays there. A quarter
    // of the way up gives a helicopter -1 + 2 * 0.25 = -0.5.
    const float f = std::clamp((l.lever_max.y - y) / (l.lever_max.y - l.lever_min.y), 0.0f, 1.0f);
    const float lo = c == Context::Plane ? LEVER_MIN : -1.0f;
    float v = lo + (1.0f - lo) * f;
    // A catch around the middle, so a thumb can find neutral: 0.06 becomes 0, while 0.1 stays.
    if (c == Context::Heli && std::fabs(v) < 0.1f) v = 0.0f;
    // Reverse is all or nothing, so a place below the zero line gives the full LEVER_MIN. Just
    // above the line, up to 0.03, the throttle drops to a true 0.
    if (c == Context::Plane) {
        if (v < 0.0f) v = LEVER_MIN;
        else if (v <= 0.03f) v = 0.0f;
    }
    return v;
}

}  // namespace game
