#pragma once
// The anti-aircraft gun's optical sight: a cross over the whole screen and two rings, drawn
// first as a light halo and then dark, with a small dark square on the centre. It draws only:
// the world's one overlay shows while the mount the player sits at has its sight on.
#include "engine/core/node.h"

struct ImDrawList;

namespace game {

class World;

class AASight : public eng::Node {
public:
    static constexpr int LAYER = 3;

    AASight();
    ~AASight() override;

    bool visible = false;

    // Stage "aa_sight": the world's overlay, following the player's seat.
    static void build(World& w);

    // The centre on pixel centres and the rings' radii for a canvas of w by h.
    struct Geometry {
        float cx = 0.0f, cy = 0.0f, r1 = 0.0f, r2 = 0.0f;
    };
    static Geometry geometry(float w, float h);

    void draw_on(ImDrawList* dl, float x0, float y0, float w, float h) const;

protected:
    void _ready() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void draw();
    int _layer = 0;
};

}  // namespace game
