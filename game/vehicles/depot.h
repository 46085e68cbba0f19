#pragma once
// Brings vehicles back: every vehicle (but the anti-aircraft emplacements) has a spot, the
// pose it stood at when the world began. A minute after a spot's vehicle is wrecked or gone,
// a new one of the same class and side is built there as soon as the spot is clear; a
// vehicle left empty and still far from its spot for five minutes is blown up so that it too
// comes back. Online only the host runs it and asks the network to spawn; every peer then
// builds through net_make.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"

namespace game {

class World;

struct DepotSpot {
    std::function<eng::Node3D*()> make;  // builds, places in the world and returns a new vehicle
    eng::Transform xform;                // the spot's pose
    eng::Vec3 size{0.0f};                // width, height, length of the box that must be clear
    eng::NodeRef<eng::Node3D> current;
    double left_t = 0.0;                 // s since the current vehicle was found gone
    double free_t = 0.0;                 // s the spot has stayed clear after the wait
    double idle_t = 0.0;                 // s the current vehicle has been abandoned
    std::string sub;                     // network sub-kind ("jeep" for the jeep family)
};

class Depot : public eng::Node {
public:
    static constexpr float AWAY = 15.0f;
    static constexpr double WAIT = 60.0;
    static constexpr double WAIT_FREE = 5.0;
    static constexpr double ABANDON = 300.0;
    static constexpr uint32_t CLEAR_MASK = 2 | 4 | 8;
    static constexpr float IDLE_SPEED = 1.0f;

    // Test seams in place of the vehicles' hit points (unset: their damage component answers),
    // a squad's ride (unset: never reserved) and the network (unset: the world's link).
    struct Hooks {
        std::function<bool(eng::Node3D*)> dead;                 // the damage component says wrecked
        std::function<void(eng::Node3D*)> forget;               // the damage component forgets the jump
        std::function<bool(eng::Node3D*, float, const std::string&)> hit;  // false: it has none
        std::function<bool(eng::Node3D*)> reserved;             // a squad's ride holds it
        // Online (host) the depot asks the world's network link for a new entity of the
        // sub-kind at the spot. Test seam: a depot outside a world asks this instead.
        std::function<void(int spot, const std::string& sub)> request_spawn;
    };
    Hooks hooks;
    bool online = false;

    Depot() : eng::Node("Depot") {}

    std::vector<DepotSpot> spots;

    // The network roles: the depot's own rebuilding runs offline and on the host only; online
    // it asks the network instead of building.
    void set_roles(bool is_online, bool host) {
        online = is_online;
        set_physics_process(!is_online || host);
    }
    // Follows the world's network roles from now on (a world without network stays offline).
    static void follow_net(World& w);
    // Appends a spot at the vehicle's present pose, all timers 0.
    void add(eng::Node3D* vehicle, std::function<eng::Node3D*()> make, const eng::Vec3& size, std::string sub = "jeep");
    // Builds the spot's vehicle here (also when the network announces it); none for an index
    // out of range, or while the spot's vehicle still stands.
    eng::Node3D* net_make(int spot);
    // Whether the spot's box is free of players, vehicles, people and items.
    bool spot_clear(const DepotSpot& s) const;
    bool gone(const DepotSpot& s) const;

    // One tick (the physics process; tests call it with their own tick length).
    void tick(double delta);

    eng::Signal<eng::Node3D*> spawned;

protected:
    void _physics_process(double delta) override { tick(delta); }

private:
    eng::Node3D* rebuild(int i);
    void watch(DepotSpot& s, double delta);
    void ask_spawn(int spot, const std::string& sub);
};

}  // namespace game
