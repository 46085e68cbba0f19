#pragma once
// The siren's timing marks (data/zizo_siren.json): spans of its sound in which the alarm's
// pulse climbs ("crack") and in which it falls away ("howl"), and the moments that jolt the
// screen ("hits"), all in seconds of the siren's loop.
#include <string>
#include <vector>

#include "engine/core/variant.h"

namespace game {

class SirenMarks {
public:
    static constexpr const char* DATA_PATH = "data/zizo_siren.json";
    // A howl's pulse is gone this long after the howl begins.
    static constexpr float HOWL_FALL = 0.12f;

    struct Span {
        float a = 0.0f, b = 0.0f;
    };
    struct Hit {
        float t = 0.0f, power = 0.0f;
    };
    std::vector<Span> crack, howl;
    std::vector<Hit> hits;

    // Marks from the file's contents; what is not a dictionary gives none, and malformed
    // entries are skipped, each with a warning.
    static SirenMarks read(const eng::Variant& v, const std::string& where);
    // Marks from a file; none (with a warning) when it is missing or unreadable.
    static SirenMarks load(const std::string& path);
    bool empty() const { return crack.empty() && howl.empty() && hits.empty(); }

    // The pulse at siren time t (0..1). last_crack: the level reached in the last crack
    // span, kept by the caller; a crack span sets it, a howl fades it out.
    float pulse(float t, float& last_crack) const;
    // The powers of the hits passed when the siren moved from `last` to `t` (t < last: it
    // started over in between).
    std::vector<float> passed(float last, float t) const;
};

}  // namespace game
