#pragma once
// Skeleton authoring: bones given by head and tail points in model space become joint
// nodes whose local +Y runs along the bone (the convention the game's rigs rely on), with
// skin weights from the nearest bone segments and pose rotations about model-space axes.
#include <string>
#include <vector>

#include "model_builder.h"

namespace ag {

class Rig {
public:
    // Parents before children ("" for a root). roll turns the bone about its own +Y.
    int bone(const std::string& name, const std::string& parent, const vec3& head, const vec3& tail, float roll = 0.0f);
    int find(const std::string& name) const;
    size_t size() const { return _bones.size(); }
    int parent(int bone) const { return _bones[size_t(bone)].parent; }
    const std::string& name(int bone) const { return _bones[size_t(bone)].name; }

    // Makes the joint nodes under parent_node; joint i of the skin is bone i.
    void build(ModelBuilder& model, int parent_node);
    const std::vector<int>& joints() const { return _nodes; }
    int node(const std::string& name) const;

    // A skin function for MeshBuilder::set_skin: up to two nearest bones, blended near the
    // joints over `blend` metres.
    MeshBuilder::SkinFn weights(float blend = 0.04f) const;

    // A bone segment a skin can follow: its joint and its model-space ends.
    struct Segment {
        int joint;
        vec3 head, tail;
    };
    // Each vertex follows its nearest segment, shared with the second nearest within `blend`
    // metres of the joint between them.
    static MeshBuilder::SkinFn nearest_segments(std::vector<Segment> segs, float blend);

    // The bone's rest rotation in model space, and in its parent's frame.
    quat rest_global(int bone) const;
    quat rest_local(int bone) const;
    // The local rotation that turns the bone by angle about a model-space axis, from rest
    // (assuming its parent is at rest), for writing clip keys.
    quat turn(int bone, const vec3& model_axis, float angle) const;
    // Model-space head and tail.
    vec3 head(int bone) const { return _bones[size_t(bone)].head; }
    vec3 tail(int bone) const { return _bones[size_t(bone)].tail; }

private:
    struct Bone {
        std::string name;
        int parent;
        vec3 head, tail;
        float roll;
    };
    std::vector<Bone> _bones;
    std::vector<int> _nodes;
};

// The shortest rotation taking direction a onto b.
quat rotation_between(const vec3& a, const vec3& b);

}  // namespace ag
