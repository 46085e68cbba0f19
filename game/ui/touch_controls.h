#pragma once
// The touch overlay: a floating move stick on the left, a look area over the rest, a lever
// while flying, and buttons that press input actions, press keys or hold the trigger; the set
// follows what the player can do now. Fingers become the touch state of the input actions and
// ordinary action and key events, so nothing else needs to know about touch.
//
// Its input handler runs ahead of every screen. While a screen is open, a finger that misses
// the buttons goes on down the input chain untouched: a screen that wants fingers (the map's
// pinch and drag) takes the TouchDown, TouchMove and TouchUp events, with their indices, in its
// own handler, and the first finger's pointer mirror (SDL's mouse events made from it) reaches
// the screens as a click or drag. Pointer mirrors of fingers the overlay took are dropped, so a
// finger is never also a click on what lies below.
#include <map>
#include <string>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "game/ui/touch_layout.h"

namespace eng {
class Node3D;
struct InputEvent;
}  // namespace eng

namespace game {

class InputActions;
class Player;
class World;

class TouchControls : public eng::Node {
public:
    static constexpr int LAYER = 6;
    static constexpr int PRIORITY = 500;  // ahead of the screens, below the system handlers

    TouchControls();

    // The world-build stage: made only while the run plays by touch.
    static void build_stage(World& w);
    void build(Player* player);

    // One input event; true when the overlay took it.
    bool on_input(const eng::InputEvent& e);
    // The frame update: context, lever, layout (the node's own process calls it).
    void update();

    eng::NodeRef<Player> player;
    // Test seam: the overlay's size in pixels; none: the screens' display size.
    eng::Vec2 size_override{0.0f};

    TouchLayout::Context context() const { return _ctx; }
    const TouchLayout::Layout& layout() const { return _layout; }
    float lever() const { return _lever; }
    // What the overlay reads of the player now.
    TouchLayout::Situation situation() const;
    eng::Vec2 size() const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void press(TouchButton& b, bool down);
    void release_all_buttons();
    void apply_stick();
    void set_lever(float y);
    bool mirror(const eng::InputEvent& e, bool modal);
    void draw();
    eng::Node3D* flying_vehicle() const;

    InputActions* actions() const;

    TouchLayout::Context _ctx = TouchLayout::Context::Modal;
    TouchLayout::Layout _layout;
    std::string _signature;
    std::map<int, TouchLayout::Ref> _held;  // finger index -> button
    int _stick = -1;
    eng::Vec2 _stick_centre{0.0f}, _stick_pos{0.0f};
    std::map<std::string, float> _stick_holds;  // the movement actions the stick holds
    int _look = -1;
    eng::Vec2 _look_last{0.0f};
    int _lever_finger = -1;
    float _lever = 0.0f;
    eng::NodeRef<eng::Node3D> _lever_vehicle;
    // The pointer mirror of a finger: pressed, and passed on to the screens.
    bool _mirror_down = false, _mirror_passed = false;
    int _layer = 0, _handler = 0;
};

}  // namespace game
