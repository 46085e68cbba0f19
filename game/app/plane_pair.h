#pragma once
// The test client's cargo-plane pair: "pilot" flies the plane at 400 m with two jeeps in its
// hold, "rider" stands in its cabin on the other peer and opens the ramp from there. Both
// measure, in the plane's frame, how far the stowed jeeps drift, how much the first jeep's
// wheel turns and the steps of the watched person (the rider), for CHECK_PLANE.
#include <array>
#include <vector>

#include "engine/core/math.h"
#include "game/app/bot_report.h"

namespace eng {
class Node3D;
}

namespace game {

class CargoPlane;
class NetBot;

class PlanePair {
public:
    static constexpr float ALT = 400.0f, SPEED = 72.0f, THROTTLE = 0.7f;
    static constexpr float LOW = 100.0f;          // no measuring below this
    static constexpr double RAMP_AGAIN = 5.0;     // s between ramp requests that went unanswered
    static constexpr int ABOARD_TICKS = 30;       // a watched copy is measured this long after boarding
    static constexpr double SETTLE = 1.0;         // s the copy flies high before the rider steps in
    static constexpr double AIRBORNE_AT = 3.0, MEASURE_FROM = 8.0, RAMP_AT = 9.0, MEASURE_STOP = 6.0;
    // The jeeps' and the rider's places in the plane's frame.
    static std::array<eng::Vec3, 2> jeeps_at() { return {eng::Vec3(0.0f, 1.5f, -2.9f), eng::Vec3(0.0f, 1.5f, 2.1f)}; }
    static eng::Vec3 rider_at() { return eng::Vec3(0.0f, 1.5f, 5.0f); }

    PlanePair(NetBot& bot, bool pilot) : _bot(bot), _pilot(pilot) {}

    // One physics tick in the room, on the online clock (`in_room`: since entering it).
    void tick(double online, double in_room);
    // Every frame: the wheel's turning.
    void frame(double online);
    bot::PlaneCheck check() const;

private:
    CargoPlane* plane() const;
    eng::Node3D* jeep(int i) const;
    bool measuring(double online) const;
    void pilot_tick(CargoPlane* plane, double online, double in_room);
    void rider_tick(CargoPlane* plane, double online);
    void measure(CargoPlane* plane, double online);

    NetBot& _bot;
    bool _pilot;
    bool _asked = false, _airborne = false, _placed = false, _just_placed = false;
    bool _recorded = false, _has_prev = false;
    std::array<eng::Vec3, 2> _jeep0{};
    eng::Vec3 _prev{0.0f};
    double _drift = 0.0, _wheel = 0.0;
    bool _has_wheel = false;
    eng::Quat _wheel_prev{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<double> _steps;
    double _high_t = 0.0;
    double _ramp_next = 0.0;
    int _aboard = 0;
};

}  // namespace game
