#pragma once
// A received event about people ("pdmg", "bdmg", "revive", "died"), checked where it enters:
// kinds known, amounts finite, above 0 and capped, slots and entity ids in range, the kind of
// death capped in length. Whom it names is looked up by the receiver (`Vitals::receive`).
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

struct PersonEvent {
    enum class Kind { Damage, BotDamage, Revive, Died };
    static constexpr float MAX_HIT = 1000.0f;  // as Vitals::MAX_HIT
    static constexpr size_t WHY_MAX = 16;

    Kind kind = Kind::Damage;
    int from = 0;          // the sender's slot as the relay stamped it
    int slot = 0;          // "pdmg", "revive": the person's slot
    uint64_t bot = 0;      // "pdmg", "died": the shooter bot; "bdmg": the bot hit (entity ids, 0 none)
    float amount = 0.0f;   // "pdmg", "bdmg": in (0, MAX_HIT]
    eng::Vec3 at{0.0f};    // "pdmg", "bdmg": where the shot came from (0 when not given)
    int by = 0;            // "died": the killer's slot
    std::string why;       // "died": the kind of death

    // None (with a warning) for any other kind or a malformed field.
    static std::optional<PersonEvent> decode(const eng::Variant& ev);
};

}  // namespace game
