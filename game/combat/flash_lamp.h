#pragma once
// A pooled point light of a short flash: shown at full energy, fading linearly to nothing,
// then hidden until its next flash.
#include "engine/render/render_nodes.h"

namespace game {

class FlashLamp : public eng::OmniLight {
public:
    explicit FlashLamp(std::string name = "FlashLamp");
    void start(const eng::Vec3& pos, float energy, float range, float time);
    bool lit() const { return _left > 0.0f; }

protected:
    void _process(double delta) override;

private:
    float _energy = 0.0f, _time = 0.0f, _left = 0.0f;
};

}  // namespace game
