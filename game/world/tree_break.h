#pragma once
// Trees that are shot down, knocked over by blasts, set burning or wiped out by a heavy blast.
// Felling and vanishing travel as the events "tree" and "tree_gone", so every peer's forest
// loses the same trees; hit points, fires on standing trees and trunk motion stay local.
#include <functional>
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
    static bool apply_event(eng::Node* world, const eng::Variant& ev);

    // Cleared when the world is built again.
    static void reset();

    // The network layer's sender; unset offline.
    static std::function<void(const eng::Variant&)> send;
    // Draws in 0..1; tests make it fixed.
    static std::function<float()> random;
    // Lights a fire on a node (position in its space, size, burning seconds); the effects
    // layer sets it. Unset, a plain "Fire" marker node is added.
    static std::function<void(eng::Node3D* on, const eng::Vec3& at, float size, float seconds)> fire;

    static std::unordered_map<TreeKey, float, TreeKeyHash> _hp;
    static std::vector<eng::NodeRef<eng::RigidBody>> _fallen;
    static int _burning;

    static float full_hp(const TreeKey& key) { return 70.0f * key.scale * key.scale; }

private:
    static bool _applying;
    static float draw(float a, float b);
    static void light(eng::Node3D* on, const eng::Vec3& at, float size, float seconds);
    static void send_event(const eng::Variant& ev);
};

}  // namespace game
