#pragma once
// The two sides as the start-up and its screens need them: how many, their titles and flags,
// the home side. Stands in until the side data and flags arrive.
#include <string>

#include "engine/render/resources.h"

namespace game {

class Sides {
public:
    static int count() { return 2; }
    static int base_side() { return 0; }
    // The full title of a side ("" outside 0..count-1).
    static std::string title(int side);
    // The side's flag picture; none until flags are drawn.
    static eng::TexturePtr flag(int side);
};

}  // namespace game
