#pragma once
// The settings screen: play mode, side, bots per side and every graphics value, on a centred
// scrolling panel. Graphics changes go through the settings service at once (stored, applied,
// saved); the bot counts are saved, and the bots rebuilt, when the screen closes.
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/input/input_map.h"
#include "game/core/graphics.h"

namespace eng {
struct InputEvent;
}

namespace game {

class SettingsMenu : public eng::Node {
public:
    static constexpr int LAYER = 60;
    static constexpr int NET_PER_SIDE = 20;  // bots per side in online play

    struct Check {
        const GraphicsBool* key;
        const char* label;
    };
    struct Slider {
        const GraphicsFloat* key;
        const char* label;
        double lo, hi, step;
    };
    static const std::array<Check, 12> CHECKS;
    static const std::array<Slider, 8> SLIDERS;

    SettingsMenu();
    ~SettingsMenu() override;

    void open();
    void close();
    bool is_open() const { return _open; }

    eng::Signal<> closed;
    eng::Signal<int> side_changed;
    // Test seams: rebuilds the bots after their counts changed offline (none: the counts take
    // effect at the next start), and whether the game is in a room (none: offline).
    std::function<void()> rebuild_bots;
    // Whether the game is in a room (the network's `online`); none: offline.
    std::function<bool()> online;

    // What the controls do (the drawing calls these).
    void press_mode(const std::string& mode);
    void press_side(int side);
    void set_bots(int side, int n);
    void set_check(const GraphicsBool& key, bool on);
    void set_slider(const Slider& s, double v);
    void press_preset(int i);
    void press_reset();

    // A slider's value on its step within its range.
    static double snap(const Slider& s, double v);
    // The hour's whole part (modulo 24) and minutes.
    static std::pair<int, int> hour_parts(double h);
    // The label of a slider at a value.
    static std::string slider_label(const Slider& s, double v);

    bool on_input(const eng::InputEvent& e);

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void draw();

    bool _open = false;
    std::array<int, 2> _bots_at_open{0, 0};
    eng::InputMap::MouseMode _pointer = eng::InputMap::MouseMode::Captured;
    float _content_h = 0.0f;
    int _layer = 0;
    int _handler = 0;
};

}  // namespace game
