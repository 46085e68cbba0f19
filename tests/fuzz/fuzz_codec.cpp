// The binary state codec: payloads of every kind, state packets, snapshots, datagram keys and base64.
#include <cmath>
#include <cstdlib>
#include <string>

#include "net_protocol/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netp::ByteView b(data, size);
    for (int kind = 0; kind <= 9; ++kind) {
        netp::State s = netp::decode(kind, b);
        if (!s.empty()) {
            if (!std::isfinite(s.pos.x) || !std::isfinite(s.vel.y) || !std::isfinite(s.ang.z)) std::abort();
            netp::Bytes again = netp::encode(kind, s);
            if (again.size() != netp::payload_size(kind)) std::abort();
        }
    }
    auto st = netp::unpack_states(b);
    size_t used = netp::STATE_HEADER;
    for (auto& r : st.records) used += netp::STATE_RECORD_HEAD + r.payload.size();
    if (st.ok && used > size) std::abort();
    auto snap = netp::unpack_snapshot(b);
    used = netp::SNAPSHOT_HEADER;
    for (auto& r : snap.records) used += netp::SNAPSHOT_RECORD_HEAD + r.payload.size();
    if (snap.ok && used > size) std::abort();
    uint64_t key = 0;
    netp::read_key(b, key);
    netp::Bytes decoded;
    std::string text(reinterpret_cast<const char*>(data), size);
    // Unused low bits before the padding may be anything; the bytes must survive a round trip.
    netp::Bytes again;
    if (netp::base64_decode(text, decoded) && (!netp::base64_decode(netp::base64_encode(decoded), again) || again != decoded))
        std::abort();
    return 0;
}
