#pragma once
// The white-out of a flash-bang: a full-screen white layer that holds, then fades out fast at
// the end, with ringing ears that die away. Each flash is its own overlay, so flashes stack.
#include "engine/core/node.h"

namespace eng {
class AudioPlayer;
}

namespace game {

class Blind : public eng::Node {
public:
    static constexpr int LAYER = 45;
    static constexpr const char* RING = "assets/sounds/flash_ring.wav";
    static constexpr float RING_DB = -4.0f;
    static constexpr float RING_LOW_DB = -40.0f;
    static constexpr float RING_HOLD = 0.3f;

    explicit Blind(float seconds);
    ~Blind() override;

    // Blinds the screen of the tree `any` is in for about `seconds`; nothing for 0.05 s or
    // less. The overlay goes with the world it was laid over.
    static Blind* flash(eng::Node* any, float seconds);

    // The white's opacity and the ring's level t seconds into a flash of `seconds`.
    static float opacity_at(float t, float seconds);
    static float ring_db_at(float t, float seconds);

    float seconds() const { return _seconds; }
    float elapsed() const { return _t; }
    float opacity() const { return opacity_at(_t, _seconds); }

protected:
    void _ready() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void draw();
    float _seconds;
    float _t = 0.0f;
    int _layer = 0;
    eng::AudioPlayer* _ring = nullptr;
};

}  // namespace game
