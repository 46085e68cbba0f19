#pragma once
// A squad whose goal lies far away takes a vehicle: once a second every squad with a live
// member looks for a free vehicle of its side among the depot's, gathers at it and boards it.
// A driver drives it to the goal and within 60 m everyone gets out and walks on; a
// helicopter's pilot flies to a landing zone short of the goal, sets down, lets the squad out
// and flies home; the plane's pilot flies over the goal, where the squad jumps, and comes back
// to park. Members that cannot reach the vehicle in time are left behind; a wreck ends the ride.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "game/bots/bot_rides.h"

namespace game {

class Bots;
class World;

class SquadRides : public BotRides {
public:
    static constexpr float RIDE_FROM = 350.0f;   // the lead must be farther than this from its goal
    static constexpr float AIR_FROM = 900.0f;    // a helicopter only beyond this
    static constexpr float PLANE_FROM = 2000.0f;  // the plane only beyond this
    static constexpr float BOARD_WAIT = 25.0f;   // s the driver waits for the crew
    static constexpr float BOARD_WAIT_AIR = 80.0f;
    static constexpr float STRAGGLE = 1.5f;      // after this many waits a straggler is left
    static constexpr float BOARD_NEAR = 6.0f;    // a soldier boards from this near
    static constexpr float GROUND_REACH = 120.0f;  // a vehicle this near the lead
    static constexpr float AIR_REACH = 350.0f;   // an aircraft this near the lead
    static constexpr float CREW_NEAR = 170.0f;   // members this near the vehicle ride
    static constexpr float CREW_NEAR_AIR = 400.0f;
    static constexpr float ARRIVE = 60.0f;       // everyone gets out this near the goal
    static constexpr float HELI_ARRIVE = 80.0f;  // a helicopter down this near its landing zone
    static constexpr float DRIVE_RADIUS = 30.0f;
    static constexpr float LZ_BACK = 250.0f;     // the most a landing zone lies short of the goal
    static constexpr float HOME_BESIDE = 30.0f;  // a helicopter lands this far beside a taken spot
    static constexpr float HOME_NEAR = 30.0f;    // down this near home, the pilot gets out
    static constexpr float RETURN_WAIT = 300.0f;  // s a flight home (or the plane's) may last
    // Ranks: the lowest rank plus distance wins.
    static constexpr float PLANE_RANK = 0.0f, HELI_RANK = 1.0f, GROUND_RANK = 2.0f, ATTACK_RANK = 3.0f;

    struct Ride {
        eng::NodeRef<eng::Node3D> vehicle;
        float t = 0.0f;  // s since the ride, or the flight home, began
        std::vector<eng::NodeRef<Trooper>> crew;  // flying home: only the pilot
        bool driving = false;  // the driver has set off
        bool has_lz = false;
        eng::Vec3 lz{0.0f};  // transport and cargo helicopters
        int home = -1;       // their depot spot
        bool back = false;   // flying home
        bool dropped = false;  // the plane has dropped the squad
    };

    // A test seam: which vehicles bots take (unset: the game's own vehicles, by class).
    std::function<bool(const eng::Node*)> usable;
    // A test seam: what kind of vehicle it is for the rides (unset: by class).
    enum class Kind { Ground, Heli, Attack, Plane };
    std::function<Kind(const eng::Node*)> kind_of;
    // A test seam: whether an aircraft stands on the ground (unset: its body says).
    std::function<bool(const eng::Node*)> grounded;

    SquadRides(Bots& bots, World& world) : _bots(bots), _world(world) {}

    void vehicles_tick() override;
    void forget_rides() override;
    bool reserved(const eng::Node3D* vehicle) const override;
    void plane_dropped(Trooper& pilot) override;
    void plane_parked(Trooper& pilot) override;

    // The ride of a side's squad, or null.
    const Ride* ride_of(int side, int squad) const;
    // What a candidate scores against a lead (lower wins).
    static float score(float rank, float distance) { return rank * 1000.0f + distance; }
    // The landing zone for a goal seen from a helicopter at `from`.
    static eng::Vec3 landing_zone(const eng::Vec3& from, const eng::Vec3& goal);
    // How near a soldier must stand to board a vehicle of that class key.
    static float board_near(const std::string& class_key);

private:
    using Group = std::vector<Trooper*>;
    Kind kind(const eng::Node* v) const;
    bool on_ground(const eng::Node* v) const;
    void tick_ride(const std::string& key, Ride& r, const eng::Vec3& goal, float far);
    void fly_home(const std::string& key, Ride& r);
    void start_ride(const std::string& key, const Group& g, float far);
    void end_ride(const std::string& key);
    // Out of its seat (when seated) and back on its own orders.
    void release(Trooper& t);
    std::string key_of_pilot(const Trooper& pilot) const;
    bool is_usable(const eng::Node* v) const;
    bool occupied(eng::Node3D* v) const;
    void log(const std::string& line) const;

    Bots& _bots;
    World& _world;
    std::map<std::string, Ride> _rides;
};

}  // namespace game
