#pragma once
// The overlay about the local player's own body: health and armour at the bottom left, a red
// flash at the screen's edges when hit, and the death veil with the respawn button and its
// countdown. It keeps nothing of its own between frames: all of it is read from the vitals.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

namespace eng {
class Camera;
}

namespace game {

class Vitals;
class World;

class VitalsUI : public eng::Node {
public:
    static constexpr int LAYER = 6;
    static constexpr float FLASH_SECONDS = 0.6f;

    VitalsUI();
    ~VitalsUI() override;

    // Binds the overlay to the vitals and adds its layer.
    void setup(Vitals* vitals);
    // The world-build stage: one display on the world's vitals.
    static void build(World& world);

    // What a frame shows, from the vitals at a moment (seconds on the tree's clock).
    struct Look {
        bool button_visible = false;
        bool button_enabled = false;
        std::string button_text;
        float flash = 0.0f;          // opacity of the edge bands, 0 for none
        int hp_number = 0;
        bool hp_low = false;         // red and pulsing
        eng::Color hp_color{1.0f};
        bool shield = false;
        int armor_number = 0;
        float veil = 0.0f;           // opacity of the death veil
        bool died_text = false;
        bool revive_text = false;
    };
    static Look look(const Vitals& v, double now_s);
    Look look_now() const;

    // The respawn button's press.
    void press_respawn();

    // The distance along a camera's view to the first static body, vehicle, bot, remote player
    // or item within 5000 m, -1 for none.
    static float range_to(const eng::Camera* camera, const std::vector<uint64_t>& ignore);

    eng::NodeRef<Vitals> vitals;

protected:
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void draw();
    double now() const;
    int _layer = 0;
};

}  // namespace game
