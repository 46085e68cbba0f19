#pragma once
// A full-screen flash above the 3D view that fades out (ease-in) and then removes itself.
#include "engine/render/render_nodes.h"

namespace game {

class ScreenFlash : public eng::ScreenOverlay {
public:
    static constexpr int LAYER = 40;
    ScreenFlash(float alpha, float time);
    float alpha() const { return color.w; }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    float _alpha, _time, _t = 0.0f;
};

}  // namespace game
