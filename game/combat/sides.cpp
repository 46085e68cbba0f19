#include "game/combat/sides.h"

#include "engine/io/translation.h"

namespace game {

std::string Sides::title(int side) {
    if (side < 0 || side >= count()) return {};
    return eng::tr(side == 0 ? "SIDE_NAME_0" : "SIDE_NAME_1");
}

eng::TexturePtr Sides::flag(int) { return nullptr; }

}  // namespace game
