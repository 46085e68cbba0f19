#pragma once
// A tree's identity on every peer: its model and the four numbers of its placed point.
#include <string>

namespace game {

struct TreeKey {
    std::string model;
    float x = 0.0f;
    float z = 0.0f;
    float rot = 0.0f;
    float scale = 1.0f;

    bool operator==(const TreeKey& o) const {
        return x == o.x && z == o.z && rot == o.rot && scale == o.scale && model == o.model;
    }
};

}  // namespace game
