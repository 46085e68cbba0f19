// The relay's handlers for text, binary and UDP input. One hub lives across inputs with two
// members in a room, so forged input meets real state. Each input is a list of records: one
// byte picks the handler and the connection, two give the length, then the bytes.
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "net_protocol/codec.h"
#include "relay/hub.h"

namespace {

struct Sink : relay::Output {
    uint64_t texts = 0;
    void send_text(relay::ConnId, std::string t) override {
        // Every answer is one JSON object with a string type.
        auto j = nlohmann::json::parse(t, nullptr, false);
        if (!j.is_object() || !j["t"].is_string()) std::abort();
        ++texts;
    }
    void send_binary(relay::ConnId, netp::Bytes) override {}
    void send_udp(const relay::UdpPeer&, netp::Bytes) override {}
};

struct World {
    relay::Accounts accounts;
    Sink out;
    std::unique_ptr<relay::Hub> hub;
    uint32_t now = 1000;
    uint64_t keys[2] = {0, 0};

    World() {
        accounts.open(":memory:");
        relay::HubConfig cfg;
        cfg.hash_cost = relay::Accounts::Cost::Minimum;
        cfg.udp_port = 9;
        cfg.hello_ms = cfg.signin_ms = 1000000000;  // nobody is closed for being slow here
        hub = std::make_unique<relay::Hub>(cfg, accounts, out);
        hub->clock = [this] { return now; };
        for (relay::ConnId c = 1; c <= 2; ++c) {
            hub->on_open(c, "10.0.0." + std::to_string(c));
            say(c, R"({"t":"hello","game":"kolbrant2","protocol":2,"build":1})");
            say(c, R"({"t":"register","login":"user)" + std::to_string(c) + R"(","nick":"U","pass":"p"})");
            say(c, c == 1 ? R"({"t":"create","name":"R","pass":"","max":4})" : R"({"t":"join","room":1,"pass":""})");
        }
    }
    void say(relay::ConnId c, const std::string& text) { hub->on_text(c, text); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t pick = data[at];
        size_t len = std::min<size_t>(size_t(data[at + 1]) | (size_t(data[at + 2]) << 8), size - at - 3);
        const uint8_t* body = data + at + 3;
        at += 3 + len;
        w.now += 6;  // under the flood cap
        relay::ConnId c = 1 + (pick >> 2) % 3;  // 3 has never signed in
        switch (pick & 3) {
            case 0: w.hub->on_text(c, std::string_view(reinterpret_cast<const char*>(body), len)); break;
            case 1: w.hub->on_binary(c, netp::ByteView(body, len)); break;
            case 2: w.hub->on_udp({"10.0.0." + std::to_string(c), uint16_t(4000 + c)}, netp::ByteView(body, len)); break;
            default:
                w.now += uint32_t(len) * 37;
                w.hub->tick();
                break;
        }
    }
    // The two members stay signed in between inputs; the stranger comes back fresh.
    w.hub->on_close(3);
    w.hub->on_open(3, "10.0.0.3");
    w.now += 50;
    w.hub->tick();
    return 0;
}
