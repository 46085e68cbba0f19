#pragma once
// The operations every vehicle offers to the player, the bots, the camera, the network layer
// and the interface. Vehicles stand on different bodies, so this is a mixin beside the body
// class. The core operations are pure; the optional ones exist on some classes only: a
// caller asks offers(op) first and skips a vehicle without it (never an error). The default
// bodies of the optional operations do nothing and give empty answers.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/vehicles/seat_record.h"
#include "game/vehicles/vehicle_hud_state.h"
#include "game/vehicles/vehicle_net_state.h"

namespace eng {
class Node;
}

namespace game {

class CargoHold;

enum class VehicleOp {
    CanEnter,
    Armed,
    SetTrigger,
    RemoteTrigger,
    SelectWeapon,
    LookLimits,
    SeatView,
    SeatHud,
    Title,
    ToggleRamp,
    NearRamp,
    RampHint,
    NearDoor,
    ToggleDoor,
    DoorExit,
    CabinContains,
    HoldContains,
    GunStationNear,
    WinchToggle,
    WinchRelease,
    ToggleLights,
    SetStowed,
    EngineRunning,
    ZoomBy,
};

// The seated view's limits relative to the vehicle, radians: {yaw (low, high), pitch (low, high)}.
using LookLimits = std::array<eng::Vec2, 2>;

// An optical sight in use: the camera moves to origin and takes fov (degrees).
struct SeatView {
    eng::Vec3 origin{0.0f};
    float fov = 72.0f;
};

class VehicleInterface {
public:
    virtual ~VehicleInterface() = default;

    // The vehicle interface of a node, or nullptr when it is no vehicle.
    static VehicleInterface* of(eng::Node* node);
    // Whether the vehicle has an optional operation.
    virtual bool offers(VehicleOp /*op*/) const { return false; }

    // Core.
    // The live seat records in list order (the same records on every call).
    virtual const std::vector<SeatPtr>& seat_list() const = 0;
    // Puts who into the seat; a drive seat marks the body driven and starts the engine.
    virtual void occupy(const std::string& id, eng::Node* who) = 0;
    // Empties the seat and returns the world point where the occupant is to stand.
    virtual eng::Vec3 vacate(const std::string& id) = 0;
    virtual bool can_exit(const std::string& id) const = 0;
    // The local drive seat's input, once per physics tick; nothing on a wreck.
    virtual void control(double delta) = 0;
    virtual VehicleHudState hud_state() const = 0;
    virtual float camera_distance() const = 0;
    virtual VehicleNetState net_state() const = 0;
    virtual void net_apply(const VehicleNetState& state) = 0;
    // The movers that turn full circle (bit k for mover k): their 0..1 wraps, so a copy
    // interpolates them on the short arc.
    virtual uint8_t circular_movers() const { return 0; }
    virtual void set_puppet(bool on) = 0;

    // Optional.
    virtual bool can_enter(const std::string& /*id*/) const { return true; }
    virtual bool armed(const std::string& /*seat*/) const { return false; }
    virtual void set_trigger(const std::string& /*seat*/, bool /*on*/, const eng::Vec3& /*aim*/) {}
    virtual void remote_trigger(const std::string& /*seat*/, bool /*on*/, const eng::Vec3& /*aim*/) {}
    virtual void select_weapon(int /*n*/) {}
    virtual std::optional<LookLimits> look_limits(const std::string& /*seat*/) const { return std::nullopt; }
    virtual std::optional<SeatView> seat_view(const std::string& /*seat*/) const { return std::nullopt; }
    virtual SeatHudState seat_hud(const std::string& /*seat*/) const { return {}; }
    virtual std::string title() const { return {}; }
    virtual void toggle_ramp() {}
    virtual bool near_ramp(const eng::Vec3& /*p*/) const { return false; }
    virtual std::string ramp_hint() const { return {}; }
    virtual std::string near_door(const eng::Vec3& /*p*/) const { return {}; }
    virtual void toggle_door(const std::string& /*name*/) {}
    // A point just outside the open door nearest p; infinities when none is open enough.
    virtual eng::Vec3 door_exit(const eng::Vec3& /*p*/) const { return eng::Vec3(std::numeric_limits<float>::infinity()); }
    virtual bool cabin_contains(const eng::Vec3& /*p*/) const { return false; }
    virtual bool hold_contains(const eng::Vec3& /*p*/) const { return false; }
    virtual SeatPtr gun_station_near(const eng::Vec3& /*p*/, const eng::Vec3& /*look*/) const { return nullptr; }
    virtual void winch_toggle() {}
    virtual void winch_release() {}
    virtual void toggle_lights() {}
    virtual void set_stowed(bool /*on*/) {}
    virtual bool engine_running() const { return false; }
    virtual void zoom_by(float /*k*/) {}
    // The vehicle's cargo slots; none on vehicles without a hold.
    virtual CargoHold* cargo() const { return nullptr; }

    // Helpers for callers.
    SeatPtr seat(const std::string& id) const;  // nullptr for an unknown id
    // Whether the seat list offers seat switching (more than one seat).
    bool offers_seat_switch() const { return seat_list().size() > 1; }
    // The next free seat after `from` in list order, wrapping; nullptr when none.
    SeatPtr next_free_seat(const std::string& from) const;
    // A seat's trigger from a person: passed to set_trigger only when that person sits in the
    // seat and the seat is armed now; false when refused. Gun control never comes from
    // anyone but the seat's occupant.
    bool trigger_from(const std::string& seat, const eng::Node* by, bool on, const eng::Vec3& aim);
};

}  // namespace game
