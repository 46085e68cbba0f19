#pragma once
// The shared world's node as the start-up and the frame watch reach it. Offline only until
// world replication arrives: never online, owns everything, sends nothing.
#include <string>

#include "engine/core/node.h"
#include "engine/core/signal.h"

namespace game {

class NetWorld : public eng::Node {
public:
    NetWorld() : eng::Node("NetWorld") {}
    ~NetWorld() override;

    void attach(eng::Node* session, eng::Node* main, eng::Node* player);
    bool online() const { return false; }
    bool is_host() const { return false; }
    bool owned(const eng::Node*) const { return true; }
    int my_slot = 0;
    // The heads-up display's network line; empty offline.
    std::string status_text() const { return {}; }

    eng::Signal<std::string> player_joined;
    eng::Signal<std::string> player_left;

private:
    uint64_t _session = 0, _main = 0, _player = 0;
};

}  // namespace game
