#pragma once
// The relay's rooms and sign-in, free of any socket: the transport feeds it connections, text
// and binary frames and UDP datagrams, and it answers through Output. One thread calls it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <nlohmann/json_fwd.hpp>

#include "net_protocol/codec.h"
#include "relay/accounts.h"

namespace relay {

using ConnId = uint64_t;

// A UDP address kept as the socket takes it, so no datagram parses or prints an address.
struct UdpPeer {
    sockaddr_storage addr{};
    socklen_t len = 0;
    UdpPeer() = default;
    UdpPeer(const sockaddr* sa, socklen_t n);
    // From a literal IPv4 or IPv6 address (set-up and tests); empty when it is none.
    UdpPeer(const std::string& ip, uint16_t port);
    bool operator==(const UdpPeer& o) const;
};

// One datagram gathered from pieces: a header of its own and slices of a tick's shared bytes.
struct Datagram {
    const UdpPeer* to = nullptr;
    const iovec* iov = nullptr;
    size_t iovlen = 0;
};

// The transport. The hub's thread calls all of it; the snapshot batches also come from the
// workers that tick rooms, so a transport with workers makes those two thread-safe.
class Output {
public:
    virtual ~Output() = default;
    virtual void send_text(ConnId conn, std::string text) = 0;
    // A message that does not last (effects): a reader who lags loses it rather than his place.
    virtual void send_passing(ConnId conn, std::string text) { send_text(conn, std::move(text)); }
    // One large message (a joiner's world): it goes out as the socket drains and never counts
    // against the reader's allowance.
    virtual void send_bulk(ConnId conn, std::string text) { send_text(conn, std::move(text)); }
    virtual void send_binary(ConnId conn, netp::Bytes bytes) = 0;
    virtual void send_udp(const UdpPeer& peer, netp::Bytes bytes) = 0;
    // One room's snapshots of a tick. By default each is gathered and sent alone.
    virtual void send_datagrams(std::span<const Datagram> batch);
    virtual void send_frames(std::vector<std::pair<ConnId, netp::Bytes>>& frames);
    // Drops a connection; the transport reports it back through on_close.
    virtual void close(ConnId /*conn*/) {}
};

struct HubConfig {
    int tick_hz = 30;
    int udp_port = 0;                 // 0: no UDP, members go straight to the WebSocket
    Accounts::Cost hash_cost = Accounts::Cost::Interactive;
    int signin_failures = 10;         // failed sign-ins per address and login per minute
    int address_failures = 100;       // failed sign-ins per address per minute, over all logins
    int register_per_address = 10;    // new accounts per address in ten minutes
    int register_total = 60;          // new accounts per register_total_ms in all; a quarter kept for new addresses
    int register_total_ms = 60000;
    int max_hash_jobs = 32;           // password checks waiting or running; a quarter for new accounts
    int flood_penalty_ms = 10000;     // an address whose connection flooded waits this long to connect again
    int hello_ms = 10000;             // a new connection says hello within this
    int signin_ms = 60000;            // and signs in within this of its hello or its last try
    size_t max_datagram = 1200;       // snapshot datagram size
    size_t max_frame = 16384;         // snapshot size over the WebSocket
    size_t snapshot_budget = 14000;   // snapshot bytes per member and second before bodies thin out; 0 no limit
    float near_m = 150.0f;            // the distance at which a body's priority is that of its speed alone
    float close_m = 25.0f;            // bodies this near a member's player always go at the full rate
    int max_rooms = 500;
    int shards = 1;                   // room groups, each ticked by one thread of the transport
    size_t first_shard_rooms = 0;     // the first group takes this many rooms before the others get any; 0 even
    bool spread_ticks = true;         // each room at its own moment of the period; false: all at once
    int tick_step_ms = 2;             // rooms' moments lie this far apart: rooms sharing one go out together
};

// Runs slow work (password hashing) elsewhere and `done` back on the hub's thread.
using Offload = std::function<void(std::function<void()> work, std::function<void()> done)>;

class RoomFeed;
class FeedShards;

class Hub {
public:
    // Caps on what a client may send.
    static constexpr size_t MAX_TEXT = 64 * 1024;
    static constexpr size_t MAX_BINARY = 4096;
    static constexpr size_t MAX_LOGIN = 32, MAX_NICK = 24, MAX_PASS = 128, MAX_ROOM_NAME = 32, MAX_CHAT = 200;
    static constexpr int MAX_PLAYERS = 32;
    static constexpr size_t MAX_ENTITIES = 4096;   // per room
    static constexpr size_t MAX_EVENTS = 4096;     // stored per room
    static constexpr size_t MAX_EVENT_BYTES = 1 << 20;
    static constexpr size_t MAX_FX = 200;          // effects per batch
    static constexpr size_t MAX_SEATS = 16;        // per entity
    static constexpr double MAX_HIT = 1e6;
    // The most one weapon of the game does in one hit: to a vehicle or a building (a guided
    // missile's direct hit with its blast), and to a person (the heaviest rifle's bullet).
    static constexpr double MAX_WEAPON_HIT = 1200.0;
    static constexpr double MAX_PERSON_HIT = 200.0;
    static constexpr size_t MAX_EVENT_TEXT = 8 * 1024;  // one event
    static constexpr size_t MAX_FX_TEXT = 32 * 1024;    // one effect batch as relayed

    Hub(HubConfig cfg, Accounts& accounts, Output& out, Offload offload = {});
    ~Hub();

