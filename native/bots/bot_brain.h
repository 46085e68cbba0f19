#pragma once
// What the bot manager asks of a bot brain: the bots it thinks for (set up once per rebuild),
// their path grid, their states, and each tick a step, its events and every bot's pose. The
// manager holds a brain only through this interface, so the brain can grow on its own.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"

namespace eng {
class CharacterBody;
class Node3D;
}

namespace native {

class VegScatter;

// Order types and roles index name tables and are saved in the bot configuration: fixed.
enum BotOrder : int { ORDER_WAIT = 0, ORDER_MOVE = 1, ORDER_GUARD = 2, ORDER_PATROL = 3 };
enum BotRole : int { ROLE_RIFLE = 0, ROLE_SNIPER = 1, ROLE_MEDIC = 2, ROLE_ROCKET = 3 };
constexpr int ROLE_COUNT = 4;
// What a pilot flies: nothing, a helicopter, an attack helicopter that fights, the plane.
enum BotAir : int { AIR_NONE = 0, AIR_HELI = 1, AIR_ATTACK = 2, AIR_PLANE = 3 };

// One bot's pose for its figure: yaw (0 faces -Z), aim pitch, horizontal speed m/s, stance
// (0 standing, 1 crouching, 2 prone), a value no one reads, weapon raised (above 0.5: up).
struct HivePose {
    float yaw = 0.0f, pitch = 0.0f, speed = 0.0f, stance = 0.0f, spare = 0.0f, raised = 0.0f;
};

// The weapon a bot fights with: range m, shots a second, spread in degrees, automatic,
// cartridges, reload seconds, a rocket weapon.
struct HiveWeapon {
    float range = 250.0f, rate = 8.0f, spread = 1.4f;
    bool automatic = false;
    int mag = 30;
    float reload = 2.5f;
    bool rocket = false;
};

// Something a bot wants done that the brain cannot do itself: "fire" and "rocket" (eye, aim
// point), "grenade" (target), "reload", "revive" (the bot to revive), and from a plane's
// pilot "drop" (over its drop point) and "parked" (back on the runway after a drop), and
// "landed" (a canopy on the ground).
struct HiveEvent {
    std::string kind;
    int bot = -1;
    std::array<eng::Vec3, 2> points{};  // eye and aim point, or the target first
    int count = 0;                      // points used
    int other = -1;                     // the bot to revive
};

// One person or crewed vehicle the bots may see besides each other, rebuilt every tick: the
// local player first, then visible remote players, then crewed vehicles.
struct HiveActor {
    uint64_t id = 0;  // its body's instance id
    eng::Vec3 pos{0.0f};
    int side = -1;
    bool alive = true;
    int key = -1;         // -1 the local player, -2... remote players, -100... vehicles
    float height = 1.8f;  // of its stance; 2.5 for a vehicle
    float yaw = 0.0f;
    bool person = true, vehicle = false;
    uint64_t seat_vehicle = 0;  // the vehicle sat in (a vehicle: itself), 0 none
    bool airborne = false;
    int stance = 0;
    float speed = 0.0f;
    bool loud = false;  // fired within 1.5 s
};

// What a bot at the wheel does with the vehicle this tick: throttle -1..1, steer -1..1 (left
// positive), brake 0..1. A pilot (air) also works the sticks, each -1..1: lift (a helicopter's
// collective), pitch (stick forward, nose down, positive), roll and yaw (right positive);
// throttle is then 0..1 (the plane's), steer its nose wheel on the ground, and engine its
// switch.
struct HiveDrive {
    float throttle = 0.0f, steer = 0.0f, brake = 0.0f;
    bool air = false, engine = false;
    float lift = 0.0f, pitch = 0.0f, roll = 0.0f, yaw = 0.0f;
};

// Microseconds the brain spent on each part since the last call, and the steps.
struct HiveStats {
    double sight = 0.0, decisions = 0.0, walking = 0.0, driving = 0.0;
    int steps = 0;
};

// A rectangle in x and z.
struct NavRect {
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
};

// An obstacle of the path grid: a box placed in the world.
struct NavBox {
    eng::Transform xf;
    eng::Vec3 half{0.0f};
};

class BotBrain : public eng::Node {
public:
    using eng::Node::Node;

