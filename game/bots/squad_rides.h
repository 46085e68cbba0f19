#pragma once
// A squad whose goal lies far away takes a vehicle: once a second every squad with a live
// member looks for a free ground vehicle of its side among the depot's, gathers at it and
// boards it, its driver drives to the goal, and within 60 m of it everyone gets out and walks
// on. Members that cannot reach the vehicle in time are left behind; a wreck ends the ride.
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
    static constexpr float BOARD_WAIT = 25.0f;   // s the driver waits for the crew
    static constexpr float STRAGGLE = 1.5f;      // after this many waits a straggler is left
    static constexpr float BOARD_NEAR = 6.0f;    // a soldier boards from this near
    static constexpr float GROUND_REACH = 120.0f;  // a vehicle this near the lead
    static constexpr float CREW_NEAR = 170.0f;   // members this near the vehicle ride
    static constexpr float ARRIVE = 60.0f;       // everyone gets out this near the goal
    static constexpr float DRIVE_RADIUS = 30.0f;
    static constexpr float GROUND_RANK = 2.0f;

    struct Ride {
        eng::NodeRef<eng::Node3D> vehicle;
        float t = 0.0f;  // s since the ride began
        std::vector<eng::NodeRef<Trooper>> crew;
        bool driving = false;  // the driver has set off
    };

    // A test seam: which vehicles bots take (unset: the game's own vehicles, by class).
    std::function<bool(const eng::Node*)> usable;

    SquadRides(Bots& bots, World& world) : _bots(bots), _world(world) {}

    void vehicles_tick() override;
    void forget_rides() override;
    bool reserved(const eng::Node3D* vehicle) const override;

    // The ride of a side's squad, or null.
    const Ride* ride_of(int side, int squad) const;
    // What a candidate scores against a lead (lower wins).
    static float score(float rank, float distance) { return rank * 1000.0f + distance; }

private:
    using Group = std::vector<Trooper*>;
    void tick_ride(const std::string& key, Ride& r, const eng::Vec3& goal, float far);
    void start_ride(const std::string& key, const Group& g, float far);
    void end_ride(const std::string& key);
    bool is_usable(const eng::Node* v) const;
    bool occupied(eng::Node3D* v) const;
    void log(const std::string& line) const;

    Bots& _bots;
    World& _world;
    std::map<std::string, Ride> _rides;
};

}  // namespace game
