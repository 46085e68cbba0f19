/*
 * Keeps bone poses local to their parents and derives skeleton-space poses from them on demand.
 * Each pose write ends in touch(), which marks the cache dirty and raises the version; the next
 * global read then recomputes all bones in one forward pass. That pass relies on add_bone
 * accepting only earlier bones as parents.
 */
#include "engine/anim/skeleton.h"

#include "engine/anim/bone_attachment.h"

namespace eng {

Skeleton::Skeleton(std::string name) : Node3D(std::move(name)) {
    // Late in the frame, after players and game code have set poses.
    set_process_priority(1000);
    set_process(true);
}

int Skeleton::add_bone(const std::string& name, int parent, const Transform& rest) {
    // A parent index below the bone's own also rules out cycles, so the walks toward the root end
    // at -1. With 3 bones present, -1 to 2 pass.
    if (parent >= int(_bones.size()) || parent < -1) return -1;
    Bone b;
    b.name = name;
    b.parent = parent;
    b.rest = rest;
    b.rest_pose = BonePose::from_transform(rest);
    b.pose = b.rest_pose;
    _bones.push_back(std::move(b));
    touch();
    return int(_bones.size()) - 1;
}

int Skeleton::find_bone(const std::string& name) const {
    for (size_t i = 0; i < _bones.size(); ++i)
        if (_bones[i].name == name) return int(i);
    return -1;
}

bool Skeleton::is_in_subtree(int i, int ancestor) const {
    while (i >= 0) {
        if (i == ancestor) return true;
        i = _bones[size_t(i)].parent;
    }
    return false;
}

Transform Skeleton::bone_global_rest(int i) const {
    Transform t = _bones[size_t(i)].rest;
    for (int p = _bones[size_t(i)].parent; p >= 0; p = _bones[size_t(p)].parent) t = _bones[size_t(p)].rest * t;
    return t;
}

void Skeleton::set_bone_pose(int i, const BonePose& pose) {
    _bones[size_t(i)].pose = pose;
    touch();
}
void Skeleton::set_bone_pose_position(int i, const Vec3& p) {
    _bones[size_t(i)].pose.position = p;
    touch();
}
void Skeleton::set_bone_pose_rotation(int i, const Quat& q) {
    _bones[size_t(i)].pose.rotation = q;
    touch();
}
void Skeleton::set_bone_pose_scale(int i, const Vec3& s) {
    _bones[size_t(i)].pose.scale = s;
    touch();
}

void Skeleton::reset_pose() {
    for (auto& b : _bones) b.pose = b.rest_pose;
    touch();
}

void Skeleton::touch() {
    _dirty = true;
    ++_pose_version;
}

void Skeleton::refresh() const {
    if (!_dirty) return;
    _global.resize(_bones.size());
    for (size_t i = 0; i < _bones.size(); ++i) {
        Transform local = _bones[i].pose.to_transform();
        int p = _bones[i].parent;
        // p < i, so the parent's entry already holds this pass's value.
        _global[i] = p >= 0 ? _global[size_t(p)] * local : local;
    }
    _dirty = false;
}

// The reference points into the cache: a read after a pose change overwrites it, and adding bones
// can move it. Copy it to keep it.
const Transform& Skeleton::bone_global_pose(int i) const {
    refresh();
    return _global[size_t(i)];
}

void Skeleton::set_bone_global_pose(int i, const Transform& g) {
    int p = _bones[size_t(i)].parent;
    // global = parent * local, so local = inverse(parent) * g. Bones below keep their local poses
    // and move along.
    Transform local = p >= 0 ? bone_global_pose(p).inverse() * g : g;
    set_bone_pose(i, BonePose::from_transform(local));
}

void Skeleton::update_attachments() {
    for (auto& c : children())
        if (auto* a = dynamic_cast<BoneAttachment*>(c.get())) a->follow(*this);
}

void Skeleton::_process(double) { update_attachments(); }

}  // namespace eng