    // Set-up; ids are 0, 1, 2... in adding order, and start again in a new brain.
    virtual int add_bot(eng::CharacterBody* body, int side) = 0;
    virtual int bot_count() const = 0;
    virtual void set_home(int id, const eng::Vec3& p) = 0;
    virtual void set_skill(int id, float skill) = 0;
    virtual void set_yaw(int id, float yaw) = 0;
    virtual void set_role(int id, int role) = 0;
    virtual void set_weapon(int id, const HiveWeapon& w) = 0;
    virtual void set_grenades(int id, int n) = 0;
    virtual void set_binoculars(int id, bool on) = 0;
    // The vegetation the bots take cover by; given once per brain, as soon as it exists.
    virtual void set_cover(std::shared_ptr<const VegScatter> scatter) = 0;

    // The path grid, built before any bot: areas in x/z with a cell size, boxes in them.
    virtual void nav_clear() = 0;
    virtual int nav_add_area(const NavRect& rect, float cell) = 0;
    virtual void nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) = 0;
    virtual void nav_finish() = 0;
    // The obstacles of an area changed inside a region (a hole, a collapse, a wreck): the
    // area's boxes with their origin there give way to these, and only that ground is redone.
    virtual void nav_replace(int area, const NavRect& region, const std::vector<NavBox>& boxes) = 0;

    // States.
    virtual void set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) = 0;
    virtual int get_order(int id) const = 0;
    virtual void set_down(int id, bool down) = 0;
    virtual void set_alive(int id, bool alive) = 0;
    virtual void set_local(int id, bool local) = 0;
    virtual void notify_hit(int id, const eng::Vec3& from) = 0;
    // The vehicle a bot sits in (none: on foot), whether it drives it and whether it shoots
    // from its seat. A brain that neither drives nor shoots may ignore it.
    virtual void set_vehicle(int /*id*/, eng::Node3D* /*vehicle*/, bool /*drives*/, bool /*shoots*/) {}
    // A driving bot in an aircraft flies it (AIR_NONE on foot); the plane takes off from and
    // comes back to the runway given by its centre, unit direction and length. A plane's pilot
    // drops its riders over the point of its move order ("drop") and reports "parked" once it
    // stands on the runway again.
    // Under a canopy: the bot sinks slowly, drifts toward its order's point and says "landed"
    // on the ground.
    virtual void set_chute(int /*id*/, bool /*on*/) {}
    virtual void set_air(int /*id*/, int /*mode*/, const eng::Vec3& /*runway*/, const eng::Vec3& /*dir*/,
                         float /*length*/) {}

    // Each tick: the people and vehicles besides the bots, then the step that moves the live,
    // local bodies; then the events since the last call (out is emptied and filled, its
    // buffer kept) and poses.
    virtual void set_actors(const std::vector<HiveActor>& rows) = 0;
    virtual void step(float dt) = 0;
    virtual void take_events(std::vector<HiveEvent>& out) = 0;
    virtual HivePose get_pose(int id) const = 0;
    // For a seated bot: the driver's inputs, and the gunner's trigger and aim point.
    virtual HiveDrive get_drive(int /*id*/) const { return {}; }
    virtual bool wants_fire(int /*id*/) const { return false; }
    virtual eng::Vec3 get_aim(int /*id*/) const { return eng::Vec3(0.0f); }
    // The enemies a side's bots see (positions).
    virtual std::vector<eng::Vec3> get_spotted(int side) const = 0;
    // For the log: a bot's path ahead, what it is doing, and the time spent.
    virtual std::vector<eng::Vec3> get_path(int id) const = 0;
    virtual int get_mode(int id) const = 0;
    virtual int get_air_phase(int /*id*/) const { return -1; }
    virtual HiveStats take_stats() = 0;
};

}  // namespace native
