#pragma once
// The heavy missile's smoke column: one band along its path from the ground at the launch
// upward, whose points widen, drift with the wind (more the higher they hang) and fade over
// 40 s. The band is one strip rebuilt each frame; it removes itself once stopped and faded.
#include <deque>
#include <optional>

#include "engine/core/math.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"

namespace game {

class SmokeRibbon : public eng::MeshInstance {
public:
    static constexpr float LIFE = 40.0f;
    static constexpr float STEP = 14.0f;
    static constexpr float WIDTH0 = 3.0f;
    static constexpr float WIDTH1 = 46.0f;
    static constexpr eng::Vec3 DRIFT{1.6f, 0.9f, 0.7f};
    static constexpr float DRIFT_H = 500.0f;
    static constexpr size_t MAX_PTS = 600;
    static constexpr float CULL_MARGIN = 400.0f;
    static constexpr const char* SHADER = "smoke_ribbon";

    struct Point {
        eng::Vec3 pos{0.0f};
        float born = 0.0f;  // on the ribbon's clock
        float rise = 1.0f;  // share of the upward drift it takes
    };

    SmokeRibbon();

    // A new ribbon under world, at the world's origin.
    static SmokeRibbon* make(eng::Node* world);
    // A 30 m column at `at` that stops at once (for the start-up's warm-up).
    static SmokeRibbon* warm(eng::Node* parent, const eng::Vec3& at);

    // Starts the band as a column from ground up to top.
    void from_ground(const eng::Vec3& ground, const eng::Vec3& top);
    // The head's newest position; a point is kept every STEP metres.
    void feed(const eng::Vec3& p);
    // It stops growing and fades out.
    void stop() { _live = false; }

    // One drawn frame: ages the points and rebuilds the band. False once it has removed
    // itself.
    bool advance(float delta);

    const std::deque<Point>& points() const { return _pts; }
    bool live() const { return _live; }
    float clock() const { return _t; }
    // Where a point of this age is drawn.
    eng::Vec3 drawn(const Point& p, float age) const;

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void rebuild();

    std::deque<Point> _pts;
    std::optional<float> _ground;
    eng::Vec3 _head{0.0f};
    bool _live = true, _has_head = false;
    float _t = 0.0f;
};

}  // namespace game
