#pragma once
// The heads-up display as the start-up wires it: kill-feed and chat lines, the network line,
// the frame-rate readout and the home base for the compass. Stands in with plain type until
// the full display (vehicle panel, hints, compass, lock warning) arrives.
#include <deque>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

namespace game {

class Hud : public eng::Node {
public:
    static constexpr int LAYER = 5;
    static constexpr int MESSAGE_LAYER = 55;
    static constexpr size_t FEED_LINES = 3, CHAT_LINES = 7;
    static constexpr double FEED_SECONDS = 9.0, CHAT_SECONDS = 15.0;

    Hud() : eng::Node("Hud") {}
    ~Hud() override;

    void build(eng::Node* player);
    void feed_line(const std::string& text);
    void chat_line(const std::string& text);
    void set_fps_visible(bool on) { _fps_visible = on; }
    bool fps_visible() const { return _fps_visible; }

    struct Line {
        std::string text;
        double until;
    };
    const std::deque<Line>& feed() const { return _feed; }
    const std::deque<Line>& chat() const { return _chat; }

    eng::NodeRef<eng::Node> session;  // the relay connection
    std::optional<eng::Vec3> base_pos;
    std::string net_text;
    bool visible = true;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void draw();
    void draw_messages();
    double now() const;

    std::deque<Line> _feed, _chat;
    bool _fps_visible = true;
    int _layers[2] = {0, 0};
};

}  // namespace game
