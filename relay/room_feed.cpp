#include "relay/room_feed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace relay {

namespace {

constexpr size_t HEAD = netp::SNAPSHOT_HEADER;
constexpr size_t REC_HEAD = netp::SNAPSHOT_RECORD_HEAD;
constexpr uint32_t NONE = UINT32_MAX;

float f32_at(const uint8_t* p) { return std::bit_cast<float>(netp::get_u32(p)); }

constexpr float FAR2 = 1000.0f * 1000.0f;

}  // namespace

uint32_t RoomFeed::body_index(int eid) const {
    size_t e = uint16_t(eid);
    return e < _index.size() ? _index[e] : NONE;
}

void RoomFeed::resize_members() {
    for (auto& m : _members)
        if (m.seen.size() < _bodies.size()) m.seen.resize(_bodies.size(), Seen{0, _tick, 0.0f});
}

void RoomFeed::add_member(int slot, ConnId conn, int eid) {
    std::lock_guard lock(_mu);
    Member m;
    m.slot = slot;
    m.conn = conn;
    m.eid = eid;
    m.tokens = 3.0 * double(_cfg.budget) / double(std::max(1, _cfg.tick_hz));
    // What the entrant's "world" holds counts as sent.
    m.seen.resize(_bodies.size());
    for (size_t b = 0; b < _bodies.size(); ++b) m.seen[b] = {_bodies[b].seq, _tick, 0.0f};
    auto at = std::find_if(_members.begin(), _members.end(), [&](const Member& o) { return o.slot > slot; });
    _members.insert(at, std::move(m));
}

void RoomFeed::remove_member(int slot) {
    std::lock_guard lock(_mu);
    std::erase_if(_members, [&](const Member& m) { return m.slot == slot; });
    std::erase_if(_pending, [&](const Pending& p) { return p.owner == slot; });
}

void RoomFeed::set_route(int slot, bool udp, const std::optional<UdpPeer>& peer) {
    std::lock_guard lock(_mu);
    for (auto& m : _members)
        if (m.slot == slot) {
            m.udp = udp;
            m.peer = peer;
        }
}

void RoomFeed::set_eye(int slot, const float* at) {
    std::lock_guard lock(_mu);
    for (auto& m : _members)
        if (m.slot == slot) {
            m.has_eye = at != nullptr;
            if (at) std::copy(at, at + 3, m.eye);
        }
}

void RoomFeed::add_body(int eid, int kind, int owner, netp::ByteView state) {
    std::lock_guard lock(_mu);
    if (body_index(eid) != NONE) return;
    uint32_t b;
    if (!_free.empty()) {
        b = _free.back();
        _free.pop_back();
    } else {
        b = uint32_t(_bodies.size());
        _bodies.emplace_back();
    }
    Body& body = _bodies[b];
    body = Body{};
    body.eid = uint16_t(eid);
    body.kind = uint8_t(kind);
    body.owner = owner;
    body.live = true;
    if (!state.empty() && state.size() <= MAX_PAYLOAD) {
        body.len = uint8_t(state.size());
        std::memcpy(body.state.data(), state.data(), state.size());
    }
    // Entity ids are numbered upwards from 1, so the table stays as long as the room's highest.
    if (uint16_t(eid) >= _index.size()) _index.resize(size_t(uint16_t(eid)) + 1, NONE);
    _index[uint16_t(eid)] = b;
    resize_members();
    for (auto& m : _members) m.seen[b] = {0, _tick, 0.0f};
}

void RoomFeed::remove_body(int eid) {
    std::lock_guard lock(_mu);
    uint32_t b = body_index(eid);
    if (b == NONE) return;
    _bodies[b].live = false;
    _index[uint16_t(eid)] = NONE;
    _free.push_back(b);
    std::erase_if(_pending, [&](const Pending& p) { return p.body == b; });
}

void RoomFeed::set_owner(int eid, int owner) {
    std::lock_guard lock(_mu);
    uint32_t b = body_index(eid);
    if (b == NONE) return;
    Body& body = _bodies[b];
    body.owner = owner;
    // States still queued from the old owner would come back to the new one; the old owner
    // already has the latest.
    std::erase_if(_pending, [&](const Pending& p) { return p.body == b; });
    for (auto& m : _members) m.seen[b].seq = body.seq;
}

