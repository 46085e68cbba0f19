#pragma once
// Numbers read from a rig's description file (soldier.json, fp_arms.json): a point or a turn
// given as an array, with a default wherever the entry is missing or not finite.
#include <cmath>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game::rig {

inline eng::Vec3 vec_of(const eng::Variant& v, const eng::Vec3& def) {
    if (!v.is_array() || v.size() < 3) return def;
    const auto& a = v.as_array();
    eng::Vec3 r(float(a[0].as_float(def.x)), float(a[1].as_float(def.y)), float(a[2].as_float(def.z)));
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : def;
}

// [x, y, z, w], normalised; no turn when missing or degenerate.
inline eng::Quat quat_of(const eng::Variant& v) {
    if (!v.is_array() || v.size() < 4) return eng::Quat(1.0f, 0.0f, 0.0f, 0.0f);
    const auto& a = v.as_array();
    eng::Quat q(float(a[3].as_float(1.0)), float(a[0].as_float()), float(a[1].as_float()), float(a[2].as_float()));
    float l = glm::length(q);
    return std::isfinite(l) && l > 1e-6f ? q / l : eng::Quat(1.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace game::rig
