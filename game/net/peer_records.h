#pragma once
// The records of another peer that the network world itself acts on, checked where they
// enter: a vehicle's door worked by its owner ("vdoor"), a launcher's lock on a vehicle
// ("lock"), a tank's cannon shot ("tgun"), a vehicle gun's trigger ("hgun"), a player taken on
// or let off a winch's hook ("hook_p"), and a body's hit points as the relay passes them on
// ("hp", and in "ent").
// Entity ids are only in range here; the network world looks them up.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

struct DoorEvent {
    static constexpr size_t DOOR_MAX = 32;
    int eid = 0;
    std::string door;  // "ramp", "lights" or a door of the vehicle
    int from = 0;      // the sender's slot as the relay stamped it
    static std::optional<DoorEvent> decode(const eng::Variant& ev);
};

struct LockRecord {
    int eid = 0;    // the vehicle held
    int state = 1;  // 1 held, 2 locked on
    static std::optional<LockRecord> decode(const eng::Variant& fx);
};

// A tank's cannon shot that another peer fired: the tank, the muzzle and the direction.
struct TankGunRecord {
    int eid = 0;
    eng::Vec3 from{0.0f};
    eng::Vec3 dir{0.0f, 0.0f, 1.0f};  // unit length
    static std::optional<TankGunRecord> decode(const eng::Variant& fx);
};

// The trigger of a vehicle's gun that another peer's occupant works: the vehicle, the seat, held
// or released, and the aim point. It only aims and sounds the copy; the rounds come on their own.
struct GunTriggerRecord {
    static constexpr size_t SEAT_MAX = 16;
    int eid = 0;
    std::string seat;  // lower-case letters, digits and '_'
    bool on = false;
    eng::Vec3 aim{0.0f};
    static std::optional<GunTriggerRecord> decode(const eng::Variant& fx);
};

// A winch took a player on its hook or let him go: the helicopter, the player's slot, and
// when let go whether he was set down in the cabin.
struct HookRecord {
    int eid = 0;
    int slot = 0;
    bool on = false;
    bool inside = false;
    static std::optional<HookRecord> decode(const eng::Variant& fx);
};

// The scorches the host still shows, told to one who just joined ("burns").
struct BurnsRecord {
    static constexpr size_t MAX = 64;
    int to = 0;  // the joiner's slot
    struct Scorch {
        eng::Vec3 p{0.0f}, n{0.0f, 1.0f, 0.0f};
        float r = 0.0f;
        double age = 0.0;
    };
    std::vector<Scorch> list;  // the sound entries, at most MAX
    static std::optional<BurnsRecord> decode(const eng::Variant& fx);
};

struct HpRecord {
    static constexpr size_t WHY_MAX = 32;
    std::optional<float> hp;  // finite; none keeps the body's own (the receiver clamps to its range)
    bool dead = false;
    int by = 0;               // who dealt the last hit (a slot, 0 none)
    std::string why;
    static std::optional<HpRecord> decode(const eng::Variant& m);
};

}  // namespace game