void RoomFeed::take(int owner, uint32_t time, std::span<const Take> states) {
    std::lock_guard lock(_mu);
    for (const Take& t : states) {
        uint32_t b = body_index(t.eid);
        if (b == NONE || t.payload.size() > MAX_PAYLOAD) continue;
        Body& body = _bodies[b];
        if (body.owner != owner || body.kind != t.kind) continue;
        uint8_t len = uint8_t(t.payload.size());
        std::memcpy(body.state.data(), t.payload.data(), len);
        body.len = len;
        body.time = time;
        ++body.seq;
        if (_pending.size() >= MAX_PENDING) continue;
        Pending& p = _pending.emplace_back();
        p.body = b;
        p.owner = owner;
        p.time = time;
        p.seq = body.seq;
        p.len = len;
        std::memcpy(p.bytes.data(), t.payload.data(), len);
    }
}

netp::Bytes RoomFeed::state_of(int eid) const {
    std::lock_guard lock(_mu);
    uint32_t b = body_index(eid);
    if (b == NONE) return {};
    const Body& body = _bodies[b];
    return netp::Bytes(body.state.begin(), body.state.begin() + body.len);
}

void RoomFeed::append_record(uint32_t body, int owner, uint32_t time, uint32_t now, const uint8_t* p, uint8_t len) {
    const Body& b = _bodies[body];
    size_t off = _arena.size();
    _arena.resize(off + REC_HEAD + len);
    uint8_t* o = _arena.data() + off;
    int64_t dt = std::clamp<int64_t>(netp::wrap_diff(time, now), -32768, 32767);
    netp::put_u16(o, b.eid);
    o[2] = b.kind;
    netp::put_u16(o + 3, uint16_t(int16_t(dt)));
    o[5] = len;
    std::memcpy(o + REC_HEAD, p, len);
    _recs.push_back({uint32_t(off), uint32_t(REC_HEAD + len), body, owner, false});
}

// The record of a body's latest state in this tick's bytes, encoded now if no state came in.
uint32_t RoomFeed::latest_record(uint32_t b, uint32_t now) {
    Body& body = _bodies[b];
    if (body.rec_tick != _tick) {
        append_record(b, body.owner, body.time, now, body.state.data(), body.len);
        _recs.back().stored = true;
        body.rec_tick = _tick;
        body.rec = uint32_t(_recs.size() - 1);
    }
    return body.rec;
}

// Where a body is in the world: a rider or a stowed body is where its carrier is.
const float* RoomFeed::resolve(uint32_t b, int depth) {
    Body& body = _bodies[b];
    if (body.pos_tick == _tick) return body.has_pos ? body.pos : nullptr;
    body.pos_tick = _tick;  // also ends a loop of carriers
    body.has_pos = false;
    if (!body.live || body.len < netp::MIN_PAYLOAD) return nullptr;
    const uint8_t* s = body.state.data();
    int ref = 0;
    if ((body.kind == netp::K_PLAYER || body.kind == netp::K_BOT) && body.len >= netp::PERSON_BYTES) ref = netp::get_u16(s + 26);
    else if (netp::is_vehicle(body.kind) && body.len >= netp::VEHICLE_BYTES) ref = netp::get_u16(s + 48);
    if (ref) {
        uint32_t c = depth < 4 ? body_index(ref) : NONE;
        const float* p = c == NONE ? nullptr : resolve(c, depth + 1);
        if (!p) return nullptr;
        std::copy(p, p + 3, body.pos);
    } else {
        for (int i = 0; i < 3; ++i) body.pos[i] = f32_at(s + 4 * i);
        if (!std::isfinite(body.pos[0]) || !std::isfinite(body.pos[1]) || !std::isfinite(body.pos[2])) return nullptr;
    }
    body.has_pos = true;
    return body.pos;
}

// The longest a body waits, in ticks: a moving body within the near distance a third of a
// second (its copy, drawn 110 ms late and carried on 150 ms past its last state, never stops),
// others a second, or two for a thing beyond a kilometre (a person never waits longer, as a
// remote player three seconds silent is taken for gone).
uint32_t RoomFeed::longest(const Body& body, float d2) const {
    uint32_t second = uint32_t(std::max(1, _cfg.tick_hz));
    if (d2 < _cfg.near_m * _cfg.near_m && speed_of(body) > 1.0f) return std::max<uint32_t>(1, second / 3);
    bool person = body.kind == netp::K_PLAYER || body.kind == netp::K_BOT;
    return !person && d2 > FAR2 ? 2 * second : second;
}

