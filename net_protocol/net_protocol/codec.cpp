/*
 * Turns entity states into little-endian byte payloads and back, and frames those payloads as
 * records inside UDP datagrams. The kind picks a payload size, and that size picks the person,
 * item or vehicle layout, so encode_into and decode have to agree on every byte offset. Positions
 * travel as full floats, velocities as half floats, and angles, quaternions and axes as scaled
 * integers, so a round trip loses some precision. State packets and snapshots carry a record
 * count, and each record carries its payload length in one byte; the readers check that length
 * against the bytes left before using it. The handshake and ping builders, wrapping clock
 * arithmetic and Base64 complete the set.
 */
#include "net_protocol/codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace netp {

namespace {

constexpr float PI = 3.14159265358979323846f;

inline bool finite3(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Halves away from zero, and anything non-finite as zero.
inline long round_away(double v) {
    // The result of std::lround is unspecified for NaN, infinity or a value outside long, so
    // non-finite input is caught first. Callers clamp or wrap their value, which keeps the later
    // narrowing casts in range.
    if (!std::isfinite(v)) return 0;
    return std::lround(v);
}

inline void put_f32(uint8_t* p, float f) { put_u32(p, std::bit_cast<uint32_t>(f)); }
inline float get_f32(const uint8_t* p) { return std::bit_cast<float>(get_u32(p)); }
inline void put_vec(uint8_t* p, const glm::vec3& v) {
    put_f32(p, v.x);
    put_f32(p + 4, v.y);
    put_f32(p + 8, v.z);
}
inline glm::vec3 get_vec(const uint8_t* p) { return {get_f32(p), get_f32(p + 4), get_f32(p + 8)}; }
inline void put_hvec(uint8_t* p, const glm::vec3& v) {
    put_u16(p, f32_to_f16(v.x));
    put_u16(p + 2, f32_to_f16(v.y));
    put_u16(p + 4, f32_to_f16(v.z));
}
inline glm::vec3 get_hvec(const uint8_t* p) {
    return {f16_to_f32(get_u16(p)), f16_to_f32(get_u16(p + 2)), f16_to_f32(get_u16(p + 4))};
}
// Wire order is x, y, z, w, while the glm::quat constructor in get_quat takes w first; swapping
// either order would silently turn the rotation into another one.
inline void put_quat(uint8_t* p, const glm::quat& q) {
    put_u16(p, uint16_t(encode_unit_signed(q.x)));
    put_u16(p + 2, uint16_t(encode_unit_signed(q.y)));
    put_u16(p + 4, uint16_t(encode_unit_signed(q.z)));
    put_u16(p + 6, uint16_t(encode_unit_signed(q.w)));
}
// Rounding to 16 bits leaves the quaternion slightly off unit length, so it is scaled back to
// length 1.
inline glm::quat get_quat(const uint8_t* p) {
    float x = float(int16_t(get_u16(p))) / 32767.0f;
    float y = float(int16_t(get_u16(p + 2))) / 32767.0f;
    float z = float(int16_t(get_u16(p + 4))) / 32767.0f;
    float w = float(int16_t(get_u16(p + 6))) / 32767.0f;
    float len2 = x * x + y * y + z * z + w * w;
    // A length of 0.01 or less gives no usable direction, and zero would divide by zero below.
    // Four zero components therefore decode to the identity rotation.
    if (len2 <= 0.0001f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    float inv = 1.0f / std::sqrt(len2);
    return glm::quat(w * inv, x * inv, y * inv, z * inv);
}
// Inverse of encode_angle: one step is 0.0001 rad, so a stored -22832 reads back as -2.2832.
inline float get_angle(const uint8_t* p) { return float(int16_t(get_u16(p))) / 10000.0f; }

}  // namespace

// Low byte first, written by shifts, so the result does not depend on the host's byte order and p
// needs no alignment. The vehicle layout relies on this, with 16-bit flags at odd offset 37.
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
    // Each byte is widened to uint32_t before shifting; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t get_u64(const uint8_t* p) { return uint64_t(get_u32(p)) | (uint64_t(get_u32(p + 4)) << 32); }

int sub_kind(const std::string& sub) {
    if (sub == "jeep") return K_JEEP;
    if (sub == "cargo_plane") return K_PLANE;
    if (sub == "heli_transport") return K_HELI_T;
    if (sub == "heli_attack") return K_HELI_A;
    if (sub == "heli_cargo") return K_HELI_C;
    return K_NONE;
}

size_t payload_size(int kind) {
    if (kind == K_PLAYER || kind == K_BOT) return PERSON_BYTES;
    if (kind == K_ITEM) return ITEM_BYTES;
    // Every kind not matched above gets the vehicle size, unknown ones included, and so the
    // vehicle layout in encode_into and decode.
    return VEHICLE_BYTES;
}

// Rounds to the nearest half float, with ties going to the even result. The sign is kept even when
// the value shrinks to zero or overflows to infinity.
uint16_t f32_to_f16(float f) {
    uint32_t x = std::bit_cast<uint32_t>(f);
    uint16_t sign = uint16_t((x >> 16) & 0x8000u);
    uint32_t exp = (x >> 23) & 0xffu;
    uint32_t mant = x & 0x7fffffu;
    // Infinity keeps a zero mantissa. A NaN gets one mantissa bit set, because dropping its low
    // bits could otherwise turn it into infinity.
    if (exp == 0xff) return uint16_t(sign | 0x7c00u | (mant ? 0x200u : 0u));
    // Moves the exponent from the float bias of 127 to the half bias of 15: 1.0 has exp 127 and
    // gets e = 15.
    int e = int(exp) - 127 + 15;
    if (e >= 31) return uint16_t(sign | 0x7c00u);
    if (e <= 0) {
        // Subnormal half: the value in units of 2^-24.
        if (e < -10) return sign;
        // Makes the implicit leading 1 explicit, since a subnormal half has none. For 1.5 units, e
        // is -9 and shift 23: h is 1 and the remainder is exactly half, so the odd h rounds up to
        // 2. Rounding up to 0x400 is also right, as that is the encoding of the smallest normal
        // half.
        uint32_t full = mant | 0x800000u;
        int shift = 14 - e;
        uint32_t h = full >> shift;
        uint32_t rem = full & ((1u << shift) - 1u);
        uint32_t half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1u))) ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (uint32_t(e) << 10) | (mant >> 13);
    uint32_t rem = mant & 0x1fffu;
    // 65520 shows the carry: h is 0x7bff (65504, the largest finite half) with a remainder of
    // 0x1000, a tie on an odd value, so it becomes 0x7c00.
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // a carry may reach infinity
    return uint16_t(sign | h);
}

