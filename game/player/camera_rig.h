#pragma once
// The game camera: placed once per frame from the player's look and eye, in one of five views
// (first person, third person over the right shoulder, the inspect orbit, the seat view and
// the chase view behind a vehicle), kept out of walls.
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/render/render_nodes.h"
#include "game/vehicles/seat_record.h"

namespace game {

class Player;

class CameraRig : public eng::Camera {
public:
    static constexpr float FOV = 75.0f;
    static constexpr float NEAR = 0.04f;
    static constexpr float FAR = 16000.0f;
    static constexpr float PROBE = 0.12f;  // eye probe sphere radius
    static constexpr uint32_t PLACE_MASK = 1 | 4;

    CameraRig();

    eng::NodeRef<Player> player;
    eng::NodeRef<eng::Node3D> vehicle;  // the vehicle whose seat the player occupies
    SeatPtr seat;                       // that seat
    bool third_person = false;
    float dist_scale = 1.0f;
    bool inspect = false;
    float orbit_yaw = 0.0f;
    float orbit_pitch = -0.15f;
    float inspect_dist = 2.6f;

    void setup(Player* p);
    void follow_vehicle(eng::Node3D* v, SeatPtr s);
    void follow_player(Player* p);
    void toggle_inspect();
    void orbit(float dx, float dy);
    void inspect_zoom(float factor);
    void zoom(float direction);

    // -1: not a rig or no player; 0: outside views; 1: the view is inside that vehicle.
    static int inside_of(const eng::Camera* camera, const eng::Node3D* vehicle);
    // The heading of a basis that faces +Z: atan2 of its Z axis's x and z.
    static float yaw_of(const eng::Mat3& basis);

    // One frame of placement (the per-frame update calls it).
    void place_now(double t);
    // Keeps the camera between target and wanted point out of the static world and vehicles.
    void place(const eng::Vec3& target, const eng::Vec3& wanted, const std::vector<uint64_t>& exclude);
    // The first-person eye moved short of anything between the chest and the eye.
    eng::Transform probe_eye(const eng::Transform& eye) const;

protected:
    void _process(double delta) override;

private:
    void ease_fov(float target, float k, double t);

    double _idle = 0.0;
    float _vehicle_yaw = 0.0f;
    bool _tp_before = false;
};

}  // namespace game
