#pragma once
// The command post's view from above (layer 30): a camera straight down 20 to 2000 m over the
// ground, a grey filter over the picture, markers of the side, strike rockets called onto the
// point under the centre, and in order mode the squad panel with ground picks for its orders.
// One lives in the world from its build; `open` at a post makes its camera current and
// `close` gives the view back. While it is open the heads-up display hides and play input
// waits (it holds a modal entry).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "game/combat/command_post.h"

namespace eng {
class AudioPlayer;
class Camera;
class PhysicsWorld;
class ScreenOverlay;
struct InputEvent;
}  // namespace eng

namespace game {

class ArtilleryRocket;
class SquadPanel;
class World;

class SatelliteView : public eng::Node, public PostView {
public:
    static constexpr int LAYER = 30;
    static constexpr float MIN_H = 20.0f, MAX_H = 2000.0f, START_H = 600.0f;
    static constexpr float FOV = 50.0f;  // vertical, degrees
    static constexpr double MESSAGE_S = 4.0, GONE_S = 2.0;
    static constexpr float LABEL_BELOW_H = 250.0f;  // bots get squad-number labels lower down

    SatelliteView();
    ~SatelliteView() override;

    // The world-build stage: the view (closed), registered as the world's post view.
    static void build(World& w);

    bool open_at(CommandPost& post) override;
    bool is_open() const override { return _open; }
    void close();

    // The wanted height above the ground; every change is clamped.
    float h() const { return _h; }
    void set_h(float h);
    float ground() const { return _ground; }
    eng::Vec3 camera_position() const;
    // Strike at the point under the centre; the message says how it went.
    bool fire();
    // Order mode (only where the side's bots take the player's orders).
    bool order_mode() const { return _orders; }
    bool toggle_orders();
    SquadPanel* panel() const { return _panel.get(); }

    const std::string& message() const { return _message; }
    std::string info() const;

    struct Strike {
        eng::Vec3 aim{0.0f};
        eng::NodeRef<ArtilleryRocket> rocket;
        std::optional<double> gone;
    };
    const std::vector<Strike>& strikes() const { return _strikes; }

    // Where a ray meets the static ground, else where it crosses the plane at height
    // `ground_h` (the ray's downward slope taken as at least 0.01).
    static eng::Vec3 ground_point(const eng::PhysicsWorld* phys, const eng::Vec3& from, const eng::Vec3& dir,
                                  float length, float ground_h);
    // The ground under a window pixel, through the view's camera.
    eng::Vec3 pick(eng::Vec2 pixel) const;
    // One screen pixel's ground distance at the present height.
    float metres_per_pixel() const;
    eng::Vec2 window_size() const;

    // Moves the camera over the ground by (x, z) metres.
    void pan(eng::Vec2 d);

    bool on_input(const eng::InputEvent& e);
    // One frame of the view's own work (the tree calls it every frame).
    void step(double delta);

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override { step(delta); }

private:
    float ground_at(float x, float z) const;
    void say(std::string text);
    void draw();

    bool _open = false;
    eng::NodeRef<CommandPost> _post;
    eng::NodeRef<eng::Camera> _camera, _previous;
    eng::NodeRef<eng::ScreenOverlay> _filter;
    eng::NodeRef<eng::AudioPlayer> _sound;
    float _h = START_H, _ground = 0.0f;
    uint64_t _opened_frame = 0;
    double _clock = 0.0;
    bool _orders = false;
    std::unique_ptr<SquadPanel> _panel;
    std::vector<Strike> _strikes;
    std::string _message;
    double _message_at = -1e9;
    double _last_delta = 0.0;
    int _layer = 0, _handler = 0;
};

}  // namespace game
