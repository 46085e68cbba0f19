#pragma once
// The test client's winch pair: "lifter" takes the cargo helicopter's controls, holds it 14 m
// over the lift point and lowers its hook; "lifted" waits under it on the other peer to be hooked and reeled into
// the cabin. CHECK_LIFT tells whether the hook took him and where he ended up.
#include "engine/core/math.h"
#include "game/app/bot_report.h"

namespace game {

class Helicopter;
class NetBot;

class LiftPair {
public:
    static constexpr float HOVER = 14.0f;
    static constexpr double HOVER_AT = 3.0, HOOK_AT = 6.0;
    static eng::Vec3 lift_at() { return eng::Vec3(300.0f, 0.0f, 0.0f); }

    LiftPair(NetBot& bot, bool lifter) : _bot(bot), _lifter(lifter) {}

    void tick(double online, double in_room);
    bot::LiftCheck check() const;

private:
    Helicopter* heli() const;
    // The lift point on the ground as this world has it.
    eng::Vec3 ground() const;

    NetBot& _bot;
    bool _lifter;
    bool _asked = false, _hover = false, _hook = false, _placed = false, _hooked = false;
    double _max_alt = 0.0;
};

}  // namespace game