// A body's speed from its state's velocity (half floats), m/s.
float RoomFeed::speed_of(const Body& body) {
    size_t at = (body.kind == netp::K_PLAYER || body.kind == netp::K_BOT) ? 12 : 20;
    if (body.len < at + 6) return 0.0f;
    const uint8_t* p = body.state.data() + at;
    float v[3];
    for (int i = 0; i < 3; ++i) v[i] = netp::f16_to_f32(netp::get_u16(p + 2 * i));
    float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::isfinite(s) ? std::min(s, 400.0f) : 0.0f;
}

void RoomFeed::select(Member& m, uint32_t now) {
    const uint32_t first = uint32_t(_sel.size());
    if (++_gen == 0) {
        std::fill(_near.begin(), _near.end(), 0);
        _gen = 1;
    }
    const bool udp = m.udp && m.peer;
    const size_t limit = udp ? _cfg.max_datagram : std::max(_cfg.max_datagram, _cfg.max_frame);
    const double per_tick = double(_cfg.budget) / double(std::max(1, _cfg.tick_hz));
    if (_cfg.budget) m.tokens = std::min(m.tokens + per_tick, 3.0 * per_tick);

    // A record of a stored state (made for another member) goes only to members that lack it.
    auto wanted = [&](const Rec& r) {
        return r.owner != m.slot && (!r.stored || m.seen[r.body].seq != _bodies[r.body].seq);
    };
    size_t full = 0;
    for (auto& r : _recs)
        if (wanted(r)) full += r.len;
    bool owed = false;
    if (_cfg.budget)
        for (uint32_t b = 0; b < _bodies.size() && !owed; ++b) {
            const Body& body = _bodies[b];
            owed = body.live && body.owner != m.slot && body.seq != m.seen[b].seq && body.rec_tick != _tick;
        }
    const double heads = double(HEAD * (1 + full / (limit - HEAD)));
    if (!_cfg.budget || (!owed && double(full) + heads <= m.tokens)) {
        for (uint32_t i = 0; i < _recs.size(); ++i)
            if (wanted(_recs[i])) _sel.push_back(i);
    } else {
        // Over the allowance: what the member rides and what is right beside him in full; every
        // other body by a priority that grows each tick it goes unsent, the faster with its speed,
        // its closeness and whether it lies ahead of his eyes, so near movers refresh most and
        // parked things rarely; none waits longer than a second (two beyond a kilometre).
        const uint32_t me = m.eid ? body_index(m.eid) : NONE;
        const float* at = m.has_eye ? m.eye : me == NONE ? nullptr : resolve(me, 0);
        uint32_t ride = NONE;
        float look[2] = {0.0f, 0.0f};
        if (me != NONE && _bodies[me].len >= netp::MIN_PAYLOAD) {
            const Body& mine = _bodies[me];
            netp::State st = netp::decode(mine.kind, netp::ByteView(mine.state.data(), mine.len));
            if (st.carrier) ride = body_index(st.carrier);
            look[0] = -std::sin(st.yaw);
            look[1] = -std::cos(st.yaw);
        }
        const float close2 = _cfg.close_m * _cfg.close_m;
        double used = heads;
        _cands.clear();
        for (uint32_t b = 0; b < _bodies.size(); ++b) {
            Body& body = _bodies[b];
            if (!body.live || body.owner == m.slot || body.seq == m.seen[b].seq) continue;
            const float* p = at ? resolve(b, 0) : nullptr;
            float d2 = 0.0f, dx = 0.0f, dz = 0.0f;
            if (p) {
                dx = p[0] - at[0], dz = p[2] - at[2];
                float dy = p[1] - at[1];
                d2 = dx * dx + dy * dy + dz * dz;
            }
            if (b == ride || d2 < close2) {
                if (body.rec_tick == _tick) {
                    _near[b] = _gen;  // every record of this tick, taken below
                } else {
                    _sel.push_back(latest_record(b, now));
                    used += _recs[_sel.back()].len;
                }
            } else if (_tick - m.seen[b].tick >= longest(body, d2)) {
                _sel.push_back(latest_record(b, now));
                used += _recs[_sel.back()].len;
            } else {
                const float d = std::max(std::sqrt(d2), 10.0f);
                const float ahead = (dx * look[0] + dz * look[1]) / d;
                const float view = ahead > 0.3f ? 1.0f : 0.4f;
                m.seen[b].prio += (0.25f + speed_of(body) / 6.0f) * (_cfg.near_m / d) * view;
                _cands.push_back({m.seen[b].prio, b});
            }
        }
        for (uint32_t i = 0; i < _recs.size(); ++i)
            if (_near[_recs[i].body] == _gen && _recs[i].owner != m.slot) {
                _sel.push_back(i);
                used += _recs[i].len;
            }
        std::sort(_cands.begin(), _cands.end(), [](const Cand& a, const Cand& b) { return a.prio > b.prio; });
        for (const Cand& c : _cands) {
            double len = double(REC_HEAD + _bodies[c.body].len);
            if (used + len > m.tokens) continue;
            _sel.push_back(latest_record(c.body, now));
            used += len;
        }
        std::sort(_sel.begin() + first, _sel.end());
    }
    size_t bytes = 0;
    for (uint32_t k = first; k < _sel.size(); ++k) {
        const Rec& r = _recs[_sel[k]];
        m.seen[r.body] = {_bodies[r.body].seq, _tick, 0.0f};
        bytes += r.len;
    }
    // Split into snapshots at record boundaries.
    uint32_t start = first, count = 0;
    size_t size = HEAD;
    uint32_t mi = uint32_t(&m - _members.data());
    for (uint32_t k = first; k < _sel.size(); ++k) {
        size_t len = _recs[_sel[k]].len;
        if (count == 255 || (count && size + len > limit)) {
            _plans.push_back({mi, start, count, uint32_t(size)});
            bytes += HEAD;
            start = k;
            count = 0;
            size = HEAD;
        }
        ++count;
        size += len;
    }
    if (count) {
        _plans.push_back({mi, start, count, uint32_t(size)});
        bytes += HEAD;
    }
    // What he rides and what is beside him may take more than the allowance; the debt is kept
    // short, so the rest come back soon after the crowd thins.
    if (_cfg.budget) m.tokens = std::max(m.tokens - double(bytes), -3.0 * per_tick);
}

