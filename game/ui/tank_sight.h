#pragma once
// The tank gunner's magnifying sight: the eyepiece with its darkness around it, the reticle
// with its chevron, level line and range scale, the mark where the gun's round would land,
// the range along the view and a status line. It draws only; the tank makes it, switches it
// on and off and tells it what to show.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

struct ImDrawList;

namespace eng {
class Camera;
class Node3D;
class Ui;
}  // namespace eng

namespace game {

class Tank;
class World;

class TankSight : public eng::Node {
public:
    static constexpr int LAYER = 3;

    // What the tank tells the sight each frame; unset parts show nothing.
    struct Source {
        std::function<std::optional<eng::Vec3>()> gun_impact;  // where the gun's round would land
        std::function<float()> sight_mag;
        std::function<int()> weapon;              // 0 the gun, 1 the coaxial machine gun
        std::function<std::string()> gun_status;  // the gun's status text
    };

    TankSight();
    ~TankSight() override;

    // Stage "tank_sight": the world's one overlay, shown over the tank the local player sits
    // in while its sight is on.
    static void build(World& w);
    // Shows the overlay over that tank's sight (none or a tank with its sight off: hidden).
    void follow(Tank* t);

    eng::NodeRef<eng::Node3D> tank;
    Source source;
    bool visible = false;

    // The magnification as the status line writes it: one decimal below 10, whole from 10 up.
    static std::string mag_text(float mag);
    // The impact mark's place on a canvas of w by h, none when the point is behind the camera
    // or outside the eyepiece of radius r about the centre.
    static std::optional<eng::Vec2> impact_mark(const eng::Camera& cam, const eng::Vec3& point, float w, float h,
                                                float r);
    // "RANGE_M" with the metres, or "RANGE_NONE" for no hit.
    static std::string range_text(float metres);

    void draw_on(ImDrawList* dl, eng::Ui& ui, float x0, float y0, float w, float h);

protected:
    void _ready() override;
    void _process(double delta) override;
    void _exit_tree() override;

private:
    void draw();
    int _layer = 0;
};

}  // namespace game
