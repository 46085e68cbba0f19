#pragma once
// The binary side of the relay protocol: entity kinds and flag bits, the three state payloads,
// the client's state packet, the server's snapshot and the small UDP datagrams. Everything is
// little-endian. Decoding never trusts its input: short buffers decode as far as they go and
// non-finite numbers drop the record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace netp {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Game identity the hello carries.
inline constexpr const char* GAME_ID = "kolbrant2";
inline constexpr int PROTOCOL = 2;
inline constexpr int BUILD = 1;

// Entity kinds.
enum : int {
    K_NONE = 0, K_PLAYER = 1, K_JEEP = 2, K_PLANE = 3, K_HELI_T = 4, K_HELI_A = 5, K_HELI_C = 6,
    K_ITEM = 7, K_BOT = 8,
};
inline bool is_vehicle(int kind) { return kind >= K_JEEP && kind <= K_HELI_C; }
// Sub-kind to kind for vehicles; K_NONE when unknown.
int sub_kind(const std::string& sub);

// Person animation codes.
enum : int {
    A_IDLE = 0, A_WALK = 1, A_RUN = 2, A_AIR = 3, A_SIT_DRIVE = 4, A_SIT_PILOT = 5, A_STAND = 6,
    A_CHUTE = 7, A_CLIMB = 8, A_CROUCH = 9, A_PRONE = 10,
};
// Person flags.
enum : int { PF_CHUTE_OPEN = 1, PF_THIRD = 2, PF_SIDE_SHIFT = 4, PF_SIDE_MASK = 48, PF_DEAD = 64 };
// Vehicle flags.
enum : int {
    VF_ENGINE = 1, VF_DRIVEN = 2, VF_LIGHTS = 4, VF_HANDBRAKE = 8, VF_BRAKE = 16, VF_ACRO = 32,
    VF_GROUND = 64, VF_REVERSE = 128, VF_STALL = 256, VF_WINCH_LOAD = 512, VF_CHUTE = 1024,
};
// Item flags.
enum : int { IF_HELD = 1, IF_SLEEP = 2 };
// Datagram types; each answer is its request plus 128.
enum : uint8_t {
    UDP_HELLO = 1, UDP_STATE = 2, UDP_PING = 3,
    UDP_HELLO_OK = 129, UDP_SNAPSHOT = 130, UDP_PONG = 131,
};

inline constexpr size_t PERSON_BYTES = 28;
inline constexpr size_t ITEM_BYTES = 27;
inline constexpr size_t VEHICLE_BYTES = 50;
inline constexpr size_t MIN_PAYLOAD = 12;
inline constexpr size_t STATE_HEADER = 14;
inline constexpr size_t STATE_RECORD_HEAD = 4;
inline constexpr size_t SNAPSHOT_HEADER = 6;
inline constexpr size_t SNAPSHOT_RECORD_HEAD = 6;
inline constexpr size_t HELLO_BYTES = 9;
inline constexpr size_t PING_BYTES = 13;
inline constexpr size_t PONG_BYTES = 9;
inline constexpr int MAX_RECORDS = 20;
// Full payload size for a kind (person, item or vehicle).
size_t payload_size(int kind);

// One decoded (or to-be-encoded) state. `has` tells which keys a decode produced; encoding
// writes every field, so an unset field goes out as zero (the identity for quat).
struct State {
    enum Key : uint32_t {
        POS = 1u << 0, VEL = 1u << 1, YAW = 1u << 2, PITCH = 1u << 3, ANIM = 1u << 4,
        FLAGS = 1u << 5, GUN = 1u << 6, ACT = 1u << 7, CARRIER = 1u << 8, QUAT = 1u << 9,
        ANG = 1u << 10, AXES = 1u << 11, RPM = 1u << 12, MOVERS = 1u << 13, WINCH = 1u << 14,
        TOW = 1u << 15, PARENT = 1u << 16,
        // Track bookkeeping (see NetTrack): stamp, correction and extrapolated age.
        T = 1u << 24, EXTRA = 1u << 25,
    };
    uint32_t has = 0;
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f};
    glm::vec3 ang{0.0f};
    glm::quat quat{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
    float yaw = 0.0f, pitch = 0.0f;
    int anim = 0, flags = 0, gun = 0, act = 0, carrier = 0;
    float axes[4] = {0, 0, 0, 0};
    float rpm = 0.0f;
    float movers[6] = {0, 0, 0, 0, 0, 0};
    float winch = 0.0f;
    int tow = 0, parent = 0;
    int movers_count = 6;  // how many movers the sender had (encode sends the first six)
    uint32_t t = 0;        // stamp in server ms
    double fix = 0.0;      // correction in ms: the state counts as taken at t + fix
    int extra = 0;         // ms of extrapolation in a sample

    bool empty() const { return (has & ~(T | EXTRA)) == 0; }
    bool has_key(Key k) const { return (has & k) != 0; }
};

