/*
 * Keeps bones in one flat list and turns their head and tail points into rest rotations, joint
 * nodes and skin weights. A bone's index is its identity: bone() returns it, parents are stored as
 * it, and build() pushes nodes in the same order so that _nodes lines up with _bones. Rest
 * rotations are worked out from the points on demand, while the nodes reflect the bones as they
 * stood at the last build().
 */
#include "rig.h"

#include <algorithm>
#include <cmath>

namespace ag {

quat rotation_between(const vec3& a, const vec3& b) {
    vec3 f = glm::normalize(a), t = glm::normalize(b);
    float d = glm::dot(f, t);
    if (d > 0.999999f) return quat(1, 0, 0, 0);
    // Opposite directions have a zero cross product, so a half turn about a perpendicular axis is
    // used; Z stands in when f runs along X.
    if (d < -0.999999f) {
        vec3 axis = glm::cross(vec3(1, 0, 0), f);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(vec3(0, 0, 1), f);
        return glm::angleAxis(3.14159265358979323846f, glm::normalize(axis));
    }
    vec3 c = glm::cross(f, t);
    // Gives the half-angle quaternion without trigonometry: at 90 degrees d is 0 and c has length
    // 1, so w becomes 0.7071, the cosine of 45 degrees.
    return glm::normalize(quat(1.0f + d, c.x, c.y, c.z));
}

int Rig::bone(const std::string& name, const std::string& parent, const vec3& head, const vec3& tail, float roll) {
    _bones.push_back(Bone{name, parent.empty() ? -1 : find(parent), head, tail, roll});
    return int(_bones.size()) - 1;
}

int Rig::find(const std::string& name) const {
    for (size_t i = 0; i < _bones.size(); ++i)
        if (_bones[i].name == name) return int(i);
    return -1;
}

int Rig::node(const std::string& name) const {
    int b = find(name);
    return b >= 0 && size_t(b) < _nodes.size() ? _nodes[size_t(b)] : -1;
}

quat Rig::rest_global(int b) const {
    const Bone& bone = _bones[size_t(b)];
    return glm::angleAxis(bone.roll, glm::normalize(bone.tail - bone.head)) *
           rotation_between(vec3(0, 1, 0), bone.tail - bone.head);
}

quat Rig::rest_local(int b) const {
    int p = _bones[size_t(b)].parent;
    return p >= 0 ? glm::inverse(rest_global(p)) * rest_global(b) : rest_global(b);
}

quat Rig::turn(int b, const vec3& axis, float angle) const {
    quat g = rest_global(b);
    // With the parent at rest this reduces to inverse(parent) * turn * g, so the turn acts in
    // model space.
    return rest_local(b) * (glm::inverse(g) * glm::angleAxis(angle, glm::normalize(axis)) * g);
}

void Rig::build(ModelBuilder& model, int parent_node) {
    _nodes.clear();
    for (size_t i = 0; i < _bones.size(); ++i) {
        const Bone& b = _bones[i];
        vec3 pos = b.head;
        if (b.parent >= 0) pos = glm::inverse(rest_global(b.parent)) * (b.head - _bones[size_t(b.parent)].head);
        // Reads the entry the parent pushed earlier in this loop, hence parents before children.
        int parent = b.parent >= 0 ? _nodes[size_t(b.parent)] : parent_node;
        _nodes.push_back(model.node(b.name, parent, pos, rest_local(int(i))));
    }
}

MeshBuilder::SkinFn Rig::weights(float blend) const {
    std::vector<Segment> segs;
    for (size_t i = 0; i < _bones.size(); ++i) segs.push_back({int(i), _bones[i].head, _bones[i].tail});
    return nearest_segments(std::move(segs), blend);
}

MeshBuilder::SkinFn Rig::nearest_segments(std::vector<Segment> segs, float blend) {
    return [segs = std::move(segs), blend](const vec3& p, glm::u16vec4& joints, vec4& w) {
        int best = -1, second = -1;
        float d0 = 1e30f, d1 = 1e30f;
        for (size_t i = 0; i < segs.size(); ++i) {
            vec3 ab = segs[i].tail - segs[i].head;
            float t = std::clamp(glm::dot(p - segs[i].head, ab) / std::max(glm::dot(ab, ab), 1e-12f), 0.0f, 1.0f);
            float d = glm::distance(p, segs[i].head + ab * t);
            if (d < d0) {
                second = best;
                d1 = d0;
                best = int(i);
                d0 = d;
            } else if (d < d1) {
                second = int(i);
                d1 = d;
            }
        }
        if (best < 0) {
            joints = glm::u16vec4(0);
            w = vec4(1, 0, 0, 0);
            return;
        }
        // Equal distances share half and half, and the share reaches zero once the gap equals
        // blend: with blend 0.04 a gap of 0.02 gives 0.25.
        float share = second >= 0 && blend > 0 ? std::clamp(0.5f - (d1 - d0) / (2.0f * blend), 0.0f, 0.5f) : 0.0f;
        joints = glm::u16vec4(uint16_t(segs[size_t(best)].joint),
                              uint16_t(second >= 0 ? segs[size_t(second)].joint : 0), 0, 0);
        w = vec4(1.0f - share, share, 0, 0);
    };
}

}  // namespace ag
