/*
 * Fixes the wire format of the protocol by exact bytes, and then checks what comes back from
 * whole, short and broken buffers. The exact hex strings matter because a round trip alone would
 * still pass if encoder and decoder changed a field's order or width together. The tests go from
 * single numbers through the payload of each kind up to packets that carry several records, with
 * the wrapping time stamps, the small datagrams and Base64 beside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net_protocol/codec.h"

using namespace netp;

namespace {

// Prints bytes in buffer order with the high digit first, so a little-endian 1.0f, 0x3F800000,
// reads 0000803f.
std::string hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Works on digit pairs and drops an odd last digit. Writing the condition as i + 1 < size() keeps
// an empty string out of the loop, where size() - 1 would wrap to a huge number.
Bytes unhex(const std::string& s) {
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace

TEST(Codec, HalfFloatBitPatterns) {
    struct Case {
        float in;
        uint16_t bits;
    };
    // Near 1.0 neighbouring halves lie 1/1024 apart, so 1/2048 is exactly half a step. That makes
    // the tie cases real ties, which must go to the even mantissa rather than upwards.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.5f, 0xC100},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},                 // halfway to the next step: ties to even, which is infinity
        {1.0f + 1.0f / 2048.0f, 0x3C00},    // tie below: stays on the even mantissa
        {1.0f + 3.0f / 2048.0f, 0x3C02},    // tie above an odd mantissa: rounds up to even
        {1.0f + 1.1f / 2048.0f, 0x3C01},    // just past the tie
        {std::ldexp(1.0f, -24), 0x0001},    // smallest subnormal
        {std::ldexp(1.0f, -26), 0x0000},    // under half the smallest subnormal
        {-0.0f, 0x8000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {1e9f, 0x7C00},
    };
    for (const auto& c : cases) EXPECT_EQ(f32_to_f16(c.in), c.bits) << c.in;
    // A NaN needs all exponent bits set and a mantissa other than zero; with a zero mantissa the
    // same exponent would mean infinity. The exact mantissa is left open.
    EXPECT_EQ(f32_to_f16(std::nanf("")) & 0x7C00, 0x7C00);
    EXPECT_NE(f32_to_f16(std::nanf("")) & 0x03FF, 0);
    // Halves widen to floats exactly, so the way back must give the same bits. The list includes
    // the edges of the format: 0x7BFF is the largest finite value, 0x03FF the largest subnormal
    // and 0x0400 the smallest normal.
    for (uint16_t h : {0x3C00, 0xC100, 0x7BFF, 0x0001, 0x03FF, 0x0400, 0x3555})
        EXPECT_EQ(f32_to_f16(f16_to_f32(h)), h) << h;
}

TEST(Codec, ScalarEncodings) {
    // Angles are wrapped into one turn around zero and stored in steps of 0.0001 rad: 3.5 -
    // 6.283185 = -2.783185, which rounds to -27832. Without the wrap 3.5 would need 35000, more
    // than a signed 16-bit number holds.
    EXPECT_EQ(encode_angle(3.5f), -27832);
    EXPECT_EQ(encode_angle(-3.5f), 27832);
    // An axis scales by 127 on both sides, so -1 is -127 (0x81) and values past the range clamp
    // there instead of reaching -128.
    EXPECT_EQ(uint8_t(encode_axis(-1.0f)), 0x81);
    EXPECT_EQ(encode_axis(-5.0f), -127);
    EXPECT_EQ(encode_unit(2.0f), 255);
    EXPECT_EQ(encode_unit(-1.0f), 0);
    EXPECT_EQ(encode_winch(50.0f), 255);
    // Converting a NaN to an integer type is undefined in C++, so the encoder has to settle on a
    // value before the cast.
    EXPECT_EQ(encode_unit(std::nanf("")), 0);
}

TEST(Codec, PersonPayloadExactBytes) {
    State s;
    s.pos = {1.0f, -2.0f, 0.5f};
    s.vel = {1.0f, 0.0f, -2.5f};
    s.yaw = 3.5f;
    s.pitch = -0.1f;
    s.anim = A_RUN;
    s.flags = PF_THIRD | (1 << PF_SIDE_SHIFT);
    s.gun = 3;
    s.act = 5;
    // The carrier has 16 bits on the wire, so only the low part survives: 70000 - 65536 = 4464, or
    // 0x1170, sent low byte first.
    s.carrier = 70000;
    Bytes b = encode(K_PLAYER, s);
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(hex(b),
              "0000803f" "000000c0" "0000003f"  // pos
              "003c" "0000" "00c1"              // vel
              "4893" "18fc"                      // yaw -27832, pitch -1000
              "02" "12" "03" "05"                // anim, flags, gun, act
              "7011");                           // carrier 70000 -> 4464
    State d = decode(K_PLAYER, b);
    // The same direction as the 3.5 put in, one full turn lower and rounded to the angle step.
    EXPECT_NEAR(d.yaw, -2.7832f, 1e-6);
    EXPECT_EQ(d.carrier, 4464);
    EXPECT_EQ(d.vel, s.vel);
}

TEST(Codec, VehicleAndItemPayloadExactBytes) {
    State v;
    v.pos = {0.0f, 10.0f, 0.0f};
    v.quat = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
    v.vel = {2.0f, 0.0f, 0.0f};
    v.ang = {0.0f, -1.0f, 0.0f};
    v.axes[0] = -1.0f;
    v.axes[1] = 0.5f;  // the last two stay zero
    v.rpm = 1.0f;
    v.flags = VF_ENGINE | VF_CHUTE;
    v.movers[0] = 1.0f;
    // Half of 255 is 127.5 and rounds up to 0x80, just as an axis of 0.5 gives 63.5 and goes out
    // as 0x40.
    v.movers[5] = 0.5f;
    v.winch = 50.0f;
    v.tow = 7;
    v.parent = 0x1234;
    Bytes b = encode(K_HELI_C, v);
    ASSERT_EQ(b.size(), 50u);
    EXPECT_EQ(hex(b),
              "00000000" "00002041" "00000000"
              "0000" "0000" "0000" "0000"        // quat as given: zeros
              "0040" "0000" "0000"
              "0000" "00bc" "0000"
              "81" "40" "00" "00"
              "ff" "0104"
              "ff" "00" "00" "00" "00" "80"
              "ff" "0700" "3412");
    State d = decode(K_HELI_C, b);
    EXPECT_EQ(d.quat, glm::quat(1, 0, 0, 0));  // four zeros read as the identity
    // The winch byte counts steps of 0.15, so the largest value it can carry is 255 * 0.15 = 38.25
    // and the 50 is clamped to that.
    EXPECT_FLOAT_EQ(d.winch, 38.25f);
    EXPECT_EQ(d.parent, 0x1234);

    State it;
    it.pos = {1, 2, 3};
    it.flags = IF_HELD;
    Bytes ib = encode(K_ITEM, it);
    // The quaternion goes out as x, y, z, w, although glm's constructor takes w first. The
    // untouched state holds the identity, so three zeros come before w = 32767, ff7f in low byte
    // order.
    EXPECT_EQ(hex(ib), "0000803f" "00000040" "00004040" "000000000000" "ff7f" "000000000000" "01");
}

TEST(Codec, RoundTripEachKind) {
    State p;
    p.pos = {100.25f, 3.5f, -2000.125f};
    // These components are exact in half precision, which lets the velocity be compared with ==
    // after the trip.
    p.vel = {1.5f, -0.25f, 8.0f};
    p.yaw = 1.2345f;
    p.pitch = -0.5f;
    p.anim = A_PRONE;
    p.flags = PF_DEAD | PF_CHUTE_OPEN;
    p.gun = 200;
    p.act = 9;
    p.carrier = 42;
    for (int kind : {K_PLAYER, K_BOT}) {
        State d = decode(kind, encode(kind, p));
        EXPECT_EQ(d.pos, p.pos);
        EXPECT_EQ(d.vel, p.vel);
        EXPECT_NEAR(d.yaw, p.yaw, 1e-4);
        EXPECT_NEAR(d.pitch, p.pitch, 1e-4);
        EXPECT_EQ(d.anim, p.anim);
        EXPECT_EQ(d.flags, p.flags);
        EXPECT_EQ(d.gun, p.gun);
        EXPECT_EQ(d.act, p.act);
        EXPECT_EQ(d.carrier, p.carrier);
    }
    State v;
    v.pos = {5, 6, 7};
    v.quat = glm::normalize(glm::quat(0.9f, 0.1f, -0.3f, 0.2f));
    v.vel = {10, 0, -3};
    v.ang = {0.5f, 0.25f, 0};
    v.axes[0] = 0.5f;
    v.axes[3] = -0.25f;
    v.rpm = 0.8f;
    v.flags = VF_ACRO | VF_STALL;
    v.movers[2] = 0.4f;
    v.winch = 12.0f;
    v.tow = 9;
    v.parent = 11;
    // Relies on the vehicle kinds being consecutive from K_JEEP to K_HELI_C; they share one
    // payload layout.
    for (int kind = K_JEEP; kind <= K_HELI_C; ++kind) {
        State d = decode(kind, encode(kind, v));
        EXPECT_EQ(d.pos, v.pos);
        // A quaternion and its negative are the same rotation but give a dot product of -1, so
        // this also requires the sign to survive.
        EXPECT_NEAR(glm::dot(d.quat, v.quat), 1.0f, 1e-6);
        EXPECT_EQ(d.vel, v.vel);
        EXPECT_EQ(d.ang, v.ang);
        // The tolerances sit just above half a step: 0.5 / 127 = 0.0039 for an axis, 0.5 / 255 =
        // 0.00196 for rpm and movers, 0.15 / 2 = 0.075 for the winch.
        EXPECT_NEAR(d.axes[0], 0.5f, 0.005f);
        EXPECT_NEAR(d.axes[3], -0.25f, 0.005f);
        EXPECT_NEAR(d.rpm, 0.8f, 0.002f);
        EXPECT_EQ(d.flags, v.flags);
        EXPECT_NEAR(d.movers[2], 0.4f, 0.002f);
        EXPECT_NEAR(d.winch, 12.0f, 0.08f);
        EXPECT_EQ(d.tow, 9);
        EXPECT_EQ(d.parent, 11);
    }
    State i;
    i.pos = {1, 2, 3};
    i.quat = glm::normalize(glm::quat(0.5f, 0.5f, 0.5f, -0.5f));
    i.vel = {0, -9.75f, 0};
    i.flags = IF_SLEEP;
    State d = decode(K_ITEM, encode(K_ITEM, i));
    EXPECT_EQ(d.pos, i.pos);
    EXPECT_NEAR(glm::dot(d.quat, i.quat), 1.0f, 1e-6);
    EXPECT_EQ(d.vel, i.vel);
    EXPECT_EQ(d.flags, IF_SLEEP);
}

// A payload cut short decodes to the groups of fields that fit whole. A person grows at 12, 24, 26
// and 28 bytes, an item at 12 and 27, a vehicle at 12, 48 and 50, and a length in between counts
// as the step below it.
TEST(Codec, ShortPayloadLadder) {
    // CARRIER belongs to the 24-byte group although its two bytes come last. Between 24 and 27
    // bytes the field is therefore marked present and reads 0, and PARENT does the same for a
    // vehicle of 48 or 49 bytes.
    const uint32_t P = State::POS, MID = State::VEL | State::YAW | State::PITCH | State::ANIM | State::FLAGS |
                                         State::CARRIER,
                   GA = State::GUN | State::ACT;
    const uint32_t VALL = P | State::QUAT | State::VEL | State::ANG | State::AXES | State::RPM | State::FLAGS |
                          State::MOVERS | State::WINCH | State::TOW | State::PARENT;
    struct Case {
        int kind;
        size_t len;
        uint32_t has;
    };
    const Case cases[] = {
        {K_PLAYER, 11, 0},          {K_PLAYER, 12, P},          {K_PLAYER, 23, P},
        {K_PLAYER, 24, P | MID},    {K_PLAYER, 25, P | MID},    {K_PLAYER, 26, P | MID | GA},
        {K_PLAYER, 27, P | MID | GA}, {K_PLAYER, 28, P | MID | GA},
        {K_ITEM, 26, P},            {K_ITEM, 27, P | State::QUAT | State::VEL | State::FLAGS},
        {K_JEEP, 47, P},            {K_JEEP, 48, VALL},         {K_JEEP, 49, VALL},
        {K_JEEP, 50, VALL},
    };
    State s;
    s.carrier = 77;
    s.parent = 88;
    s.gun = 4;
    Bytes person = encode(K_PLAYER, s), vehicle = encode(K_JEEP, s), item = encode(K_ITEM, s);
    for (const auto& c : cases) {
        const Bytes& full = c.kind == K_PLAYER ? person : c.kind == K_ITEM ? item : vehicle;
        State d = decode(c.kind, ByteView(full.data(), c.len));
        EXPECT_EQ(d.has, c.has) << c.kind << " " << c.len;
        if (c.kind == K_PLAYER && c.len >= 24) {
            EXPECT_EQ(d.carrier, c.len == 28 ? 77 : 0) << c.len;
        }
        if (c.kind == K_JEEP && c.len >= 48) {
            EXPECT_EQ(d.parent, c.len == 50 ? 88 : 0) << c.len;
        }
    }
}

// One number that is not finite empties the whole state, the good fields included, so a caller has
// to test empty() before using any of it.
TEST(Codec, NonFiniteNumbersDropTheRecord) {
    State s;
    s.pos = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    EXPECT_TRUE(decode(K_PLAYER, encode(K_PLAYER, s)).empty());
    Bytes v = encode(K_JEEP, State{});
    // ang.x starts at byte 26, after 12 bytes of position, 8 of quaternion and 6 of velocity.
    v[26] = 0x00;
    v[27] = 0x7C;  // ang.x = +inf as a half
    EXPECT_TRUE(decode(K_JEEP, v).empty());
}

TEST(Codec, WrapDiff) {
    // The difference is taken modulo 2^32 and read as signed: 4294967291 is 5 before the wrap, so
    // 5 lies 10 after it. Stamps compared this way stay in order across the wrap while they are
    // less than half the range apart.
    EXPECT_EQ(wrap_diff(5, 4294967291u), 10);
    EXPECT_EQ(wrap_diff(4294967291u, 5), -10);
    EXPECT_EQ(wrap_diff(0x80000000u, 0), -2147483648LL);  // exactly half counts as negative
    EXPECT_EQ(wrap_diff(0x7FFFFFFFu, 0), 2147483647LL);
    EXPECT_EQ(wrap_diff(7, 7), 0);
}

TEST(Codec, StatePacketLayout) {
    State s;
    Bytes pay = encode(K_PLAYER, s);
    Bytes b = pack_states(0x0102030405060708ull, 0xAABBCCDDu, {{0x1170, K_PLAYER, pay}});
    // The header is a type byte, 8 bytes of key, 4 of stamp and a record count. Each record adds a
    // 2-byte id, its kind and a one-byte payload length, here 0x1c for 28.
    ASSERT_EQ(b.size(), 14u + 4u + 28u);
    EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 18)), "02" "0807060504030201" "ddccbbaa" "01" "7011" "01" "1c");
    StatePacket back = unpack_states(b);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.key, 0x0102030405060708ull);
    EXPECT_EQ(back.stamp, 0xAABBCCDDu);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].payload, pay);

    // A record with no payload (a removal) between two full ones.
    back = unpack_states(pack_states(1, 2, {{1, K_PLAYER, pay}, {2, K_PLAYER, {}}, {3, K_PLAYER, pay}}));
    ASSERT_EQ(back.records.size(), 3u);
    EXPECT_TRUE(back.records[1].payload.empty());
    EXPECT_EQ(back.records[2].eid, 3);
    EXPECT_EQ(back.records[2].payload, pay);
}

TEST(Codec, SnapshotTimesAndTruncation) {
    Bytes pay(28, 0);
    Bytes b;
    // The stamp is 6 short of the wrap. Record times are signed offsets from it, so +10 gives 4
    // and -20 gives 4294967270.
    begin_snapshot(b, 4294967290u, 3);
    append_snapshot_record(b, 5, K_PLAYER, 10, pay);
    append_snapshot_record(b, 6, K_PLAYER, -20, pay);
    Bytes whole = b;
    append_snapshot_record(b, 7, K_PLAYER, 0, pay);
    // Keeps the third record's 6-byte header and 14 of its 28 payload bytes. The header still
    // announces three records, yet the two whole ones are returned and ok stays true.
    b.resize(whole.size() + 6 + 14);  // half of the third record
    Snapshot s = unpack_snapshot(b);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].time, 4u);
    EXPECT_EQ(s.records[1].time, 4294967270u);
    EXPECT_EQ(s.records[1].eid, 6);

    // A snapshot header is 6 bytes, so 5 are refused, and so is a wrong type byte. A count of 9
    // with nothing behind it is still a valid packet, with no records.
    EXPECT_FALSE(unpack_snapshot(Bytes{130, 0, 0, 0, 0}).ok);
    EXPECT_FALSE(unpack_snapshot(Bytes{129, 0, 0, 0, 0, 0}).ok);
    EXPECT_TRUE(unpack_snapshot(Bytes{130, 0, 0, 0, 0, 9}).records.empty());

    b.clear();
    begin_snapshot(b, 100, 2);
    append_snapshot_record(b, 8, K_PLAYER, 0, {});
    append_snapshot_record(b, 9, K_PLAYER, 0, pay);
    s = unpack_snapshot(b);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_TRUE(s.records[0].payload.empty());
    EXPECT_EQ(s.records[1].payload, pay);
}

TEST(Codec, Datagrams) {
    EXPECT_EQ(hex(hello(0x1122334455667788ull)), "01" "8877665544332211");
    EXPECT_EQ(hex(ping(1, 0x01020304)), "03" "0100000000000000" "04030201");
    // The first number is the time copied from the ping, so the sender can work out the round trip
    // without keeping a list. A pong carries no key.
    Bytes p = pong(0x01020304, 0xFFFFFFFF);
    EXPECT_EQ(p.size(), 9u);
    EXPECT_EQ(hex(p), "83" "04030201" "ffffffff");
}

TEST(Codec, Base64) {
    const std::string raw = "any carnal pleas";
    // Prefixes of 0 to 16 bytes go through all three remainders modulo 3, and so through no
    // padding, one sign and two.
    for (size_t n = 0; n <= raw.size(); ++n) {
        Bytes in(raw.begin(), raw.begin() + long(n)), out;
        std::string t = base64_encode(in);
        EXPECT_EQ(t.size() % 4, 0u);
        ASSERT_TRUE(base64_decode(t, out)) << t;
        EXPECT_EQ(out, in);
    }
    EXPECT_EQ(base64_encode(unhex("000102")), "AAEC");
    Bytes out;
    // In turn: a length that is no multiple of four, data after padding, a character outside the
    // alphabet, padding before the last group, and padding alone.
    for (const char* bad : {"A", "AB=C", "A*==", "AA==AAAA", "===="}) EXPECT_FALSE(base64_decode(bad, out)) << bad;
}
