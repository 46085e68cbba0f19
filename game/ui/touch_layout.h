#pragma once
// The touch controls' arithmetic, free of nodes: which situation the player is in, which
// buttons that gives, where they stand on a screen of a given size, what a point hits, and
// the stick's and the lever's values. The overlay (TouchControls) feeds it what it reads of
// the world each frame.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/ui/touch_button.h"

namespace game {

class TouchLayout {
public:
    enum class Context { Modal, Foot, TankGun, Gun, Ride, Tank, Heli, Plane, Launcher, Car };

    // What the overlay reads of the player, his seat and his vehicle.
    struct Situation {
        bool modal = false;
        bool simple = false;  // the play mode
        bool seated = false;
        bool drive = false;   // the seat steers
        bool gun = false;     // a gun station
        bool armed = false;   // the vehicle is armed for this seat
        std::string kind;     // the vehicle's panel kind: car, tank, aa, heli or plane
        bool launcher = false, missile = false;
        size_t seats = 0;
        int weapons = 0;      // the pilot's weapon list
        bool winch = false;
        // On foot, what the context buttons may offer now.
        bool seat = false, door = false, ramp = false, pick = false, chute = false;
    };

    struct Layout {
        std::vector<TouchButton> cross, main, aux, wpn, top;
        // The throttle or collective lever's rectangle; empty (zero size) unless flying.
        eng::Vec2 lever_min{0.0f}, lever_max{0.0f};
        bool has_lever() const { return lever_max.y > lever_min.y; }
    };
    enum class Group { Cross, Main, Aux, Wpn, Top };
    struct Ref {
        Group group = Group::Main;
        int index = -1;
        bool valid() const { return index >= 0; }
    };

    static constexpr float STICK_R = 1.1f;  // units
    static constexpr float DEAD = 0.12f;
    static constexpr float SPRINT = 0.95f;
    static constexpr float LEVER_MIN = -0.2f;  // the plane's full reverse
    static constexpr float STICK_ZONE = 0.42f;  // of the width: the stick lands left of it

    static Context context_of(const Situation& s);
    static const char* name(Context c);
    static bool flying(Context c) { return c == Context::Heli || c == Context::Plane; }

    // The buttons of a context, unplaced.
    static Layout buttons(Context c, const Situation& s);
    // Changes whenever the overlay must be rebuilt.
    static std::string signature(Context c, bool simple, eng::Vec2 size, const Layout& l);
    // The unit: a seventh of the screen's smaller side.
    static float unit(eng::Vec2 size) { return std::min(size.x, size.y) / 7.0f; }
    // Places every button (and the lever) on a screen of that size.
    static void place(Layout& l, Context c, eng::Vec2 size);
    // The first button a point hits, in the order cross, main, aux, wpn, top.
    static Ref hit(const Layout& l, eng::Vec2 p);
    static TouchButton* at(Layout& l, Ref r);

    // The stick's vector for a finger: up to length 1, y down-screen; flying, y is flipped so
    // that pushing up pulls back.
    static eng::Vec2 stick(eng::Vec2 finger, eng::Vec2 centre, float u, bool flying);
    // One direction's strength past the dead band, 0..1.
    static float strength(float s);
    // The lever's value for a finger at height y (the heli's middle band and the plane's
    // reverse band and idle snap applied).
    static float lever_value(Context c, float y, const Layout& l);
};

}  // namespace game
