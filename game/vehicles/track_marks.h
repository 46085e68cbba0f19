#pragma once
// Track trails of a tank: the child "TrackMarks" of each tank, run every physics tick (also on
// a puppet). Each side lays one strip along the ground under its track, darker the more the
// belt slips against the ground; the strips come from the world's shared mark pool.
#include <array>
#include <optional>
#include <string>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "game/vehicles/tire_marks.h"

namespace native {
class TankBody;
}

namespace game {

class TrackMarks : public eng::Node3D {
public:
    static constexpr float STEP = 0.4f;
    static constexpr float WIDTH = 0.62f;
    static constexpr float RAY_UP = 0.6f, RAY_LEN = 1.4f;

    TrackMarks();
    ~TrackMarks() override;

    // A new child "TrackMarks" of the tank, set up with the track offsets (left, right) and width.
    static TrackMarks* attach(native::TankBody* tank, float x_left, float x_right, float width);
    void setup(native::TankBody* tank, float x_left, float x_right, float width);

    // The trail colour of a ground kind (black for an unknown one).
    static eng::Color color_for(const std::string& kind);
    // Darkness of a trail for a belt slip in m/s.
    static float alpha_for(const std::string& kind, float slip);
    // A side's slip: its belt against the ground under its track.
    static float slip_of(float belt, float forward, float yaw_rate, float x);

    void tick(double delta);
    size_t trail_points(int side) const;
    MarkPool& pool();

protected:
    void _physics_process(double delta) override { tick(delta); }

private:
    struct Side {
        float x = 0.0f;
        std::optional<eng::Vec3> last;
        MarkPool::StripRef trail;
    };
    void extend(Side& s, const eng::Vec3& b, const eng::Vec3& n, const eng::Color& c, float alpha);

    eng::NodeRef<native::TankBody> _tank;
    std::array<Side, 2> _sides;
    float _width = WIDTH;
    std::unique_ptr<MarkPool> _own_pool;
};

}  // namespace game