    void on_open(ConnId conn, const std::string& address);
    void on_text(ConnId conn, std::string_view text);
    void on_binary(ConnId conn, netp::ByteView bytes);
    void on_close(ConnId conn);
    void on_udp(const UdpPeer& from, netp::ByteView bytes);
    // Sends every room's snapshots gathered since the last call, all stamped now, and closes
    // late connections (tests; a transport ticks rooms as they come due with tick_shard).
    void tick();
    // The same in parts for a transport with workers: the hub's thread sweeps, and each of
    // cfg.shards workers ticks its own rooms as each comes due (any thread, one at a time per
    // shard), now_ms being the monotonic clock in ms; returns the shard's next due moment.
    void sweep();
    size_t shard_count() const;
    int64_t tick_shard(size_t shard, int64_t now_ms);

    // The server clock: monotonic ms mod 2^32. Tests may replace it.
    std::function<uint32_t()> clock;

    size_t connection_count() const { return _conns.size(); }
    bool signed_in(ConnId conn) const;
    // How far a connection has come toward playing; the transport makes room for a newcomer by
    // closing one that has come the least far, never one whose password is being checked.
    enum class Stage { opening, greeted, checking, member };
    Stage stage(ConnId conn) const;
    // True while new connections from address are refused after one of its own flooded.
    bool penalised(const std::string& address) const;
    size_t room_count() const { return _rooms.size(); }
    int online_count() const;

private:
    struct Conn;
    struct Room;
    struct Member;
    struct Entity;

    void handle(Conn& c, const std::string& type, const nlohmann::json& j);
    void pump(ConnId id);
    void send(Conn& c, const nlohmann::json& j);
    void send_to_room(Room& r, const nlohmann::json& j, const Member* except = nullptr);
    void send_error(Conn& c, const std::string& code, const std::string& text);
    bool signin_allowed(Conn& c, const std::string& what);
    void signin_failed(Conn& c, const std::string& what);
    bool register_allowed(Conn& c);
    void registration_ran(Conn& c);
    bool hash_slot(Conn& c, bool for_register);
    void close_late(uint32_t now);
    void signed_in(Conn& c, const Account& a, const std::string& token);
    void sign_out(Conn& c);
    void leave_room(Conn& c, bool kicked);
    void enter_room(Conn& c, Room& r);
    void send_room(Room& r);
    void send_world(Conn& c, Room& r);
    void take_states(Member& m, netp::ByteView packet, uint32_t now);
    uint64_t new_key();
    nlohmann::json room_json(const Room& r) const;
    nlohmann::json entity_json(const Room& r, const Entity& e) const;
    void do_register(Conn& c, const nlohmann::json& j);
    void do_login(Conn& c, const nlohmann::json& j);
    void do_auth(Conn& c, const nlohmann::json& j);
    void do_create(Conn& c, const nlohmann::json& j);
    void do_join(Conn& c, const nlohmann::json& j);
    void do_kick(Conn& c, const nlohmann::json& j);
    void do_chat(Conn& c, const nlohmann::json& j);
    // The world half (hub_world.cpp): the entity registry, seats, holds, hit points, events.
    bool world_message(Conn& c, const std::string& type, const nlohmann::json& j);
    void do_ent_new(Member& m, const nlohmann::json& j);
    void do_ent_del(Member& m, const nlohmann::json& j);
    void do_seat(Member& m, const nlohmann::json& j);
    void do_attach(Member& m, const nlohmann::json& j);
    void do_hit(Member& m, const nlohmann::json& j);
    void do_event(Member& m, const nlohmann::json& j);
    void do_fx(Member& m, const nlohmann::json& j);
    // Checks a "gear" event against what the room holds taken; false: neither relayed nor kept.
    bool gear_event(Member& m, const nlohmann::json& j);
    int new_eid(Room& r);
    void set_owner(Room& r, Entity& e, int slot);
    void set_seat(Room& r, Entity& e, const std::string& seat, int occupant);
    void remove_entity(Room& r, int eid);
    // The referee: a member's bodies, how far they reach, and what his messages may do.
    bool own_body(const Room& r, const Member& m, int eid) const;
    double reach_from(const Room& r, const Member& m, const float p[3]) const;
    // Where a body is for reach: its carrier's place now while it rides one, else its own last.
    static const float* place_of(const Room& r, const Entity& e);
    bool damage_allowed(Room& r, Member& m, double amount, const float* target, double reach);
    bool plausible_state(Room& r, Entity& e, netp::ByteView payload, uint32_t now);
    bool event_allowed(Member& m, const std::string& k, nlohmann::json& ev);
    bool fx_allowed(Room& r, Member& m, const nlohmann::json& fx);
    void close_conn(Conn& c, const char* why);
    // What a member's going means for the world: its player entity, seats and holds go, its
    // bodies pass to the host (named anew first when it was the host).
    void release_member(Room& r, int slot);

    HubConfig _cfg;
    Accounts& _accounts;
    Output& _out;
    Offload _offload;
    std::string _dummy_hash;
    std::unordered_map<ConnId, std::unique_ptr<Conn>> _conns;
    std::map<int, std::unique_ptr<Room>> _rooms;
    std::unique_ptr<FeedShards> _shards;
    std::unordered_map<uint64_t, Member*> _by_key;
    // Failure times by "address" and by "address login"; new-account times by address and in all.
    std::unordered_map<std::string, std::deque<uint32_t>> _failures;
    std::unordered_map<std::string, std::deque<uint32_t>> _registrations;
    std::deque<uint32_t> _all_registrations;
    int _hash_jobs = 0;
    std::unordered_map<std::string, uint32_t> _penalty;  // address -> until
    uint32_t _last_sweep = 0;
    int _next_room = 1;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace relay
