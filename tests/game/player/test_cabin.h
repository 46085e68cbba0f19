#pragma once
// A carrier for tests: a vehicle whose cabin box is moved by code at a set velocity and turn
// rate, riders inside a 5.6 by 5.6 m volume up to 2.5 m over its floor, an open door at +x.
#include <cmath>
#include <vector>

#include "engine/physics/rigid_body.h"
#include "game/vehicles/vehicle_interface.h"

class TestCabin : public eng::AnimatableBody, public game::VehicleInterface {
public:
    TestCabin() : eng::AnimatableBody("Cabin") {
        // Moves after the player's tick, as a simulated vehicle does in the physics step.
        set_physics_process(true);
        set_physics_process_priority(10);
    }
    eng::Vec3 vel{0.0f};
    float turn = 0.0f;  // rad/s about the vertical

    bool offers(game::VehicleOp op) const override {
        return op == game::VehicleOp::CabinContains || op == game::VehicleOp::DoorExit;
    }
    bool cabin_contains(const eng::Vec3& p) const override {
        eng::Vec3 l = global_transform().orthonormalized().xform_inv(p);
        return std::fabs(l.x) < 2.8f && std::fabs(l.z) < 2.8f && l.y > -0.2f && l.y < 2.5f;
    }
    eng::Vec3 door_exit(const eng::Vec3&) const override {
        return global_transform().orthonormalized().xform(eng::Vec3(4.0f, 0.3f, 0.0f));
    }

    const std::vector<game::SeatPtr>& seat_list() const override { return _seats; }
    void occupy(const std::string&, eng::Node*) override {}
    eng::Vec3 vacate(const std::string&) override { return global_position(); }
    bool can_exit(const std::string&) const override { return true; }
    void control(double) override {}
    game::VehicleHudState hud_state() const override { return {}; }
    float camera_distance() const override { return 8.0f; }
    game::VehicleNetState net_state() const override { return {}; }
    void net_apply(const game::VehicleNetState&) override {}
    void set_puppet(bool) override {}

protected:
    void _physics_process(double dt) override {
        eng::Transform t = global_transform();
        t.origin += vel * float(dt);
        t.basis = eng::Transform::from_yaw(turn * float(dt)).basis * t.basis;
        set_global_transform(t);
    }

private:
    std::vector<game::SeatPtr> _seats;
};
