#pragma once
// The network layer's shared vocabulary: entity kinds, flag bits, payload layouts, packets and
// stamp arithmetic. The byte layouts live in the protocol library the relay server shares.
#include "net_protocol/codec.h"

namespace game {

using NetState = netp::State;

class NetCodec {
public:
    static constexpr int K_PLAYER = netp::K_PLAYER, K_JEEP = netp::K_JEEP, K_PLANE = netp::K_PLANE,
                         K_HELI_T = netp::K_HELI_T, K_HELI_A = netp::K_HELI_A, K_HELI_C = netp::K_HELI_C,
                         K_ITEM = netp::K_ITEM, K_BOT = netp::K_BOT;

    static bool is_vehicle(int kind) { return netp::is_vehicle(kind); }
    // "jeep" -> K_JEEP and the other vehicle sub-kinds; 0 when not in the table.
    static int kind_of_sub(const std::string& sub) { return netp::sub_kind(sub); }
    static netp::Bytes encode(int kind, const NetState& s) { return netp::encode(kind, s); }
    static NetState decode(int kind, netp::ByteView bytes) { return netp::decode(kind, bytes); }
    static netp::Bytes pack_states(uint64_t key, uint32_t stamp, const std::vector<netp::StateRecord>& list) {
        return netp::pack_states(key, stamp, list);
    }
    static netp::Snapshot unpack_snapshot(netp::ByteView bytes) { return netp::unpack_snapshot(bytes); }
    static int64_t wrap_diff(uint32_t a, uint32_t b) { return netp::wrap_diff(a, b); }
};

}  // namespace game
