#pragma once
// Vectors read from records and packets: three finite numbers or nothing.
#include <cmath>
#include <optional>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

inline bool finite(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline std::optional<eng::Vec3> vec3_of(const eng::Variant& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    const auto& a = v.as_array();
    for (const auto& x : a)
        if (!x.is_number()) return std::nullopt;
    eng::Vec3 r(float(a[0].as_float()), float(a[1].as_float()), float(a[2].as_float()));
    if (!finite(r)) return std::nullopt;
    return r;
}

}  // namespace game
