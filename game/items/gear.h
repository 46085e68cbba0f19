#pragma once
// The catalogue of everything a soldier carries: data/gear.json read once, questions about a
// gear id (definition, kind, bag size, stack, title), the network numbering of the ids, and the
// item's 3D visual and marker points from the gear model library ("gear"). Stateless: static
// operations over caches that live for the whole run.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/variant.h"
#include "game/items/gear_def.h"

namespace game {

class Gear {
public:
    static constexpr const char* DATA_PATH = "data/gear.json";
    static constexpr const char* LIBRARY = "gear";

    struct AimPose {
        eng::Vec3 eye{0.0f};
        eng::Quat rot{1.0f, 0.0f, 0.0f, 0.0f};
    };

    // The parsed file; an empty dictionary when it is missing or malformed (said once).
    static const eng::Variant& data();
    // The typed definition; an empty one (every default) for an id the catalogue does not hold.
    static const GearDef& def(const std::string& id);
    // Ids from outside (peers, files) go through this before anything else uses them.
    static bool has(const std::string& id);
    // The ids in file order (the catalogue's order).
    static const std::vector<std::string>& ids();
    // The id's place in ids(), -1 for none: the bullets' tag.
    static int index_of(const std::string& id);
    static std::string title(const std::string& id);
    static Cells size(const std::string& id);
    static std::string kind(const std::string& id);
    static bool is_weapon(const std::string& id);
    static int stack(const std::string& id);
    // Network numbers count the ids in sorted order: 1..255, 0 for none.
    static int net_index(const std::string& id);
    static std::string net_id(int n);
    // The bag grid from "backpack", 8 x 6 when absent.
    static Cells backpack();
    // The named list of "caches", ids the catalogue does not hold left out (with a warning).
    static std::vector<std::string> cache(const std::string& name);

    // A new node "Gear_" + id holding the item's meshes (the library's, else a box by kind).
    static std::unique_ptr<eng::Node3D> make_visual(const std::string& id);
    // The library node's meshes under a new node of that name, or null.
    static std::unique_ptr<eng::Node3D> make_visual_node(const std::string& node_name);
    // A marker child of the item's library node ("Muzzle", also "Muzzle2"), relative to the
    // node; the fallback point without one.
    static eng::Transform marker(const std::string& id, const std::string& name, const eng::Vec3& fallback);
    // Where the eye sits and how the item turns for aiming down its sight.
    static AimPose aim_pose(const std::string& id);

    // For tests and tools: a catalogue from text instead of the file (false, and an empty
    // catalogue, when it is malformed); a library from a node tree and a sheet.
    static bool load_text(const std::string& text, const std::string& origin = "text");
    static void set_library(std::unique_ptr<eng::Node3D> root, eng::Variant sheet);
    // Forgets everything read: the next call reads the file and the library again.
    static void reset();
};

}  // namespace game
