#pragma once
// Bots in vehicles: which seats a soldier may take in which vehicle, the cabin places where
// soldiers ride as passengers of a carrier, boarding and getting out with the exit points,
// what a seated soldier does each tick (drive, shoot, sit on its seat) and the seat messages
// that tell the other peers about bots in real seats. The bot manager holds one.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "native/bots/bot_brain.h"

namespace eng {
class Node;
class Node3D;
}  // namespace eng

namespace game {

class Bots;
class Trooper;

class BotSeats {
public:
    static constexpr float EXIT_FREE = 8.0f;      // an exit moves at most this far to free ground
    static constexpr float EXIT_SIDE = 3.2f;      // out of a cabin, beside the place
    static constexpr float HANDBRAKE_BELOW = 2.0f;  // m/s

    // The vehicle's class as the seat tables know it: "Jeep", "Tank", "AAGun", "HeliAttack",
    // "HeliCargo", "HeliTransport" or "CargoPlane".
    static std::string class_key(const eng::Node* v);
    // The real seats a soldier may take, in the order boarding tries them, and the cabin places
    // (in the vehicle's frame) of a class.
    static const std::vector<std::string>& seats_of(const std::string& key);
    static const std::vector<eng::Vec3>& cabin_of(const std::string& key);
    // The real seats and then "cabin%d" for every cabin place.
    static std::vector<std::string> ride_seats(const eng::Node* v);
    // The index of a "cabin%d" id, -1 for any other.
    static int cabin_index(const std::string& seat);
    // Whether bots use the vehicle at all (never the rocket trucks).
    static bool usable(const eng::Node* v);
    static bool is_aa_gun(const eng::Node* v);

    // What a driver's throttle, steering and brake make of a car's or a tank's inputs: a
    // firm brake drives against the motion, a full one at walking pace holds the hand brake.
    struct Inputs {
        float drive = 0.0f, steer = 0.0f;
        bool handbrake = false;
    };
    static Inputs inputs_of(const native::HiveDrive& d, float speed);

    // The runway a plane boarded at `p` flies from: the nearest strip named "...runway" of the
    // base airfield's layout and then the jungle's, by its centre; none: the point, -Z, 1000 m.
    struct Runway {
        eng::Vec3 center{0.0f}, dir{0.0f, 0.0f, -1.0f};
        float length = 1000.0f;
    };
    Runway runway_near(const eng::Vec3& p) const;

    explicit BotSeats(Bots& bots) : _bots(bots) {}

    // Whether the soldier now sits there.
    bool enter_vehicle(Trooper& t, eng::Node3D* v, const std::string& seat);
    bool cabin_taken(const eng::Node3D* v, const std::string& seat) const;
    // Out, on free ground beside the vehicle (nothing when not seated).
    void leave_vehicle(Trooper& t);
    // One tick of a seated soldier this peer simulates.
    void ride(Trooper& t);
    // The body and the figure on the seat.
    void place_seated(Trooper& t);
    // A pilot's sticks, throttle, brake and engine switch onto a helicopter or the plane.
    static void fly(eng::Node3D* v, const native::HiveDrive& d);

private:
    void seat_message(Trooper& t, eng::Node3D* v, const std::string& seat, bool on);
    Bots& _bots;
};

}  // namespace game
