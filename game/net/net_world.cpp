#include "game/net/net_world.h"

namespace game {

NetWorld::~NetWorld() = default;

void NetWorld::attach(eng::Node* session, eng::Node* main, eng::Node* player) {
    _session = session ? session->instance_id() : 0;
    _main = main ? main->instance_id() : 0;
    _player = player ? player->instance_id() : 0;
}

}  // namespace game
