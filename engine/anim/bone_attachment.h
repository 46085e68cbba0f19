#pragma once
// A node that follows a bone of its parent skeleton (held gear, decals, markers).
#include <string>

#include "engine/core/node3d.h"

namespace eng {

class Skeleton;

class BoneAttachment : public Node3D {
public:
    explicit BoneAttachment(std::string name = {}, std::string bone = {})
        : Node3D(std::move(name)), _bone(std::move(bone)) {}

    const std::string& bone() const { return _bone; }
    void set_bone(std::string bone) {
        _bone = std::move(bone);
        _index = -2;
    }
    // Places this node on its bone now (the skeleton calls it after pose changes).
    void follow(const Skeleton& skeleton);

private:
    std::string _bone;
    int _index = -2;  // -2: not looked up yet; -1: no such bone
};

}  // namespace eng