void RoomFeed::tick(uint32_t now, Output& out) {
    {
        std::lock_guard lock(_mu);
        if (++_tick == 0) _tick = 1;
        _arena.clear();
        _recs.clear();
        _sel.clear();
        _plans.clear();
        _grams.clear();
        _frames.clear();
        if (_members.empty()) {
            _pending.clear();
            return;
        }
        _near.resize(_bodies.size());
        // Each record once, grouped by owner.
        for (auto& m : _members)
            for (auto& p : _pending) {
                if (p.owner != m.slot) continue;
                append_record(p.body, p.owner, p.time, now, p.bytes.data(), p.len);
                Body& body = _bodies[p.body];
                if (p.seq == body.seq) {
                    body.rec_tick = _tick;
                    body.rec = uint32_t(_recs.size() - 1);
                }
            }
        _pending.clear();
        for (auto& m : _members) select(m, now);
        if (_plans.empty()) return;

        size_t udp_plans = 0, iovs = 0;
        for (auto& p : _plans) {
            const Member& m = _members[p.member];
            if (m.udp && m.peer) {
                ++udp_plans;
                iovs += 1 + p.count;
            }
        }
        _heads.resize(udp_plans);
        _peers.resize(udp_plans);
        _iov.clear();
        _iov.reserve(iovs);  // the datagrams point into it
        size_t u = 0;
        for (auto& p : _plans) {
            const Member& m = _members[p.member];
            if (m.udp && m.peer) {
                auto& h = _heads[u];
                h[0] = netp::UDP_SNAPSHOT;
                netp::put_u32(h.data() + 1, now);
                h[5] = uint8_t(p.count);
                _peers[u] = *m.peer;
                size_t at = _iov.size();
                _iov.push_back({h.data(), HEAD});
                size_t end_off = SIZE_MAX;
                for (uint32_t k = p.first; k < p.first + p.count; ++k) {
                    const Rec& r = _recs[_sel[k]];
                    if (r.off == end_off) _iov.back().iov_len += r.len;
                    else _iov.push_back({_arena.data() + r.off, r.len});
                    end_off = r.off + r.len;
                }
                _grams.push_back({&_peers[u], &_iov[at], _iov.size() - at});
                ++u;
            } else {
                netp::Bytes f(p.bytes);
                f[0] = netp::UDP_SNAPSHOT;
                netp::put_u32(f.data() + 1, now);
                f[5] = uint8_t(p.count);
                size_t at = HEAD;
                for (uint32_t k = p.first; k < p.first + p.count; ++k) {
                    const Rec& r = _recs[_sel[k]];
                    std::memcpy(f.data() + at, _arena.data() + r.off, r.len);
                    at += r.len;
                }
                _frames.emplace_back(m.conn, std::move(f));
            }
        }
    }
    if (!_grams.empty()) out.send_datagrams(_grams);
    if (!_frames.empty()) out.send_frames(_frames);
}

