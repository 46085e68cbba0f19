#pragma once
// One room's state traffic: every body's latest state, the states taken since the last tick and
// what each member was last sent. The hub's thread feeds it and one worker ticks it, so all of
// it sits behind one lock. A tick encodes each record once, grouped by owner, and gathers every
// member's snapshots from those bytes.
//
// A member whose share of a tick would pass its byte allowance gets what its player rides and
// the bodies right beside him in full, and the rest by priority: the longer unsent, the nearer,
// the faster and the more ahead of his eyes, the sooner, and each at least once a second (things
// beyond a kilometre every two), always with its latest state.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "net_protocol/codec.h"
#include "relay/hub.h"

namespace relay {

struct FeedConfig {
    int tick_hz = 30;
    size_t max_datagram = 1200;  // UDP snapshot size
    size_t max_frame = 16384;    // a snapshot as one WebSocket frame
    size_t budget = 14000;       // snapshot bytes per member and second before bodies thin out; 0 no limit
    float near_m = 150.0f;       // the distance at which a body's priority is that of its speed alone
    float close_m = 25.0f;       // bodies this close to the member's player always go at the full rate
};

class RoomFeed {
public:
    explicit RoomFeed(const FeedConfig& cfg) : _cfg(cfg) {}
    RoomFeed(const RoomFeed&) = delete;
    RoomFeed& operator=(const RoomFeed&) = delete;

    // The hub's side. Members are known by slot, bodies by entity id.
    void add_member(int slot, ConnId conn, int eid);
    void remove_member(int slot);  // its queued states go too
    void set_route(int slot, bool udp, const std::optional<UdpPeer>& peer);
    void add_body(int eid, int kind, int owner, netp::ByteView state);
    void remove_body(int eid);
    void set_owner(int eid, int owner);  // the old owner's queued states go
    // Where a member says he is while the hub refuses his jump (nullptr: where his stored state
    // puts him). It orders only what he himself receives.
    void set_eye(int slot, const float* at);
    struct Take {
        uint16_t eid;
        uint8_t kind;
        netp::ByteView payload;
    };
    // States from one member, all taken at server time `time`: only those of bodies it owns,
    // of their own kind, are kept.
    void take(int owner, uint32_t time, std::span<const Take> states);
    netp::Bytes state_of(int eid) const;

    // The worker's side: every member's snapshots of what came in since the last tick.
    void tick(uint32_t now, Output& out);

private:
    static constexpr size_t MAX_PAYLOAD = netp::VEHICLE_BYTES;
    static constexpr size_t MAX_PENDING = 8192;
    struct Body {
        uint16_t eid = 0;
        uint8_t kind = 0;
        bool live = false;
        int owner = 0;
        uint8_t len = 0;
        std::array<uint8_t, MAX_PAYLOAD> state{};
        uint32_t time = 0;
        uint32_t seq = 0;       // grows with every state taken
        uint32_t rec_tick = 0;  // the tick whose records hold this body's latest state
        uint32_t rec = 0;       // that record
        uint32_t pos_tick = 0;  // the tick pos was resolved in
        float pos[3] = {0, 0, 0};
        bool has_pos = false;
    };
    struct Pending {
        uint32_t body;
        int owner;
        uint32_t time;
        uint32_t seq;
        uint8_t len;
        std::array<uint8_t, MAX_PAYLOAD> bytes;
    };
    // What a member was last sent of a body: its seq, the tick it went, the priority gathered since.
    struct Seen {
        uint32_t seq;
        uint32_t tick;
        float prio;
    };
    struct Member {
        int slot = 0;
        ConnId conn = 0;
        int eid = 0;
        bool udp = true;
        std::optional<UdpPeer> peer;
        double tokens = 0.0;
        std::vector<Seen> seen;  // by body index
        bool has_eye = false;
        float eye[3] = {0.0f, 0.0f, 0.0f};
    };
    struct Rec {
        uint32_t off, len;
        uint32_t body;
        int owner;
        bool stored;  // made from the stored latest state, not from a state of this tick
    };
    // One snapshot to send: a member, and its records in sel[first, first + count).
    struct Plan {
        uint32_t member;
        uint32_t first, count;
        uint32_t bytes;
    };

