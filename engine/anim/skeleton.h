#pragma once
// A skeleton: bones with parents, rest poses and current poses, in the skeleton node's space.
// Poses are local to the parent bone; global poses are computed on demand.
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/core/node3d.h"

namespace eng {

class Skeleton : public Node3D {
public:
    explicit Skeleton(std::string name = "Skeleton");

    // Parents come before their children; returns the new bone's index, or -1 when the
    // parent is not an earlier bone.
    int add_bone(const std::string& name, int parent, const Transform& rest);
    int bone_count() const { return int(_bones.size()); }
    // First bone with this name, or -1.
    int find_bone(const std::string& name) const;
    const std::string& bone_name(int i) const { return _bones[size_t(i)].name; }
    int bone_parent(int i) const { return _bones[size_t(i)].parent; }
    // True when bone i is `ancestor` or lies below it.
    bool is_in_subtree(int i, int ancestor) const;

    const Transform& bone_rest(int i) const { return _bones[size_t(i)].rest; }
    const BonePose& bone_rest_pose(int i) const { return _bones[size_t(i)].rest_pose; }
    Transform bone_global_rest(int i) const;

    const BonePose& bone_pose(int i) const { return _bones[size_t(i)].pose; }
    void set_bone_pose(int i, const BonePose& pose);
    void set_bone_pose_position(int i, const Vec3& p);
    void set_bone_pose_rotation(int i, const Quat& q);
    void set_bone_pose_scale(int i, const Vec3& s);
    // Every bone back to its rest pose.
    void reset_pose();

    // Current pose of bone i in skeleton space.
    const Transform& bone_global_pose(int i) const;
    // Sets bone i's local pose so that its skeleton-space pose becomes g.
    void set_bone_global_pose(int i, const Transform& g);
    // Skeleton-space pose to world space and back.
    Transform bone_world_pose(int i) const { return global_transform() * bone_global_pose(i); }

    // Bumped on every pose change (skinning and attachments sync on it).
    uint64_t pose_version() const { return _pose_version; }
    // Moves bone attachments below this skeleton onto their bones. Runs each frame by
    // itself (late); callers that edit poses and read attachments at once call it.
    void update_attachments();

protected:
    void _process(double delta) override;

private:
    struct Bone {
        std::string name;
        int parent = -1;
        Transform rest;
        BonePose rest_pose;
        BonePose pose;
    };
    void touch();
    void refresh() const;

    std::vector<Bone> _bones;
    mutable std::vector<Transform> _global;
    mutable bool _dirty = true;
    uint64_t _pose_version = 1;
};

}  // namespace eng
