#pragma once
// The shared world of a room: a record for every networked body (vehicles, items, players,
// bots), bound to a node here. The peer that owns a body simulates it and sends its states;
// every other peer shows it as a frozen puppet that follows the interpolated states. Seats,
// carriers, holds, respawns, hits and deletions are asked of the relay, and its answers make
// the change on every peer at once. Offline it owns everything and sends nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "game/core/net_link.h"
#include "game/net/net_clock.h"
#include "game/net/net_fast.h"
#include "game/net/net_track.h"

namespace game {

class Tank;
class VehicleInterface;
struct BurnsRecord;

class BotRoster;
class NetSession;
class NetPlayer;
struct HpRecord;
struct HookRecord;
struct LockRecord;
class Player;
class World;

struct EntityRecord {
    int eid = 0;
    int kind = 0;
    std::string sub;
    int spawn = -1;
    int spot = -1;
    int owner = 0;
    eng::NodeRef<eng::Node3D> node;
    NetTrack track;
    // Seat id -> occupant: above 0 a player's slot, below 0 minus a bot's entity id.
    std::map<std::string, int> seats;
    int parent = 0;  // entity id of the carrier holding the body, 0 none
    int holder = 0;  // as the relay reports it
    bool puppet = false;
};

class NetWorld : public eng::Node, public NetLink {
public:
    static constexpr int SEND_EVERY = 2;
    static constexpr int REST_EVERY = 60;
    static constexpr int BOT_SHARE = 3;  // a soldier's state goes with every third send
    static constexpr double STALE_MS = 3000.0;
    static constexpr float JUMP = 10.0f;
    static constexpr float CARRIER_REACH = 30.0f;
    static constexpr float MUZZLE_REACH = 12.0f;  // a tank's muzzle from its origin, with lag
    static constexpr size_t PER_PACKET = 20;
    static constexpr int PRIORITY = -30;
    static constexpr uint64_t SEAT_EVERY_MS = 1500;
    static constexpr uint64_t SPAWN_EVERY_MS = 5000;
    static constexpr double STATUS_EVERY = 0.5;
    static constexpr double FX_EVERY = 0.1;
    static constexpr size_t FX_MAX = 200;         // effects per batch; the rest goes next time
    static constexpr size_t FX_BYTES = 32 * 1024;

    NetWorld();
    ~NetWorld() override;

    // Binds the session (its joined, left and message signals), the main scene and the local player.
    void attach(NetSession* session, eng::Node* main, Player* player);

    bool online() const override;
    bool is_host() const override { return online() && my_slot != 0 && my_slot == host_slot; }
    int local_slot() const override { return my_slot; }
    bool is_host_slot(int slot) const override { return slot != 0 && slot == host_slot; }
    std::string nick_of(int slot) const override;
    std::optional<Member> member(int slot) const override;
    std::optional<int> remote_slot(const eng::Node* body) const override;
    eng::Node3D* dead_mate_near(const eng::Vec3& at, int side, float reach) const override;
    std::optional<int> person_near(const eng::Vec3& at, float reach) const override;
    int64_t render_time_ms() const override;
    int eid_of(const eng::Node* node) const override;
    eng::Node3D* node_of(int eid) const override;
    bool lock_fx(World& w, const LockRecord& rec) const;
    // Only the helicopter's owner at its controls takes a player on its hook; its owner lets go.
    bool hook_fx(World& w, const HookRecord& rec, int from) const;
    // The host tells one who joined of the scorches still showing; he shows them aged alike.
    void tell_burns(int slot);
    bool burns_fx(World& w, const BurnsRecord& rec, int from) const;
    // The tank a cannon record of a slot speaks for: its shooter must sit where the gun is
    // fired from (the gunner, or the driver while no gunner is aboard) and the muzzle lie by
    // the tank. Null otherwise.
    Tank* firing_tank(int eid, int from, const eng::Vec3& muzzle) const;
    // The vehicle whose armed seat the sender holds, else null.
    VehicleInterface* seated_gun(int eid, const std::string& seat, int from) const;
    // The body of entity eid when the peer of slot `from` (not this one) runs it, else null.
    eng::Node3D* run_by(int eid, int from) const;
    // True offline and for bodies without a record; else whether this peer simulates it.
    bool owned(const eng::Node* node) const override;
    bool is_puppet(const eng::Node* node) const;
    static eng::Vec3 velocity_of(const eng::Node* body);
    // The carrier's pose, one physics step ahead for a live rigid body.
    static eng::Transform carrier_xform(const eng::Node3D* carrier);
    std::vector<NetPlayer*> remote_players() const;
    NetPlayer* puppet_of(int slot) const;
    // The heads-up display's network line; empty offline.
    std::string status_text() const;

