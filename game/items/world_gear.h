#pragma once
// Gear lying in the world as a small body a soldier picks up: the gear caches, the armories'
// racks and everything dropped. Shared items carry a world-gear id (gid) by which every peer
// knows them; cache and rack items have a home and lie there again a while after being taken.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "engine/physics/rigid_body.h"
#include "game/items/gear_entry.h"

namespace eng {
class SceneTree;
}

namespace game {

class World;
class WorldGear;

struct GearHome {
    std::string id;
    eng::Transform xf;
};

// One "gear" event, checked where it enters: an unknown op, an unknown gear id, a count or
// armour out of range or a point that is no point never reach the world.
struct GearEvent {
    // Refused: the relay's answer to our take of an item someone took first.
    enum class Op { Take, Left, Back, Drop, Refused };
    Op op = Op::Take;
    int64_t gid = 0;
    std::optional<int> left;  // "left": the count that stays lying
    // "drop": the entry and where it lies.
    std::string id;
    int n = 1;
    float armor = -1.0f;  // -1: none
    bool has_d = false;
    eng::Vec3 p{0.0f};
    int from = -1;  // the sender's slot as the relay stamped it; -1 for our own

    static GearEvent make(Op op, int64_t gid) {
        GearEvent e;
        e.op = op;
        e.gid = gid;
        return e;
    }
    eng::Variant to_variant() const;
    // None (with a warning) for a message that is not a well-formed gear event.
    static std::optional<GearEvent> decode(const eng::Variant& m, int from);
};

// The world's gear: every item in making order and the homes (the network is the world's link).
struct WorldGears {
    std::vector<eng::NodeRef<WorldGear>> all;
    std::map<int64_t, GearHome> homes;
    uint32_t rng = 0x9E3779B9u;
    float rand01();
    // Our recent whole takes, each with how to give the item up again should the relay refuse
    // it (someone took it first); the last few are enough, an answer comes within a round trip.
    static constexpr size_t UNSURE_KEEP = 16;
    std::deque<std::pair<int64_t, std::function<void()>>> unsure;
};

class WorldGear : public eng::RigidBody {
public:
    static constexpr uint32_t LAYER = 16;
    static constexpr double BACK_SEC = 60.0;
    static constexpr float REACH = 2.6f;
    static constexpr int64_t DROP_BASE = 500000;
    static constexpr int64_t SLOT_STRIDE = 1000000;

    explicit WorldGear(GearEntryPtr entry);

    GearEntryPtr e;
    int64_t gid = 0;
    // Set by the first take: a second pick-up of the same item in the same frame gets nothing.
    bool taken = false;

    // The pick-up hint's text: the gear's title, with the count for ammunition and stacks.
    std::string title() const;

    static WorldGear* spawn(World& w, GearEntryPtr entry, const eng::Transform& at,
                            const eng::Vec3& push = eng::Vec3(0.0f), int64_t gid = 0);
    static WorldGear* looked_at(World& w, const eng::Vec3& from, const eng::Vec3& dir, float reach = REACH);
    static void cache(World& w, const eng::Vec3& centre, const std::vector<std::string>& ids, int64_t first_gid = 1);
    static WorldGear* by_gid(World& w, int64_t gid);
    // Announces a whole take and schedules the return home; the caller removes the item.
    // `give_up` undoes the take on this peer when the relay refuses it.
    static void share_take(WorldGear* item, std::function<void()> give_up = {});
    static void share_left(WorldGear* item, int left);
    static WorldGear* drop_shared(World& w, GearEntryPtr entry, const eng::Transform& at, const eng::Vec3& push);
    static void apply_event(World& w, const GearEvent& m);
    // The item at home again, full; nothing when it has no home or lies already.
    static WorldGear* make_at_home(World& w, int64_t gid);
    // Takes the item out of the game at once (also out of `all`).
    static void remove(WorldGear* item);
    // The next drop's gid for a network slot; the count runs for the whole run, reloads too.
    static int64_t next_drop_gid(eng::SceneTree* tree, int slot);

    // This peer has just become the host: every home whose item is missing gets its return
    // (the old host's timers went with it).
    static void became_host(World& w);

    // The stage that lays out the three gear caches.
    static void build_caches(World& w);

protected:
    void _exit_tree() override;

private:
    static void schedule_back(World& w, WorldGear* item);
    static void start_return(World& w, int64_t gid);
};

}  // namespace game
