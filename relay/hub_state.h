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
    double hp = 0.0, max_hp = 0.0;
    bool dead = false;
    // Where the relay last let the body be (a rider or a stowed body: where its carrier was),
    // from the states it forwards: the reach of hits and doors is measured from it. States may
    // move a body from `base` (renewed each second) only as fast as its kind goes.
    bool has_at = false;
    float at[3] = {0, 0, 0};
    float base[3] = {0, 0, 0};
    uint32_t base_time = 0;
    bool jump = false;          // the next state may land anywhere (a seat change)
    uint32_t dead_at = 0;       // a person's last state with the dead flag (a respawn follows), 0 none
    uint32_t refused_since = 0; // the first of a run of refused states, 0 none
    int seated_in = 0;          // a person: the vehicle whose seat it holds, 0 none
    int riding = 0;             // the carrier its last state was given in, 0 none
};

// A refilling allowance: `rate` a second, at most `cap` saved up.
struct Budget {
    double left = -1.0;  // -1: full on first use
    uint32_t at = 0;
    bool spend(double amount, double rate, double cap, uint32_t now);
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
    // What a member may send others in a second: damage, effects and events, in bytes and in
    // messages.
    Budget damage, fx_msgs, fx_bytes, ev_msgs, ev_bytes;
    // Who hurt this member lately (slot -> when), so that a death credits only one of them.
    std::map<int, uint32_t> hurt_by;
    uint32_t blast_at = 0;  // this member's last blast effect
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
    // World-gear ids taken and not yet back, with their takers: a second take of one is refused.
    std::map<int64_t, int> gear_taken;
    // The kept events' count and bytes by sender, against each sender's share.
    std::map<int, std::pair<size_t, size_t>> kept_by;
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
