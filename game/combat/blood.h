#pragma once
// Blood on soldiers: decals fixed to the nearest bone of a soldier's skeleton, projected along
// the shot onto the soldier's own meshes only (render layer 20), so the ground, vehicles and
// walls behind him stay clean.
#include "engine/core/math.h"

namespace eng {
class Node;
class Node3D;
class Skeleton;
}  // namespace eng

namespace game {

class Blood {
public:
    static constexpr int LAYER = 20;
    static constexpr uint32_t LAYER_BIT = 1u << (LAYER - 1);
    static constexpr int MAX = 10;
    static constexpr double CLEAR_SECONDS = 0.5;

    // Puts every mesh of the model on the blood layer as well as its own.
    static void mark(eng::Node* model);
    // One decal where a bullet struck (at), flying along dir.
    static void add(eng::Node3D* model, const eng::Vec3& at, const eng::Vec3& dir);
    // Fades out and frees the model's decals.
    static void clear(eng::Node* model);
    // The model's live decals, oldest first.
    static int count(eng::Node* model);

    // The bone whose segment (to its first child) is nearest to a world point; -1 for none.
    static int nearest_bone(const eng::Skeleton& sk, const eng::Vec3& p);
    // The decal's basis for a shot along dir: y back toward the shooter, z down across it.
    static eng::Mat3 basis_for(const eng::Vec3& dir);
};

}  // namespace game