    // Requests to the relay about shared bodies.
    bool request_seat(eng::Node3D* vehicle, const std::string& seat, bool on) override;
    void request_attach(eng::Node3D* node, eng::Node3D* parent) override;
    bool request_bot_seat(eng::Node3D* vehicle, const std::string& seat, bool on, int bot) override;
    void request_hold(eng::Node3D* item, bool on) override;
    void request_spawn(const std::string& sub, int spot) override;
    // False offline or for a body without an entity (the caller then applies the hit itself).
    bool report_hit(eng::Node* body, float amount, const std::string& why) override;
    void request_delete(eng::Node* node) override;

    // Events (lasting changes of the world, kept by the relay for later entrants) and effects
    // (shots, projectiles: batched, not kept). Nothing goes out offline or while received
    // ones are being applied (net_events.cpp).
    void send_event(eng::Variant ev) override;
    void queue_fx(eng::Variant fx);
    void queue_fx(const std::string& kind, eng::Variant record) override;
    // A received event or effect applied by its kind; false when nothing took it (unknown or
    // malformed kinds are ignored with a warning).
    bool apply_event(const eng::Variant& ev, bool replay = false);
    bool apply_fx(const eng::Variant& fx, int from);
    bool replaying = false;
    size_t fx_queued() const { return _fx.size(); }

    int my_slot = 0, my_eid = 0, host_slot = 0;
    std::map<int, EntityRecord> entities;
    struct Stats {
        int sent = 0, recv = 0, entities = 0;
    } stats;
    NetFast fast;
    std::unique_ptr<NetClock> clock;
    eng::NodeRef<NetSession> session;

    eng::Signal<> status_changed;
    eng::Signal<std::string> player_joined;
    eng::Signal<std::string> player_left;
    // Another player's launcher holds the vehicle the local player rides in (1 held, 2 locked
    // on), for his display's warning.
    eng::Signal<int> lock_warned;

    // What the world replication reaches outside itself; tests replace them.
    // Test seam: the transport and the clock, which tests replace to see what goes out.
    struct Hooks {
        // Sends one state packet (default: the fast path).
        std::function<void(const std::vector<uint8_t>&)> send_states;
        // Sends one message to the relay (default: the session).
        std::function<void(const eng::Variant&)> send;
        // The monotonic clock in ms for request spacing (default: the engine's).
        std::function<uint64_t()> now_ms;
        // The fast path's start (default: NetFast::start with the connection's own host).
        std::function<void(int port, uint64_t key)> start_fast;
    } hooks;

    // Entry points of the messages (the session's signals call them; tests may too).
    void on_world(const eng::Variant& world);
    void on_message(const eng::Variant& msg);
    void on_snapshot(const std::vector<uint8_t>& bytes);
    void teardown();
    // One online physics tick (the node's physics process; tests call it).
    void tick(double dt);

    // The encoded state of a body this peer sends (empty when it has none to send).
    std::vector<uint8_t> state_of(const EntityRecord& r) const;
    // A state resolved to the world frame of its carrier; empty when the carrier is unknown here.
    netp::State resolve(const netp::State& s) const;

protected:
    void _enter_tree() override;
    void _physics_process(double delta) override;

private:
    void add_record(const eng::Variant& m, bool from_world);
    BotRoster* roster() const;
    // A bot record meets its soldier (again, after a rebuild) and learns who simulates it.
    void bind_bot(EntityRecord& r);
    // The host asks the relay to number every soldier it has no record of.
    void register_bots();
    void remove_record(int eid);
    eng::Node3D* bind(EntityRecord& r, const eng::Variant& m);
    void set_owner(EntityRecord& r, int slot);
    void sleep(EntityRecord& r);
    void wake(EntityRecord& r);
    void place(EntityRecord& r, const netp::State& s);
    void apply_seat(EntityRecord& r, const std::string& seat, int slot);
    void apply_parent(EntityRecord& r, int parent);
    // found: hit points met on entering (a wreck lies as it is, without a new blast).
    void apply_hp(EntityRecord& r, const HpRecord& rec, bool found = false);
    void apply_roles();
    void send_states();
    void refresh_cabins();
    void check_stale(EntityRecord& r, double render_time);
    void clear_records();
    void flush_fx(double dt);
    uint64_t now() const;
    void send(const eng::Variant& m);
    Player* player() const;

    eng::NodeRef<eng::Node> _main;
    eng::NodeRef<Player> _player;
    std::map<uint64_t, int> _by_node;  // instance id -> entity id
    struct Sent {
        std::vector<uint8_t> payload;
        int64_t tick = 0;
    };
    std::map<int, Sent> _last_sent;
    std::map<int, uint64_t> _seat_asked, _spawn_asked, _bot_asked;
    std::map<int, bool> _stale;
    int64_t _ticks = 0;
    double _status_t = 0.0;
    bool _joined_conn = false;
    std::vector<eng::Variant> _fx;
    double _fx_t = 0.0;
};

}  // namespace game
