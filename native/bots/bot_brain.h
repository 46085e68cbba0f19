#pragma once
// What the bot manager asks of a bot brain: the bots it thinks for (set up once per rebuild),
// their path grid, their states, and each tick a step, its events and every bot's pose. The
// manager holds a brain only through this interface, so the brain can grow on its own.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"

namespace eng {
class CharacterBody;
}

namespace native {

// Order types and roles index name tables and are saved in the bot configuration: fixed.
enum BotOrder : int { ORDER_WAIT = 0, ORDER_MOVE = 1, ORDER_GUARD = 2, ORDER_PATROL = 3 };
enum BotRole : int { ROLE_RIFLE = 0, ROLE_SNIPER = 1, ROLE_MEDIC = 2, ROLE_ROCKET = 3 };
constexpr int ROLE_COUNT = 4;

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

// Something a bot wants done that the brain cannot do itself (fire, throw, revive...).
struct HiveEvent {
    std::string kind;
    int bot = -1;
    std::vector<eng::Vec3> points;  // eye and aim point, a target...
    int other = -1;                 // the bot to revive
};

// A rectangle in x and z.
struct NavRect {
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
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

    // The path grid, built before any bot: areas in x/z with a cell size, boxes in them.
    virtual void nav_clear() = 0;
    virtual int nav_add_area(const NavRect& rect, float cell) = 0;
    virtual void nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) = 0;
    virtual void nav_finish() = 0;

    // States.
    virtual void set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) = 0;
    virtual int get_order(int id) const = 0;
    virtual void set_down(int id, bool down) = 0;
    virtual void set_alive(int id, bool alive) = 0;
    virtual void set_local(int id, bool local) = 0;
    virtual void notify_hit(int id, const eng::Vec3& from) = 0;

    // Each tick: moves the live, local bodies; then the events since the last call and poses.
    virtual void step(float dt) = 0;
    virtual std::vector<HiveEvent> take_events() = 0;
    virtual HivePose get_pose(int id) const = 0;
    // The enemies a side's bots see (positions).
    virtual std::vector<eng::Vec3> get_spotted(int side) const = 0;
};

}  // namespace native
