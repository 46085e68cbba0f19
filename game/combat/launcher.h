#pragma once
// The face a vehicle-borne launcher (the rocket truck's rack, the missile truck's erector)
// shows to the orders that aim it: the map's panel, the command paths, the network's orders.
// The launcher lives on its truck and registers with its world's `Launchers` while it lives.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/core/role_ref.h"

namespace eng {
class Node3D;
}

namespace game {

class World;

// What a launcher's status line and rows show.
struct LauncherHud {
    std::string status;     // a translation key, or an already translated text (the missile lock)
    int left = 0;
    int total = 0;
    int salvo = 1;          // index into the salvo choices
    float reload = -1.0f;   // seconds left of the rack reload while at rest and not full, else -1
    bool missile = false;
};

class Launcher {
public:
    enum class State { Stowed, Deploy, Raise, Turn, Fire, Hold, Stow };

    virtual ~Launcher() = default;

    // The truck that carries it (its side, its entity id, its position).
    virtual eng::Node3D* body() const = 0;
    virtual bool is_missile() const { return false; }
    // The unit's number on its side (lists sort by it) and its shown name.
    virtual int number() const = 0;
    virtual std::string title() const = 0;

    virtual float range_min() const = 0;
    virtual float range_max() const = 0;
    virtual float reload_time() const = 0;
    virtual State state() const = 0;
    // The current order's ground point (the origin before any order) and spread.
    virtual eng::Vec3 target() const = 0;
    virtual float spread() const = 0;
    // The salvo choice (0..3), also written by the map.
    virtual int salvo_index() const = 0;
    virtual void set_salvo_index(int i) = 0;

    virtual bool busy() const = 0;
    virtual bool ready_to_fire() const = 0;
    virtual int rockets_left() const = 0;
    virtual int total() const = 0;
    // Refuses (false) when not ready, out of range or for no rockets; else starts the order.
    virtual bool order(const eng::Vec3& point, int count, float spread) = 0;
    virtual LauncherHud hud() const = 0;
    // Seconds the world-wide heavy-missile lock still holds: infinite while one flies or is
    // being readied, the cool-down after a burst, 0 when free (and for rocket racks).
    virtual double lock_left() const { return 0.0; }

    // Horizontal distance from the truck to a point within [range_min, range_max].
    bool in_range(const eng::Vec3& point) const;
};

// The map's target mode as a truck sees it: the driver's fire opens it for his truck (the first
// of the list), where one tap on the ground fires it. The world's map registers here.
class TargetPicker {
public:
    virtual ~TargetPicker() = default;
    virtual void open_target(const std::vector<eng::Node3D*>& trucks) = 0;
};
struct TargetPickers {
    RoleRef<TargetPicker> map;
};

// The world's launchers, every side's, in making order.
struct Launchers {
    std::vector<RoleRef<Launcher>> all;
    void add(RoleRef<Launcher> l) { all.push_back(l); }
};

}  // namespace game
