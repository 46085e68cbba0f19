#pragma once
// The hub's own records of connections, rooms, members and the rooms' worlds, shared by its
// sign-in half (hub.cpp) and its world half (hub_world.cpp).
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/hub.h"
#include "relay/room_feed.h"

namespace relay {

struct Hub::Entity {
    int eid = 0;
    int kind = 0;
    std::string sub;
    int owner = 0;
    int spawn = -1, spot = -1;
    int parent = 0;  // entity id of the carrier, 0 none
    int holder = 0;  // slot of the member holding the item, 0 none
    // Seat id -> occupant: a player's slot, or minus a bot's entity id.
    std::map<std::string, int> seats;
    bool has_hp = false;
    double hp = 0.0;
    bool dead = false;
};

struct Hub::Member {
    Conn* conn = nullptr;
    Room* room = nullptr;
    int slot = 0;
    std::string nick;
    int rtt = 0;
    bool udp = true;
    uint64_t key = 0;
    std::optional<UdpPeer> peer;
    int eid = 0;
    // Server minus client clock, the smallest seen (fastest packet) over two windows.
    bool has_off = false;
    int64_t off_cur = 0, off_prev = 0;
    uint32_t off_start = 0;
};

struct Hub::Room {
    int id = 0;
    std::string name;
    bool locked = false;
    std::string salt, pass_hash;
    int max = 8;
    int host_slot = 0;
    std::map<int, std::unique_ptr<Member>> members;
    std::map<int, Entity> entities;
    int next_eid = 1;
    // The states and the latest state of every body; ticked by a worker.
    std::shared_ptr<RoomFeed> feed;
    // The events that change the world's lasting state, in order, for later entrants.
    std::vector<nlohmann::json> events;
    size_t event_bytes = 0;
    // World-gear ids taken and not yet back: a second take of one is refused.
    std::set<int64_t> gear_taken;
};

struct Hub::Conn {
    ConnId id = 0;
    std::string address;
    bool hello = false;
    bool busy = false;  // a sign-in is being checked; later messages wait
    std::deque<std::string> queue;
    bool replaying = false;
    uint32_t rate_start = 0;
    int rate_count = 0;
    int64_t account = 0;
    std::string login, nick, token;
    Member* member = nullptr;
    uint32_t deadline = 0;  // closed then unless signed in
    bool closing = false;
};


}  // namespace relay
