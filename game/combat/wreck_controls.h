#pragma once
// What a vehicle body offers its hit-point component: a wreck cannot be driven or flown.
namespace game {

class WreckControls {
public:
    virtual ~WreckControls() = default;
    // Every tick of a wreck: engines off ("engine_on", "engine_on"), throttle, collective,
    // drive input and taxi at 0.
    virtual void hold_wrecked() = 0;
    // Once at death: engine off, no longer driven or piloted, throttle 0.
    virtual void on_destroyed() = 0;
};

}  // namespace game