float f16_to_f32(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exp = (h >> 10) & 0x1fu;
    uint32_t mant = h & 0x3ffu;
    uint32_t out;
    if (exp == 0) {
        if (mant == 0) {
            out = sign;
        } else {
            // Normalise the subnormal.
            int e = -1;
            // Shifts until the leading 1 reaches bit 10, counting the exponent down as it goes.
            // The smallest subnormal, mant 1, takes ten shifts, so e ends at 9 and the float
            // exponent is 103, which is 2^-24.
            do {
                ++e;
                mant <<= 1;
            } while (!(mant & 0x400u));
            out = sign | (uint32_t(127 - 15 - e) << 23) | ((mant & 0x3ffu) << 13);
        }
    } else if (exp == 31) {
        out = sign | 0x7f800000u | (mant << 13);
    } else {
        out = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    return std::bit_cast<float>(out);
}

// Wraps the angle into about -PI to PI, then stores it in steps of 0.0001 rad. For 4.0 the floor
// gives 1 turn, leaving -2.28319, stored as -22832. PI itself scales to 31416, so a wrapped angle
// fits in 16 bits.
int16_t encode_angle(float a) {
    if (!std::isfinite(a)) return 0;
    double w = double(a) - 2.0 * double(PI) * std::floor((double(a) + double(PI)) / (2.0 * double(PI)));
    long v = round_away(w * 10000.0);
    return int16_t(std::clamp(v, -32768L, 32767L));
}
// Scales by 32767 rather than 32768 so that -1 and 1 are both exact and zero stays zero;
// encode_axis does the same with 127.
int16_t encode_unit_signed(float c) {
    if (!std::isfinite(c)) return 0;
    return int16_t(round_away(std::clamp(double(c), -1.0, 1.0) * 32767.0));
}
int8_t encode_axis(float v) {
    if (!std::isfinite(v)) return 0;
    return int8_t(round_away(std::clamp(double(v), -1.0, 1.0) * 127.0));
}
// Maps 0..1 onto a full byte: 0.5 gives 127.5, rounds to 128 and decodes as about 0.502.
uint8_t encode_unit(float v) {
    if (!std::isfinite(v)) return 0;
    return uint8_t(round_away(std::clamp(double(v), 0.0, 1.0) * 255.0));
}
uint8_t encode_winch(float metres) {
    if (!std::isfinite(metres)) return 0;
    return uint8_t(round_away(std::clamp(double(metres) / 0.15, 0.0, 255.0)));
}

// The caller must provide payload_size(kind) writable bytes at p. Returns the number of bytes the
// payload takes.
size_t encode_into(int kind, const State& s, uint8_t* p) {
    size_t n = payload_size(kind);
    // Clears the buffer first so that bytes not written below, such as the slots of absent movers,
    // are zero rather than leftovers from a reused buffer.
    std::memset(p, 0, n);
    put_vec(p, s.pos);
    if (n == PERSON_BYTES) {
        put_hvec(p + 12, s.vel);
        put_u16(p + 18, uint16_t(encode_angle(s.yaw)));
        put_u16(p + 20, uint16_t(encode_angle(s.pitch)));
        // The person and item layouts give flags one byte, so bits above the low eight are
        // dropped; vehicles carry sixteen.
        p[22] = uint8_t(s.anim);
        p[23] = uint8_t(s.flags);
        p[24] = uint8_t(s.gun);
        p[25] = uint8_t(s.act);
        put_u16(p + 26, uint16_t(s.carrier));
    } else if (n == ITEM_BYTES) {
        put_quat(p + 12, s.quat);
        put_hvec(p + 20, s.vel);
        p[26] = uint8_t(s.flags);
    } else {
        put_quat(p + 12, s.quat);
        put_hvec(p + 20, s.vel);
        put_hvec(p + 26, s.ang);
        for (int i = 0; i < 4; ++i) p[32 + i] = uint8_t(encode_axis(s.axes[i]));
        p[36] = encode_unit(s.rpm);
        put_u16(p + 37, uint16_t(s.flags));
        // The layout reserves six bytes, 39 to 44, for movers. A larger count would overwrite the
        // winch byte and what follows.
        int movers = std::clamp(s.movers_count, 0, 6);
        for (int i = 0; i < movers; ++i) p[39 + i] = encode_unit(s.movers[i]);
        p[45] = encode_winch(s.winch);
        put_u16(p + 46, uint16_t(s.tow));
        put_u16(p + 48, uint16_t(s.parent));
    }
    return n;
}

Bytes encode(int kind, const State& s) {
    Bytes out(payload_size(kind));
    encode_into(kind, s, out.data());
    return out;
}

// Accepts shorter payloads by reading as many field groups as the length covers, and records in
// s.has which fields were filled. Callers should consult has before using a field, since the
// others hold defaults.
State decode(int kind, ByteView b) {
    State s;
    const size_t n = b.size();
    // get_vec reads 12 bytes, so MIN_PAYLOAD must be at least that.
    if (n < MIN_PAYLOAD) return s;
    const uint8_t* p = b.data();
    s.pos = get_vec(p);
    s.has = State::POS;
    size_t full = payload_size(kind);
    if (full == PERSON_BYTES) {
        if (n >= 24) {
            s.vel = get_hvec(p + 12);
            s.yaw = get_angle(p + 18);
            s.pitch = get_angle(p + 20);
            s.anim = p[22];
            s.flags = p[23];
            // CARRIER is flagged from 24 bytes on, with 0 as its value; a payload of 28 bytes or
            // more replaces it with the stored id.
            s.carrier = 0;
            s.has |= State::VEL | State::YAW | State::PITCH | State::ANIM | State::FLAGS | State::CARRIER;
        }
        if (n >= 26) {
            s.gun = p[24];
            s.act = p[25];
            s.has |= State::GUN | State::ACT;
        }
        if (n >= 28) s.carrier = get_u16(p + 26);
    } else if (full == ITEM_BYTES) {
        if (n >= ITEM_BYTES) {
            s.quat = get_quat(p + 12);
            s.vel = get_hvec(p + 20);
            s.flags = p[26];
            s.has |= State::QUAT | State::VEL | State::FLAGS;
        }
    } else if (n >= 48) {
        s.quat = get_quat(p + 12);
        s.vel = get_hvec(p + 20);
        s.ang = get_hvec(p + 26);
        for (int i = 0; i < 4; ++i) s.axes[i] = float(int8_t(p[32 + i])) / 127.0f;
        s.rpm = float(p[36]) / 255.0f;
        s.flags = get_u16(p + 37);
        for (int i = 0; i < 6; ++i) s.movers[i] = float(p[39 + i]) / 255.0f;
        s.winch = float(p[45]) * 0.15f;
        s.tow = get_u16(p + 46);
        // A 48-byte vehicle payload ends after tow, so parent reads as 0 yet is still flagged as
        // present.
        s.parent = n >= 50 ? get_u16(p + 48) : 0;
        s.has |= State::QUAT | State::VEL | State::ANG | State::AXES | State::RPM | State::FLAGS |
                 State::MOVERS | State::WINCH | State::TOW | State::PARENT;
    }
    // Raw and half floats can carry NaN or infinity, so one bad component discards the whole
    // state, has included. The remaining fields are built from integers and need no such check.
    if (!finite3(s.pos) || !finite3(s.vel) || !finite3(s.ang)) return State{};
    return s;
}

Bytes pack_states(uint64_t key, uint32_t stamp, const std::vector<StateRecord>& records) {
    // The count and each payload length go out as single bytes. Records past the 255th are left
    // out, and longer payloads are cut to 255 bytes.
    size_t count = std::min<size_t>(records.size(), 255);
    size_t total = STATE_HEADER;
    for (size_t i = 0; i < count; ++i) total += STATE_RECORD_HEAD + std::min<size_t>(records[i].payload.size(), 255);
    Bytes out(total);
    uint8_t* p = out.data();
    p[0] = UDP_STATE;
    put_u64(p + 1, key);
    put_u32(p + 9, stamp);
    p[13] = uint8_t(count);
    p += STATE_HEADER;
    for (size_t i = 0; i < count; ++i) {
        const auto& r = records[i];
        // Must use the same cap as the sizing loop above, or the writes would run past the end of
        // out.
        size_t len = std::min<size_t>(r.payload.size(), 255);
        put_u16(p, r.eid);
        p[2] = r.kind;
        p[3] = uint8_t(len);
        if (len) std::memcpy(p + 4, r.payload.data(), len);  // an empty payload may have no data
        p += STATE_RECORD_HEAD + len;
    }
    return out;
}

// ok means that the header was valid, not that every announced record arrived. A record that
// overruns the datagram ends the loop, and the complete ones before it are kept.
StatePacket unpack_states(ByteView b) {
    StatePacket out;
    if (b.size() < STATE_HEADER || b[0] != UDP_STATE) return out;
    out.ok = true;
    out.key = get_u64(b.data() + 1);
    out.stamp = get_u32(b.data() + 9);
    size_t count = b[13];
    size_t at = STATE_HEADER;
    for (size_t i = 0; i < count; ++i) {
        if (at + STATE_RECORD_HEAD > b.size()) break;
        size_t len = b[at + 3];
        if (at + STATE_RECORD_HEAD + len > b.size()) break;
        StateRecord r;
        r.eid = get_u16(b.data() + at);
        r.kind = b[at + 2];
        r.payload.assign(b.begin() + long(at + STATE_RECORD_HEAD), b.begin() + long(at + STATE_RECORD_HEAD + len));
        out.records.push_back(std::move(r));
        at += STATE_RECORD_HEAD + len;
    }
    return out;
}

// Does the work of unpack_states without copying: each payload is a view into b, so b's bytes must
// outlive the records. Returns how many entries of out were filled, at most max, or -1 for a bad
// header, in which case key and stamp are left untouched.
int read_states(ByteView b, uint64_t& key, uint32_t& stamp, StateRecordView* out, size_t max) {
    if (b.size() < STATE_HEADER || b[0] != UDP_STATE) return -1;
    key = get_u64(b.data() + 1);
    stamp = get_u32(b.data() + 9);
    size_t count = std::min<size_t>(b[13], max), at = STATE_HEADER, n = 0;
    for (; n < count; ++n) {
        if (at + STATE_RECORD_HEAD > b.size()) break;
        size_t len = b[at + 3];
        if (at + STATE_RECORD_HEAD + len > b.size()) break;
        out[n].eid = get_u16(b.data() + at);
        out[n].kind = b[at + 2];
        out[n].payload = b.subspan(at + STATE_RECORD_HEAD, len);
        at += STATE_RECORD_HEAD + len;
    }
    return int(n);
}

Snapshot unpack_snapshot(ByteView b) {
    Snapshot out;
    if (b.size() < SNAPSHOT_HEADER || b[0] != UDP_SNAPSHOT) return out;
    out.ok = true;
    out.t = get_u32(b.data() + 1);
    size_t count = b[5];
    size_t at = SNAPSHOT_HEADER;
    out.records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (at + SNAPSHOT_RECORD_HEAD > b.size()) break;
        size_t len = b[at + 5];
        if (at + SNAPSHOT_RECORD_HEAD + len > b.size()) break;
        SnapshotRecord r;
        r.eid = get_u16(b.data() + at);
        r.kind = b[at + 2];
        int16_t dt = int16_t(get_u16(b.data() + at + 3));
        // dt is a signed offset from the snapshot's time, sign-extended and added modulo 2^32.
        // With t = 5 and dt = -10 the time is 4294967291, which wrap_diff still places 10 before
        // t.
        r.time = uint32_t(out.t + uint32_t(int32_t(dt)));
        r.payload.assign(b.begin() + long(at + SNAPSHOT_RECORD_HEAD),
                         b.begin() + long(at + SNAPSHOT_RECORD_HEAD + len));
        out.records.push_back(std::move(r));
        at += SNAPSHOT_RECORD_HEAD + len;
    }
    return out;
}

