#pragma once
// The gunner's post at a twin anti-aircraft mount, filled the same way by every carrier of one
// (the emplacement, the truck): the mount made on the gun model, an armed seat's trigger passed
// to it (on another peer's copy told to that peer, whose mount fires), a remote gunner's word
// held, the free yaw and limited pitch of the view, the sight, the weapon line, the mount's
// movers and firing in the network state, and the sight's frame for the local gunner. The
// carrier decides which seats are armed.
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"
#include "game/vehicles/vehicle_interface.h"

namespace eng {
class Node3D;
}

namespace game {

class AAMount;

class AAStation {
public:
    static constexpr float PITCH_LOW = -0.3f, PITCH_HIGH = 1.45f;  // rad, the seated view
    static constexpr float TELL_EVERY = 0.1f;                       // s between reports of a held trigger

    eng::NodeRef<AAMount> mount;

    // The mount, added under the carrier and set up with the gun model and the "aa_gun" sheet.
    AAMount* make(eng::Node3D* carrier, eng::Node3D* gun_model);

    // The optional operations a carrier offers through the station.
    static bool offers(VehicleOp op);

    // The carrier's answers for a seat; nothing for one the carrier does not arm now.
    // A trigger goes to the mount; on a copy of another peer's carrier, the local occupant's
    // trigger goes to that peer instead, once a frame (a held report wins over a released one
    // in the same frame).
    void set_trigger(eng::Node3D* carrier, const VehicleInterface& vi, const std::string& seat, bool on, const eng::Vec3& aim);
    // A trigger from a gunner on another peer (the network layer checked he sits there).
    void remote_trigger(const VehicleInterface& vi, const std::string& seat, bool on, const eng::Vec3& aim);
    // The seat "gunner" looks round freely, between PITCH_LOW and PITCH_HIGH up and down.
    static std::optional<LookLimits> look_limits(const std::string& seat);
    std::optional<SeatView> seat_view(const VehicleInterface& vi, const std::string& seat) const;
    static SeatHudState seat_hud(const VehicleInterface& vi, const std::string& seat);
    // The wreck: the guns fall silent.
    void stop();
    // The mount's yaw and pitch as movers and its firing as the fourth axis.
    void fill(VehicleNetState& s) const;
    void apply(const VehicleNetState& s);
    void set_puppet(bool on);

    // The sight's frame (the eye of the first armed seat the local player holds, if any) and,
    // on a copy, the local gunner's trigger told.
    void frame(eng::Node3D* carrier, const VehicleInterface& vi);

private:
    void tell(eng::Node3D* carrier);

    bool _told_on = false;
    double _told_at = -1e9;
    // The local gunner's reports on a copy since the last frame.
    bool _asked = false, _asked_on = false;
    std::string _asked_seat;
    eng::Vec3 _asked_aim{0.0f};
};

}  // namespace game
