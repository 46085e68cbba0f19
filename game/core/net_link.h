#pragma once
// What the subsystems below the network world see of it: whether this peer plays online and
// hosts, who is in the room, the shared bodies by entity id, the events and effects that go to
// the other peers, and the requests to the relay. The network world implements it; a world
// without network has none, and subsystems then act as offline. Tests register a fake.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"

namespace eng {
class Node;
class Node3D;
}  // namespace eng

namespace game {

class NetLink {
public:
    virtual ~NetLink() = default;

    // ---- the room ----
    virtual bool online() const = 0;
    virtual bool is_host() const = 0;
    // This peer's slot in the room (0 offline).
    virtual int local_slot() const = 0;
    // Whether a slot is the room's host (never slot 0).
    virtual bool is_host_slot(int slot) const = 0;
    // A member's nick ("" for none).
    virtual std::string nick_of(int slot) const = 0;
    // A room member by slot, this peer included: his side and last known feet.
    struct Member {
        int side = 0;
        eng::Vec3 feet{0.0f};
    };
    // None offline or when no such member.
    virtual std::optional<Member> member(int slot) const = 0;
    // The slot of another peer's soldier by his body, none for anything else.
    virtual std::optional<int> remote_slot(const eng::Node* body) const = 0;
    // The first other peer's soldier lying dead on a side within reach of a point: his body,
    // or null (always null offline).
    virtual eng::Node3D* dead_mate_near(const eng::Vec3& /*at*/, int /*side*/, float /*reach*/) const { return nullptr; }
    // The slot of the first other peer's soldier standing free (seen, alive, in no seat) with
    // his feet within reach of a point; none offline.
    virtual std::optional<int> person_near(const eng::Vec3& /*at*/, float /*reach*/) const { return std::nullopt; }
    // The shared clock's render time in ms (0 before the room's clock runs).
    virtual int64_t render_time_ms() const = 0;

    // ---- shared bodies ----
    // A body's entity id (0: not networked) and the node of an entity id (null: unknown here).
    virtual int eid_of(const eng::Node* body) const = 0;
    virtual eng::Node3D* node_of(int eid) const = 0;
    // True offline and for bodies without a record; else whether this peer simulates it.
    virtual bool owned(const eng::Node* body) const = 0;

    // ---- what goes to the other peers (nothing offline) ----
    // An event: a lasting change of the world ("k" names its kind).
    virtual void send_event(eng::Variant event) = 0;
    // An effect record ("shot", "gun", "rocket"...): batched, never kept.
    virtual void queue_fx(const std::string& kind, eng::Variant record) = 0;

    // ---- requests to the relay ----
    // A seat of a shared vehicle (on: sit, off: leave); false when nothing was asked.
    virtual bool request_seat(eng::Node3D* vehicle, const std::string& seat, bool on) = 0;
    // The same for a bot soldier this peer simulates (its entity id); false when nothing was sent.
    virtual bool request_bot_seat(eng::Node3D* /*vehicle*/, const std::string& /*seat*/, bool /*on*/, int /*bot*/) {
        return false;
    }
    // The local player holds a shared item in his arms, or lets go of it.
    virtual void request_hold(eng::Node3D* item, bool on) = 0;
    // A body stowed in a carrier's hold or taken in tow by it (parent), or let go (null): its
    // owner becomes the carrier's, so the carrier's peer moves both.
    virtual void request_attach(eng::Node3D* /*body*/, eng::Node3D* /*parent*/) {}
    // The host's vehicle of a depot spot.
    virtual void request_spawn(const std::string& sub, int spot) = 0;
    // A vehicle hit for the relay's hit points; false offline or for a body without an entity
    // (the caller then applies the hit itself).
    virtual bool report_hit(eng::Node* body, float amount, const std::string& why) = 0;
    // The removal of a shared body on every peer.
    virtual void request_delete(eng::Node* body) = 0;

    // Entering or leaving a room, or the host passing on.
    eng::Signal<> roles_changed;
    // A person's death online, for the kill feed: the victim's slot, the killer's (0 none), the
    // cause ("shot", "blast", "nuke", "fall", "other") and the bot that killed, if one did.
    eng::Signal<int, int, std::string, std::string> died;

    // The link of the world of any node while this peer plays online; null offline, in a world
    // without network and outside any world.
    static NetLink* online_of(const eng::Node* any);
    // Whether this peer pushes the body: always offline, else as the link says.
    static bool owned_here(const eng::Node* body);
};

}  // namespace game
