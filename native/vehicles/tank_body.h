#pragma once
// The tracked-vehicle body: a rigid hull on one raycast spring per road wheel, driven by two
// belts. Each side's belt has a target speed from the drive and steer inputs (skid steering:
// at drive 0 the belts run opposite ways and the tank turns on the spot); the ground force of
// a side follows the slip between its belt and the ground under it, limited by the grip of its
// load and by the engine's power over speed. Strong lateral friction and a turning-resistance
// moment over the track's ground-contact length keep it from sliding. The body also moves its
// running gear: road wheels ride their springs and roll, sprockets, idlers and return rollers
// turn, and the link instances of each track are laid round them and advanced by belt travel.
// A vehicle faces +Z with its left at +X; lengths in m, speeds in m/s, angles in radians.
//
// Hot code: nothing allocates per tick once the running gear and tracks are set up.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/resources.h"

namespace native {

class TankBody : public eng::RigidBody {
public:
    static constexpr float IDLE_RPM = 700.0f;
    static constexpr float MAX_RPM = 2300.0f;
    static constexpr float PIVOT_RATE = 0.6f;   // rad/s, steering alone at drive 0
    static constexpr float REVERSE_SHARE = 0.45f;  // of top speed
    static constexpr float UP_TRAVEL = 0.2f;    // a road wheel rises this far above its modelled place
    static constexpr float DOWN_TRAVEL = 0.12f;  // and drops this far below it
    static constexpr float SAG = 0.03f;          // how far a resting hull sits below its modelled place
    static constexpr uint32_t GROUND_MASK = 1 | 4;
    static constexpr int SIDES = 2;
    static constexpr int MAX_WHEELS = 32;  // road wheels of both sides together
    static constexpr int MAX_SPINNERS = 32;

    enum SpinnerKind { Sprocket = 0, Idler = 1, Roller = 2 };

    explicit TankBody(std::string name = {});

    // Once at build. power: W at the sprockets; top_speed: forward, on level ground;
    // contact_length: the tracks' ground-contact length, which sets the turning resistance.
    void configure(float mass, float power, float top_speed, float contact_length);
    // Running gear. Nodes are direct children of the body, posed in its frame; a null node is
    // ignored. Side 0 is left (+X), 1 right.
    void clear_running_gear();
    void add_road_wheel(eng::Node3D* node, int side, float radius, float track_thickness);
    void add_spinner(eng::Node3D* node, int side, float radius, int kind);
    // Hands over one side's link instances: the body sizes the buffer to the belt's length over
    // the link pitch and rewrites it every tick. x: the track's lateral offset.
    void set_track(int side, eng::MultiMeshPtr links, float x, float thickness, float pitch = 0.17f);

    // Inputs, kept until written again.
    bool engine_on = false;
    bool driven = false;
    float drive_input = 0.0f;  // -1..1, forward positive
    float steer_input = 0.0f;  // -1..1, left positive
    float soft_grip = 1.0f;    // grip of the ground, 0..1

    // Queries.
    float forward_speed() const;
    float get_engine_rpm() const { return _rpm; }
    float get_load() const { return _load; }
    float get_belt(int side) const { return side >= 0 && side < SIDES ? _belt[size_t(side)] : 0.0f; }
    float yaw_rate() const;  // about the hull's up axis, positive turning toward +X
    float top_speed() const { return _top; }
    float track_x(int side) const { return side >= 0 && side < SIDES ? _track[size_t(side)].x : 0.0f; }
    // The share of a side's weight its road wheels carry now (0 off the ground).
    float side_load(int side) const { return side >= 0 && side < SIDES ? _load_side[size_t(side)] : 0.0f; }
    int road_wheel_count() const { return int(_wheels.size()); }
    int spinner_count() const { return int(_spinners.size()); }
    int link_count(int side) const { return side >= 0 && side < SIDES ? _track[size_t(side)].count : 0; }
    float belt_length(int side) const { return side >= 0 && side < SIDES ? _track[size_t(side)].length : 0.0f; }

    // Puppets follow received states: no forces; puppet_step turns the running gear from the
    // body's own motion between ticks.
    void set_puppet_body(bool on);
    bool puppet_body() const { return _puppet; }
    void puppet_step(double delta);

protected:
    void _physics_process(double delta) override;

private:
    struct Wheel {
        eng::NodeRef<eng::Node3D> ref;
        eng::Transform rest;
        int side = 0;
        float radius = 0.34f, thickness = 0.07f;
        float lift = 0.0f;       // offset from the modelled place, up positive
        float last_c = -1.0f;    // spring compression last tick (-1: none yet)
        float angle = 0.0f;
        bool contact = false;
    };
    struct Spinner {
        eng::NodeRef<eng::Node3D> ref;
        eng::Transform rest;
        int side = 0;
        float radius = 0.3f;
        int kind = 0;
        float angle = 0.0f;
    };
    // A circle the belt wraps, in the side's (z, y) plane; radius to the links' centre line.
    struct Circle {
        eng::Vec2 c{0.0f};
        float r = 0.0f;
        int src = 0;  // >= 0: that road wheel; < 0: spinner -(src + 1)
    };
    // One straight or curved piece of the belt's path.
    struct Piece {
        eng::Vec2 a{0.0f}, b{0.0f};  // straight: from a to b
        eng::Vec2 c{0.0f};           // arc: centre, radius, start angle, sweep (clockwise)
        float r = 0.0f, a0 = 0.0f, sweep = 0.0f;
        float len = 0.0f;
        bool arc = false;
    };
    struct Track {
        eng::MultiMeshPtr links;
        float x = 0.0f, thickness = 0.07f, pitch = 0.17f;
        int count = 0;
        float length = 0.0f;
        float phase = 0.0f;
        std::vector<Circle> circles;  // in belt order, rebuilt each tick from the gear
        std::vector<Piece> pieces;
        std::vector<float> buffer;
    };

    void cast_wheels(const eng::Transform& t);
    void gear_step(float dt);
    void order_circles(int side);
    void lay_track(int side, float dt);

    float _top = 17.0f, _power = 1.1e6f, _contact = 6.0f;
    bool _puppet = false;
    std::vector<Wheel> _wheels;
    std::vector<Spinner> _spinners;
    std::array<Track, SIDES> _track;
    std::array<float, SIDES> _belt{}, _target{}, _load_side{};
    float _rpm = IDLE_RPM, _load = 0.0f;
    float _rest_t = 0.0f;
    // Ground rays, one per road wheel, made at set-up.
    std::vector<eng::RaySegment> _rays;
    std::vector<eng::RayHit> _hits;
    std::vector<float> _wheel_force;
    // Puppet: the pose of the last step.
    eng::Transform _last_pose;
    bool _has_last = false;
};

}  // namespace native
