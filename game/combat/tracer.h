#pragma once
// A short glowing streak that flies forward for a moment and then hides; pooled by the
// effects kit.
#include "engine/render/render_nodes.h"

namespace game {

class Tracer : public eng::MeshInstance {
public:
    static constexpr float MAX_LEN = 8.0f;
    static constexpr float MAX_TRAVEL = 40.0f;
    static constexpr float TIME = 0.06f;

    explicit Tracer(std::string name = "Tracer");
    // Length and travel of a streak from a to b.
    static float length_for(float dist) { return dist < MAX_LEN ? dist : MAX_LEN; }
    static float travel_for(float dist) { return 0.6f * dist < MAX_TRAVEL ? 0.6f * dist : MAX_TRAVEL; }
    // Starts the streak; false (nothing shown) for a zero or non-finite span.
    bool start(const eng::Vec3& a, const eng::Vec3& b);
    bool flying() const { return _left > 0.0f; }
    float length() const { return _len; }
    float travel() const { return _travel; }

protected:
    void _process(double delta) override;

private:
    eng::Mat3 _basis{1.0f};
    eng::Vec3 _start{0.0f}, _dir{0.0f, 0.0f, 1.0f};
    float _len = 0.0f, _travel = 0.0f, _left = 0.0f;
    void place(float t);
};

}  // namespace game
