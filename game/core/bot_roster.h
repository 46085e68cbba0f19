#pragma once
// What the network world sees of the bot soldiers: the list it numbers them by ("bot:%d" is a
// soldier's place in it), each soldier's state to send or to show, and the bot events of the
// room. The bot manager implements it; a world without bots has none.
#include <cstdint>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/variant.h"

namespace game {

// A bot soldier's state on the wire: feet (in the carrier's frame while "carrier" is not 0),
// velocity, pose, animation code, flags (side, down, canopy), weapon's index, carrier's eid.
struct BotNetState {
    eng::Vec3 pos{0.0f}, vel{0.0f};
    float yaw = 0.0f, pitch = 0.0f;
    int anim = 0, flags = 0, gun = 0, act = 0, carrier = 0;
};

// A side's bot orders from another peer, checked: the sender plays on that side, and the
// configuration holds only known, bounded entries.
struct BotOrdersEvent {
    int side = 0;
    int from = 0;
    eng::Variant config;
};

// A bot killed by a player of another peer: the soldier's entity id and the killer's slot.
struct BotKillEvent {
    int eid = 0;
    int by = 0;
};

class BotRoster {
public:
    virtual ~BotRoster() = default;
    virtual int bot_total() const = 0;
    virtual eng::Node3D* bot_node(int index) const = 0;
    // The relay numbered the soldier; puppet: another peer simulates it.
    virtual void bind_bot(int index, int eid, bool puppet) = 0;
    virtual BotNetState bot_state(int index) const = 0;
    virtual void show_bot_state(int index, const BotNetState& s) = 0;
    virtual void receive_orders(const BotOrdersEvent& e) = 0;
    virtual void receive_kill(const BotKillEvent& e) = 0;
    // The relay seated a soldier another peer simulates (its entity id) in a vehicle's seat,
    // or got it up (vehicle null).
    virtual void seat_bot(int /*eid*/, eng::Node3D* /*vehicle*/, const std::string& /*seat*/) {}
};

}  // namespace game
