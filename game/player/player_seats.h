#pragma once
// The player in vehicle seats: finding the seat he may take, entering it with the interact key,
// the seated tick (the drive seat steers through the vehicle's own control), switching seats,
// vehicle doors, and leaving at the vehicle's exit point once it is slow enough.
// It is a child of the player, his `seats`, and takes his tick while he sits.
#include <string>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "game/core/movement_owner.h"
#include "game/vehicles/seat_record.h"

namespace eng {
struct InputEvent;
}

namespace game {

class Carry;
class Player;
class PlayerGear;
class VehicleInterface;
class World;

class PlayerSeats : public eng::Node, public MovementOwner {
public:
    static constexpr float REACH = 0.9f;     // added to a seat's entry radius
    static constexpr float REF_H = 0.9f;     // the search point above the feet
    static constexpr float SIMPLE_H = 4.0f;  // the simple mode's reach to the eye
    static constexpr float SIMPLE_V = 4.5f;

    PlayerSeats();

    // Makes the seats child of the player, his `seats`, and one of his movement owners.
    static PlayerSeats* attach(Player& p);
    // Puts the world's player straight into a seat: the vehicle takes him, his body stops
    // colliding, the camera follows the vehicle from that seat; he drives it through its control
    // each tick and gets out with the interact key when the vehicle lets him. False when he has
    // no seats, the body is no vehicle or the seat is taken.
    static bool seat_player(World& w, eng::Node3D* vehicle, const SeatPtr& seat);
    // Stands the world's player up from his seat at the vehicle's exit spot.
    static void leave_seat(World& w);

    Rank movement_rank() const override { return Rank::Seat; }
    // Seated, the seat holds the body.
    Take take_tick(Player& p, double dt, eng::Vec2 move) override;

    struct Found {
        eng::Node3D* vehicle = nullptr;
        SeatPtr seat;
        explicit operator bool() const { return vehicle && seat; }
    };
    // The free seat whose entry the player stands at; the horizontally nearest eye wins.
    Found nearest_seat() const;
    bool enter_nearest();
    void sit(eng::Node3D* vehicle, SeatPtr seat);
    // Leaves the seat when the vehicle allows it.
    void leave();
    // Leaves the seat locally at once (also on death and when the vehicle goes). Virtual as a
    // test seam: a fake seat counts the leaving.
    virtual void net_stand();
    void switch_seat();
    // What the context buttons may offer now.
    struct FootActions {
        bool seat = false, door = false, ramp = false, pick = false, chute = false;
    };
    FootActions actions_now() const;
    // The ramp of the vehicle sat in, near the feet or within 16 m; false when none.
    bool ramp_near();
    // True when another peer simulates the vehicle: the request ("vdoor" with a door name of
    // the vehicle's own, "ramp" or "lights") goes to it and nothing moves here.
    bool ask_owner(const eng::Node3D* v, const std::string& what) const;
    // The nearest vehicle door near the feet toggled; false when none is near.
    bool toggle_vehicle_door();
    void forget_vehicle(const eng::Node3D* vehicle);

    bool seated() const { return _vehicle.valid() && _seat != nullptr; }
    eng::Node3D* vehicle() const { return _vehicle.get(); }
    // The vehicle sat in, or none. Virtual as a test seam: a fake seat in any node.
    virtual eng::Node3D* seat_vehicle() const { return seated() ? vehicle() : nullptr; }
    const SeatPtr& seat() const { return _seat; }
    bool seated_tick(double dt);
    // Where an armed seat aims: the first hit along the view within AIM_RANGE, else its end.
    static constexpr float AIM_RANGE = 1500.0f;
    eng::Vec3 aim_point() const;
    // The seated hint (exit or too fast), else the walking hint of a seat or a vehicle door.
    std::string hint() const;
    // The hint as shown: translated, the looked-at gear's title filled in.
    std::string hint_text() const;
    // The pick key (E): a door gunner leaves his station; on foot, gear is picked up.
    bool pick();
    // Interact (F), switch seat (C), pick (E) and drop (G); true when taken.
    bool input(const eng::InputEvent& e);

private:
    static constexpr const char* CARRY_HINT = "@carry";  // the carrying's own text
    Player* player() const;
    PlayerGear* gear() const;
    Carry* carry() const;
    // A free door-gun station near the feet along the look, if any vehicle offers one.
    Found gun_station() const;
    VehicleInterface* iface() const;
    // Where the body stands after leaving: the vehicle's point for the seat when a standing
    // capsule fits there, else the first other exit point that is free, else above the roof.
    eng::Vec3 safe_exit(eng::Node3D* v, const eng::Vec3& wanted) const;
    bool capsule_fits(const eng::Vec3& feet, const eng::Node3D* v) const;

    eng::NodeRef<eng::Node3D> _vehicle;
    SeatPtr _seat;
    bool _interact_held = false;
};

}  // namespace game
