/*
 * Puts the node on its bone through a cached index; a failed lookup stays at -1, so the warning
 * comes once until set_bone resets it.
 */
#include "engine/anim/bone_attachment.h"

#include "engine/anim/skeleton.h"
#include "engine/core/log.h"

namespace eng {

void BoneAttachment::follow(const Skeleton& skeleton) {
    if (_index == -2 || (_index >= 0 && (_index >= skeleton.bone_count() || skeleton.bone_name(_index) != _bone))) {
        _index = skeleton.find_bone(_bone);
        if (_index < 0) Log::warn("bone attachment " + name() + ": no bone \"" + _bone + "\"");
    }
    if (_index >= 0) set_transform(skeleton.bone_global_pose(_index));
}

}  // namespace eng
