#pragma once
// What the subsystems below the network world see of it: whether this peer plays online and
// hosts, the host's depot spawns, and the change of those roles. The network world implements
// it; a world without network has none, and subsystems then act as offline.
#include <string>

#include "engine/core/signal.h"

namespace game {

class NetLink {
public:
    virtual ~NetLink() = default;
    virtual bool online() const = 0;
    virtual bool is_host() const = 0;
    // Asks the host's relay for the vehicle of a depot spot.
    virtual void request_spawn(const std::string& sub, int spot) = 0;

    // Entering or leaving a room, or the host passing on.
    eng::Signal<> roles_changed;
};

}  // namespace game
