// State codec cost per record: encode and decode of each payload kind, and whole packets.
#include <benchmark/benchmark.h>

#include "game/net/net_codec.h"

using game::NetCodec;
using game::NetState;

namespace {

// All the benchmarks here encode or decode this one state, so their times differ by kind and not
// by input values. The four quaternion numbers have a squared length of 0.95, hence the normalize.
NetState sample_state() {
    NetState s;
    s.pos = {1234.5f, 56.25f, -789.125f};
    s.vel = {12.5f, -1.0f, 3.25f};
    s.ang = {0.1f, 0.2f, -0.3f};
    s.quat = glm::normalize(glm::quat(0.9f, 0.1f, 0.2f, 0.3f));
    s.yaw = 1.2f;
    s.pitch = -0.3f;
    s.anim = 2;
    s.flags = 5;
    s.axes[0] = 0.5f;
    s.rpm = 0.7f;
    s.movers[1] = 0.3f;
    s.winch = 12.0f;
    return s;
}

// The state is built once and the output buffer is reused on every pass, so the loop times the
// encoding alone.
void encode_kind(benchmark::State& st, int kind) {
    NetState s = sample_state();
    uint8_t out[64];
    for (auto _ : st) {
        benchmark::DoNotOptimize(netp::encode_into(kind, s, out));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}

// The payload is made before the loop and must be encoded with the same kind that is later passed
// to decode.
void decode_kind(benchmark::State& st, int kind) {
    netp::Bytes b = NetCodec::encode(kind, sample_state());
    for (auto _ : st) benchmark::DoNotOptimize(NetCodec::decode(kind, b));
    st.SetItemsProcessed(st.iterations());
}

void BM_EncodePerson(benchmark::State& st) { encode_kind(st, NetCodec::K_PLAYER); }
void BM_EncodeItem(benchmark::State& st) { encode_kind(st, NetCodec::K_ITEM); }
void BM_EncodeVehicle(benchmark::State& st) { encode_kind(st, NetCodec::K_JEEP); }
void BM_DecodePerson(benchmark::State& st) { decode_kind(st, NetCodec::K_PLAYER); }
void BM_DecodeItem(benchmark::State& st) { decode_kind(st, NetCodec::K_ITEM); }
void BM_DecodeVehicle(benchmark::State& st) { decode_kind(st, NetCodec::K_JEEP); }

void BM_PackStates20Vehicles(benchmark::State& st) {
    std::vector<netp::StateRecord> recs;
    for (int i = 0; i < 20; ++i) recs.push_back({uint16_t(i + 1), uint8_t(NetCodec::K_JEEP), NetCodec::encode(NetCodec::K_JEEP, sample_state())});
    for (auto _ : st) benchmark::DoNotOptimize(NetCodec::pack_states(42, 1000, recs));
    // One iteration packs 20 records, so counting 20 items gives a per-record rate comparable with
    // the single-record benchmarks.
    st.SetItemsProcessed(st.iterations() * 20);
}

void BM_UnpackSnapshot21Vehicles(benchmark::State& st) {
    netp::Bytes snap;
    // The 21 here, the append loop's bound and the factor in SetItemsProcessed must change
    // together.
    netp::begin_snapshot(snap, 5000, 21);
    netp::Bytes pay = NetCodec::encode(NetCodec::K_JEEP, sample_state());
    // The records share one payload but differ in id (1 to 21) and in the signed argument (0 down
    // to -20).
    for (int i = 0; i < 21; ++i) netp::append_snapshot_record(snap, uint16_t(i + 1), NetCodec::K_JEEP, int16_t(-i), pay);
    for (auto _ : st) benchmark::DoNotOptimize(NetCodec::unpack_snapshot(snap));
    st.SetItemsProcessed(st.iterations() * 21);
}

}  // namespace

BENCHMARK(BM_EncodePerson);
BENCHMARK(BM_EncodeItem);
BENCHMARK(BM_EncodeVehicle);
BENCHMARK(BM_DecodePerson);
BENCHMARK(BM_DecodeItem);
BENCHMARK(BM_DecodeVehicle);
BENCHMARK(BM_PackStates20Vehicles);
BENCHMARK(BM_UnpackSnapshot21Vehicles);
BENCHMARK_MAIN();