// Cuts out back to a bare header, so a reused buffer loses its old records. The count is written
// as given: the caller must then append that many records, because unpack_snapshot reads no more
// than count.
void begin_snapshot(Bytes& out, uint32_t t, uint8_t count) {
    out.resize(SNAPSHOT_HEADER);
    out[0] = UDP_SNAPSHOT;
    put_u32(out.data() + 1, t);
    out[5] = count;
}

void append_snapshot_record(Bytes& out, uint16_t eid, uint8_t kind, int16_t dt, ByteView payload) {
    size_t len = std::min<size_t>(payload.size(), 255);
    size_t at = out.size();
    // Resizing may move the storage, so p is taken afterwards, and payload must not be a view into
    // out.
    out.resize(at + SNAPSHOT_RECORD_HEAD + len);
    uint8_t* p = out.data() + at;
    put_u16(p, eid);
    p[2] = kind;
    put_u16(p + 3, uint16_t(dt));
    p[5] = uint8_t(len);
    if (len) std::memcpy(p + 6, payload.data(), len);  // an empty view may have no data
}

Bytes hello(uint64_t key) {
    Bytes out(HELLO_BYTES);
    out[0] = UDP_HELLO;
    put_u64(out.data() + 1, key);
    return out;
}

Bytes ping(uint64_t key, uint32_t ms) {
    Bytes out(PING_BYTES);
    out[0] = UDP_PING;
    put_u64(out.data() + 1, key);
    put_u32(out.data() + 9, ms);
    return out;
}

