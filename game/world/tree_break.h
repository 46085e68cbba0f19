#pragma once
// Trees that are shot down, knocked over by blasts, set burning or wiped out by a heavy blast.
// Felling and vanishing travel as the events "tree" and "tree_gone", so every peer's forest
// loses the same trees; hit points, fires on standing trees and trunk motion stay local. The
// state and the hooks belong to the world (its context), so a rebuilt world starts afresh.
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "game/world/tree_key.h"

namespace eng {
class RigidBody;
class Node3D;
}  // namespace eng

namespace game {

// A received "tree" (felled) or "tree_gone" (wiped out), checked where it enters: a key of a
// model name (short, not empty) and four finite numbers, a finite fall direction (else the
// default). Whether the key is a planted tree is `TreeBreak::apply_event`'s to say.
struct TreeEvent {
    static constexpr size_t MODEL_MAX = 64;
    bool gone = false;
    TreeKey key;
    eng::Vec3 dir{0.0f, 0.0f, 1.0f};
    bool burning = false;
    int from = 0;  // the sender's slot as the relay stamped it

    // None (with a warning) for any other kind or a malformed key.
    static std::optional<TreeEvent> decode(const eng::Variant& ev);
};

struct TreeKeyHash {
    size_t operator()(const TreeKey& k) const;
};

class TreeBreak {
public:
    static constexpr int MAX_FALLEN = 30;
    static constexpr int MAX_BURNING = 20;
    static constexpr int FELL_BIG = 8;
    static constexpr uint32_t TRUNK_LAYER = 16;
    static constexpr const char* FALL_SOUND = "assets/sounds/tree_fall.wav";

    // The tree state of one world. Events go to the other peers through the world's network
    // link. Hooks: `send`, a test seam that takes the events in place of the link; draws in
    // 0..1 (tests make them fixed), and a fire on a node in place of the world's fire maker
    // (position in its space, size, burning seconds; with neither, a plain "Fire" marker).
    // Test seams all three: tests take the events, fix the random draws and watch the fires.
    struct State {
        std::unordered_map<TreeKey, float, TreeKeyHash> hp;
        std::vector<eng::NodeRef<eng::RigidBody>> fallen;
        int burning = 0;
        bool applying = false;
        std::function<void(const eng::Variant&)> send;
        std::function<float()> random;
        std::function<void(eng::Node3D* on, const eng::Vec3& at, float size, float seconds)> fire;
        std::mt19937 rng{std::random_device{}()};
    };
    // The state of the world a node is in; null outside a world.
    static State* state(const eng::Node* in_world);

    // `world`: the node felled trunks, stumps and fires join; it must be inside a world.
    static void hit_tree(eng::Node* world, const TreeKey& key, float dmg, const eng::Vec3& dir);
    static void blast(eng::Node* world, const eng::Vec3& pos, float r);
    static void obliterate(eng::Node* world, const eng::Vec3& pos, float kill, float hurt);
    // Topples one standing tree of the grid toward dir; a key not in the grid does nothing.
    static bool fell(eng::Node* world, const TreeKey& key, const eng::Vec3& dir, bool burning);
    // A fire at the foot of a standing tree; it keeps standing.
    static void burn_standing(eng::Node* world, const TreeKey& key);

    // The payloads this kit sends.
    static eng::Variant tree_event(const TreeKey& key, const eng::Vec3& dir, bool burning);
    static eng::Variant gone_event(const TreeKey& key);
    // A received "tree" or "tree_gone": acts only on a key found in the tree grid. Returns
    // whether it acted.
    static bool apply_event(eng::Node* world, const TreeEvent& ev);

    static float full_hp(const TreeKey& key) { return 70.0f * key.scale * key.scale; }

private:
    static float draw(State& st, float a, float b);
    static void light(State& st, eng::Node3D* on, const eng::Vec3& at, float size, float seconds);
    static void send_event(eng::Node* world, State& st, const eng::Variant& ev);
};

}  // namespace game
