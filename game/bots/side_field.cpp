/*
 * Picks the airfield layout of a side and answers questions about its places. The layout is parsed
 * anew at each call of of, and the object then works on its own copy; a missing layout or spawn
 * ends in a default place rather than a failure.
 */
#include "game/bots/side_field.h"

#include "game/combat/sides.h"
#include "game/core/world.h"
#include "game/world/spawns.h"

namespace game {

namespace {

eng::Transform placed(const AirfieldLayout::Place& p) {
    // Layout angles are in degrees, so 90 becomes a quarter of TAU; the height is set to 0.
    return eng::Transform::from_yaw(p.rot * (eng::TAU / 360.0f), eng::Vec3(p.x, 0.0f, p.z));
}

}  // namespace

SideField SideField::of(const World& w, int side) {
    SideField f;
    bool base = side == Sides::base_side();
    const eng::Variant& raw = base ? w.airfield_layout : w.jungle_layout;
    // A world built without its airfields has no layout to read (and nothing to warn about).
    if (raw.size() > 0) f.layout = AirfieldLayout::parse(raw, base ? "base layout" : "jungle layout");
    return f;
}

std::optional<eng::Transform> SideField::spawn(const std::string& name) const {
    if (const auto* p = layout.find_spawn(name)) return placed(*p);
    return std::nullopt;
}

eng::Transform SideField::base() const { return spawn("player").value_or(eng::Transform()); }

std::vector<eng::Transform> SideField::pads() const {
    std::vector<eng::Transform> out;
    for (const auto& p : layout.bot_spawns) out.push_back(placed(p));
    // Keeps the list from being empty, so bot_spot has at least one pad to choose from.
    if (out.empty()) out.push_back(base());
    return out;
}

eng::Transform SideField::bot_spot(int n) const { return Spawns::bot_spot(pads(), n); }

}  // namespace game