// Scalar encodings, exposed for tests and tools.
uint16_t f32_to_f16(float f);  // round to nearest even, overflow to infinity
float f16_to_f32(uint16_t h);
int16_t encode_angle(float a);
int16_t encode_unit_signed(float c);  // rotation component
int8_t encode_axis(float v);
uint8_t encode_unit(float v);
uint8_t encode_winch(float metres);

// Payloads. encode_into writes payload_size(kind) bytes to out.
size_t encode_into(int kind, const State& s, uint8_t* out);
Bytes encode(int kind, const State& s);
// An empty state (has == 0) for payloads under 12 bytes or with non-finite numbers.
State decode(int kind, ByteView bytes);

// Client state packet.
struct StateRecord {
    uint16_t eid = 0;
    uint8_t kind = 0;
    Bytes payload;
};
Bytes pack_states(uint64_t key, uint32_t stamp, const std::vector<StateRecord>& records);
struct StatePacket {
    bool ok = false;
    uint64_t key = 0;
    uint32_t stamp = 0;
    std::vector<StateRecord> records;  // whole records only; a cut record ends the list
};
StatePacket unpack_states(ByteView bytes);
// The same packet read in place for the relay: at most max records, each payload a view into
// bytes. Returns the number of whole records, or -1 when it is no state packet.
struct StateRecordView {
    uint16_t eid = 0;
    uint8_t kind = 0;
    ByteView payload;
};
int read_states(ByteView bytes, uint64_t& key, uint32_t& stamp, StateRecordView* out, size_t max);

// Server snapshot.
struct SnapshotRecord {
    uint16_t eid = 0;
    uint8_t kind = 0;
    uint32_t time = 0;  // (t + dt) mod 2^32
    Bytes payload;
};
struct Snapshot {
    bool ok = false;
    uint32_t t = 0;
    std::vector<SnapshotRecord> records;
};
Snapshot unpack_snapshot(ByteView bytes);
// Writes a snapshot header for n records; records are appended by append_snapshot_record.
void begin_snapshot(Bytes& out, uint32_t t, uint8_t count);
void append_snapshot_record(Bytes& out, uint16_t eid, uint8_t kind, int16_t dt, ByteView payload);

// Small datagrams.
Bytes hello(uint64_t key);
Bytes ping(uint64_t key, uint32_t ms);
Bytes pong(uint32_t echoed, uint32_t server_ms);  // padded to 9 bytes with the server clock
Bytes hello_ok(uint32_t server_ms);                // 9 bytes like the hello, the server clock after the type
// Reads the key of a hello, ping or state datagram; false when too short.
bool read_key(ByteView bytes, uint64_t& key);

// Signed difference of two 32-bit millisecond stamps; exactly 2^31 counts as negative.
int64_t wrap_diff(uint32_t a, uint32_t b);

// Little-endian helpers.
void put_u16(uint8_t* p, uint16_t v);
void put_u32(uint8_t* p, uint32_t v);
void put_u64(uint8_t* p, uint64_t v);
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
uint64_t get_u64(const uint8_t* p);

}  // namespace netp

namespace netp {
// Base64 (standard alphabet, padded) for payloads carried in JSON.
std::string base64_encode(ByteView bytes);
// False on any character outside the alphabet or a bad length.
bool base64_decode(const std::string& text, Bytes& out);
}  // namespace netp