Bytes pong(uint32_t echoed, uint32_t server_ms) {
    Bytes out(PONG_BYTES);
    out[0] = UDP_PONG;
    put_u32(out.data() + 1, echoed);
    put_u32(out.data() + 5, server_ms);
    return out;
}

Bytes hello_ok(uint32_t server_ms) {
    // The reply has the same length as a hello, with the bytes after the clock value left zero.
    Bytes out(HELLO_BYTES, 0);
    out[0] = UDP_HELLO_OK;
    put_u32(out.data() + 1, server_ms);
    return out;
}

// Reads the key from bytes 1 to 8, where hello, ping and state packets put it. The type byte is
// not examined, so the caller must first know that the packet is of a kind that carries a key.
bool read_key(ByteView b, uint64_t& key) {
    if (b.size() < 9) return false;
    key = get_u64(b.data() + 1);
    return true;
}

// Signed distance from b to a on a clock that wraps at 2^32. For a = 5 and b = 4294967291 the
// result is 10, and with the arguments swapped it is -10. The sign is meaningful while the two lie
// less than 2^31 apart.
int64_t wrap_diff(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d >= 0x80000000u ? int64_t(d) - 0x100000000LL : int64_t(d);
}

namespace {
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Inverse of the B64 table. '=' yields -1 like other foreign characters, so base64_decode has to
// handle padding before calling this.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(ByteView b) {
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
        out += B64[(v >> 18) & 63];
        out += B64[(v >> 12) & 63];
        out += B64[(v >> 6) & 63];
        out += B64[v & 63];
    }
    // One byte is left over: its 8 bits fill two characters, the second padded with zero bits. The
    // byte 0x4D becomes "TQ==".
    if (i + 1 == b.size()) {
        uint32_t v = uint32_t(b[i]) << 16;
        out += B64[(v >> 18) & 63];
        out += B64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == b.size()) {
        uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8);
        out += B64[(v >> 18) & 63];
        out += B64[(v >> 12) & 63];
        out += B64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict decoding: whitespace and unpadded text are refused, while empty text succeeds with empty
// output. On failure, out may still hold bytes from earlier groups, so it should be used only when
// the result is true.
bool base64_decode(const std::string& text, Bytes& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts just in the last two places of the final group. Elsewhere '=' falls
            // through to b64_value and is rejected.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return false;  // data after padding
                v[k] = b64_value(c);
                if (v[k] < 0) return false;
            }
        }
        uint32_t w = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(uint8_t(w >> 16));
        // Each '=' removes one output byte: "TQ==" has pad 2 and yields the single byte 0x4D.
        if (pad < 2) out.push_back(uint8_t(w >> 8));
        if (pad < 1) out.push_back(uint8_t(w));
    }
    return true;
}

}  // namespace netp