FeedShards::FeedShards(size_t n, int tick_hz, bool spread, int step_ms, size_t first_cap)
    : _hz(std::clamp(tick_hz, 1, 1000)), _spread(spread), _step(std::max(1, step_ms)), _first_cap(first_cap) {
    for (size_t i = 0; i < std::max<size_t>(1, n); ++i) _shards.push_back(std::make_unique<Shard>());
}

// The phase used least, first within the shard and then over all shards. Ties go in steps of
// about 0.6 of the period, so a few rooms land far apart.
int FeedShards::phase_for(const Shard& shard) const {
    const int period = std::max(1, 1000 / _hz), slots = (period + _step - 1) / _step;
    if (!_spread || slots == 1) return 0;
    std::vector<int> mine(size_t(slots), 0), all(size_t(slots), 0);
    for (auto& s : _shards)
        for (auto& e : s->feeds) {
            ++all[size_t(e.phase / _step)];
            if (s.get() == &shard) ++mine[size_t(e.phase / _step)];
        }
    int step = std::max(1, int(std::lround(0.618 * slots)));
    while (std::gcd(step, slots) != 1) ++step;
    int best = 0;
    for (int k = 0, o = 0; k < slots; ++k, o = (o + step) % slots)
        if (k == 0 || std::pair(mine[size_t(o)], all[size_t(o)]) < std::pair(mine[size_t(best)], all[size_t(best)])) best = o;
    return best * _step;
}

void FeedShards::add(const std::shared_ptr<RoomFeed>& f) {
    std::vector<std::unique_lock<std::mutex>> locks;
    for (auto& s : _shards) locks.emplace_back(s->mu);
    // The first shard up to its cap, then the one with the fewest rooms.
    const bool capped = _first_cap && _shards.size() > 1;
    Shard* best = _shards[capped && _shards[0]->feeds.size() >= _first_cap ? 1 : 0].get();
    if (best != _shards[0].get() || !capped)
        for (size_t i = capped ? 1 : 0; i < _shards.size(); ++i)
            if (_shards[i]->feeds.size() < best->feeds.size()) best = _shards[i].get();
    best->feeds.push_back({f, phase_for(*best), -1});
}

void FeedShards::remove(const RoomFeed* f) {
    for (auto& s : _shards) {
        std::lock_guard lock(s->mu);
        std::erase_if(s->feeds, [&](const Entry& e) { return e.feed.get() == f; });
    }
}

int64_t FeedShards::tick_due(size_t shard, int64_t now_ms, Output& out) {
    Shard& s = *_shards[shard % _shards.size()];
    const int64_t period = std::max(1, 1000 / _hz);
    int64_t next = now_ms + period;
    {
        std::lock_guard lock(s.mu);
        for (Entry& e : s.feeds) {
            // A new room waits for its first moment; after a stall only the latest missed tick
            // is made, not a burst of them.
            if (e.n < 0 || due(e.n, e.phase) + period <= now_ms) {
                bool fresh = e.n < 0;
                e.n = std::max<int64_t>(0, (now_ms - e.phase) * _hz / 1000 - 1);
                while (due(e.n, e.phase) < now_ms) ++e.n;
                if (!fresh && due(e.n, e.phase) > now_ms) --e.n;
            }
            if (due(e.n, e.phase) <= now_ms) s.ticking.emplace_back(e.feed, due(e.n, e.phase)), ++e.n;
            next = std::min(next, due(e.n, e.phase));
        }
    }
    for (auto& [f, at] : s.ticking) f->tick(uint32_t(at), out);
    s.ticking.clear();
    return next;
}

void FeedShards::tick_all(uint32_t now, Output& out) {
    for (auto& sp : _shards) {
        Shard& s = *sp;
        {
            std::lock_guard lock(s.mu);
            for (Entry& e : s.feeds) s.ticking.emplace_back(e.feed, 0);
        }
        for (auto& [f, at] : s.ticking) f->tick(now, out);
        s.ticking.clear();
    }
}

}  // namespace relay
