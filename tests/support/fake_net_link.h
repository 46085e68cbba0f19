/*
 * Turns each call on the network link into a call of a std::function that a test can assign, with
 * a fixed fallback when none is assigned. A test installs the node into a world, keeps the
 * returned pointer and fills in its `fake` member; code that reaches the link through the world
 * then gets those answers. Nothing is cached and no answer is derived from another, so a function
 * replaced in mid-test counts from the next call.
 */
#pragma once
// A stand-in for the network world as the subsystems below it see it: each answer is what its
// test sets (unset: offline, nobody in the room, no shared bodies) and each request is told to
// what the test sets for it (unset: nothing happens).
#include <functional>
#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace fakes {

struct NetLink : eng::Node, game::NetLink {
    NetLink() : eng::Node("FakeNetLink") {}

    // The fields are independent, so a test has to keep them consistent itself: with only
    // `is_host` set to return true, is_host() is true while online() stays false.
    struct Answers {
        std::function<bool()> online;
        std::function<bool()> is_host;
        std::function<int()> my_slot;
        std::function<bool(int)> is_host_slot;
        std::function<std::string(int slot)> nick_of;
        std::function<std::optional<Member>(int slot)> member;
        std::function<std::optional<int>(eng::Node* body)> remote_slot;
        std::function<eng::Node3D*(const eng::Vec3& at, int side, float reach)> dead_mate_near;
        std::function<std::optional<int>(const eng::Vec3& at, float reach)> person_near;
        std::function<int64_t()> render_time_ms;
        std::function<int(eng::Node* body)> eid_of;
        std::function<eng::Node*(int eid)> node_of;
        std::function<bool(eng::Node* body)> owned;
        std::function<void(eng::Variant event)> send_event;
        std::function<void(const std::string& kind, eng::Variant record)> queue_fx;
        std::function<bool(eng::Node3D*, const std::string&, bool)> request_seat;
        std::function<bool(eng::Node3D*, const std::string&, bool, int)> request_bot_seat;
        std::function<void(eng::Node3D*, bool)> request_hold;
        std::function<void(const std::string&, int)> request_spawn;
        std::function<void(eng::Node3D*, eng::Node3D*)> request_attach;
        std::function<bool(eng::Node*, float, const std::string&)> report_hit;
        std::function<void(eng::Node*)> request_delete;
    } fake;

    // Added under the world's scene and made its link.
    static NetLink* install(game::World& w) {
        // The scene's node and the world's link are the same object, so answers set through the
        // returned pointer are the ones the world's users see.
        auto* n = w.scene().add<NetLink>();
        w.net_link = n;
        return n;
    }

    bool online() const override { return fake.online && fake.online(); }
    bool is_host() const override { return fake.is_host && fake.is_host(); }
    // Without a function the slot is 0, the same number a function could return, so a test that
    // depends on the slot should set it.
    int local_slot() const override { return fake.my_slot ? fake.my_slot() : 0; }
    bool is_host_slot(int slot) const override { return fake.is_host_slot && fake.is_host_slot(slot); }
    std::string nick_of(int slot) const override { return fake.nick_of ? fake.nick_of(slot) : std::string(); }
    std::optional<Member> member(int slot) const override {
        return fake.member ? fake.member(slot) : std::nullopt;
    }
    std::optional<int> remote_slot(const eng::Node* body) const override {
        // The const is cast away because the test's functions take a mutable node, which lets them
        // compare it with the pointers they hold or hand it on.
        return fake.remote_slot ? fake.remote_slot(const_cast<eng::Node*>(body)) : std::nullopt;
    }
    eng::Node3D* dead_mate_near(const eng::Vec3& at, int side, float reach) const override {
        return fake.dead_mate_near ? fake.dead_mate_near(at, side, reach) : nullptr;
    }
    std::optional<int> person_near(const eng::Vec3& at, float reach) const override {
        // An empty optional means nobody; a returned 0 is still a value, so callers must test the
        // optional and not the number.
        return fake.person_near ? fake.person_near(at, reach) : std::nullopt;
    }
    // Stands at 0 until set, so a test of anything that plays out over render time has to supply
    // an advancing clock.
    int64_t render_time_ms() const override { return fake.render_time_ms ? fake.render_time_ms() : 0; }
    int eid_of(const eng::Node* body) const override {
        return fake.eid_of ? fake.eid_of(const_cast<eng::Node*>(body)) : 0;
    }
    eng::Node3D* node_of(int eid) const override {
        // The function may return any node, but one that is not a Node3D comes out as null, just
        // like an unknown id.
        return fake.node_of ? dynamic_cast<eng::Node3D*>(fake.node_of(eid)) : nullptr;
    }
    bool owned(const eng::Node* body) const override {
        // The one query whose fallback is true: with no function set every body counts as owned
        // here, so code that acts only on its own bodies runs as it would offline.
        return !fake.owned || fake.owned(const_cast<eng::Node*>(body));
    }
    void send_event(eng::Variant event) override {
        if (fake.send_event) fake.send_event(std::move(event));
    }
    void queue_fx(const std::string& kind, eng::Variant record) override {
        if (fake.queue_fx) fake.queue_fx(kind, std::move(record));
    }
    bool request_seat(eng::Node3D* vehicle, const std::string& seat, bool on) override {
        // False when unset, so the caller sees the request as not taken; a test that wants it
        // accepted must return true.
        return fake.request_seat && fake.request_seat(vehicle, seat, on);
    }
    bool request_bot_seat(eng::Node3D* vehicle, const std::string& seat, bool on, int bot) override {
        return fake.request_bot_seat && fake.request_bot_seat(vehicle, seat, on, bot);
    }
    void request_hold(eng::Node3D* item, bool on) override {
        if (fake.request_hold) fake.request_hold(item, on);
    }
    void request_attach(eng::Node3D* body, eng::Node3D* parent) override {
        if (fake.request_attach) fake.request_attach(body, parent);
    }
    void request_spawn(const std::string& sub, int spot) override {
        if (fake.request_spawn) fake.request_spawn(sub, spot);
    }
    bool report_hit(eng::Node* body, float amount, const std::string& why) override {
        return fake.report_hit && fake.report_hit(body, amount, why);
    }
    void request_delete(eng::Node* body) override {
        if (fake.request_delete) fake.request_delete(body);
    }
};

}  // namespace fakes