    uint32_t body_index(int eid) const;
    void resize_members();
    const float* resolve(uint32_t b, int depth);
    uint32_t latest_record(uint32_t b, uint32_t now);
    void append_record(uint32_t body, int owner, uint32_t time, uint32_t now, const uint8_t* p, uint8_t len);
    uint32_t longest(const Body& body, float d2) const;
    static float speed_of(const Body& body);
    void select(Member& m, uint32_t now);
    void plan(uint32_t member, size_t limit, uint32_t first);

    FeedConfig _cfg;
    mutable std::mutex _mu;
    std::vector<Body> _bodies;
    std::vector<uint32_t> _free;
    std::vector<uint32_t> _index;  // entity id -> body, UINT32_MAX none
    std::vector<Pending> _pending;
    std::vector<Member> _members;  // by slot
    uint32_t _tick = 0;

    // The tick's own scratch: touched by the ticking worker only.
    netp::Bytes _arena;
    std::vector<Rec> _recs;
    std::vector<uint32_t> _sel;  // record indices, each member's run in arena order
    std::vector<Plan> _plans;
    struct Cand {
        float prio;
        uint32_t body;
    };
    std::vector<Cand> _cands;
    std::vector<uint32_t> _near;  // body -> the selection that found it near
    uint32_t _gen = 0;
    std::vector<std::array<uint8_t, netp::SNAPSHOT_HEADER>> _heads;
    std::vector<iovec> _iov;
    std::vector<Datagram> _grams;
    std::vector<UdpPeer> _peers;
    std::vector<std::pair<ConnId, netp::Bytes>> _frames;
};

// Rooms spread over a few shards; each shard is ticked by one thread. Each room ticks at its own
// moment of the period (its phase, whole milliseconds a step apart), so the work is spread over
// the period instead of every room's snapshots leaving at one moment; a snapshot is stamped with
// its room's scheduled moment, so the time a room waits for its thread still shows in its stamp.
// Rooms sharing a moment go out in one wake-up of their thread: on a virtual machine a thread's
// wake-up costs about as much as a few datagrams, so a step of a few ms and one thread for a
// modest number of rooms cost less than a wake-up for each room.
class FeedShards {
public:
    // spread false: every room at phase 0, all ticked at one moment; phases are multiples of
    // step_ms. With first_cap the first shard takes that many rooms before the others get any.
    FeedShards(size_t n, int tick_hz = 30, bool spread = true, int step_ms = 1, size_t first_cap = 0);
    size_t size() const { return _shards.size(); }
    void add(const std::shared_ptr<RoomFeed>& f);
    void remove(const RoomFeed* f);
    // The worker's side: ticks every room of the shard due by now_ms (monotonic ms), each stamped
    // with its scheduled moment; returns the shard's next due moment.
    int64_t tick_due(size_t shard, int64_t now_ms, Output& out);
    // Every room at once, stamped now (a transport without workers, and tests).
    void tick_all(uint32_t now, Output& out);
    // The moment of a room's tick n at phase: whole milliseconds, tick_hz of them a second.
    int64_t due(int64_t n, int phase) const { return n * 1000 / _hz + phase; }

private:
    struct Entry {
        std::shared_ptr<RoomFeed> feed;
        int phase = 0;
        int64_t n = -1;  // the room's next tick; -1 until its first
    };
    struct Shard {
        std::mutex mu;
        std::vector<Entry> feeds;
        std::vector<std::pair<std::shared_ptr<RoomFeed>, int64_t>> ticking;  // the ticking worker's copy
    };
    int phase_for(const Shard& shard) const;  // under every shard's lock
    std::vector<std::unique_ptr<Shard>> _shards;
    int _hz = 30;
    bool _spread = true;
    int _step = 1;
    size_t _first_cap = 0;
};

}  // namespace relay
