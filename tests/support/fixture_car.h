#pragma once
// A small vehicle for tests and benches: a box body on four (or six) raycast wheels with the
// jeep's numbers, four seats with markers, and the vehicle interface over the car contract.
// Its control reads the three input fields instead of the player's keys.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/physics/physics_world.h"
#include "game/combat/wreck_controls.h"
#include "game/vehicles/car_contract.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"
#include "native/vehicles/car_body.h"

namespace testcar {

class FixtureCar : public native::CarBody, public game::VehicleInterface, public game::WreckControls {
public:
    static constexpr float MASS = 1700.0f, RADIUS = 0.38f;

    explicit FixtureCar(std::string name = "FixtureCar") : native::CarBody(std::move(name)) {}

    game::VehicleSeats seats;
    bool wrecked = false;
    bool engine_on = false;
    bool net_puppet = false;
    std::optional<game::VehicleNetState> _net;
    // What the driver's keys would give.
    float key_drive = 0.0f, key_steer = 0.0f;
    bool key_brake = false;

    // The jeep's set-up on a box body; wheels "Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"
    // (six wheels add a middle axle). The model's wheel centres are at the wheel radius; a
    // wheel node is its centre with the spring at rest length, so it sits the 5 cm of sag lower
    // and the body rests with its origin on the ground.
    void build(int wheel_count = 4) {
        configure(MASS, 7200.0f, 31.0f, 4.0f, 1.8f, 1.85f, 2.4f, RADIUS);
        add_shape(eng::Shape::box(eng::Vec3(1.75f, 0.8f, 3.9f)), eng::Transform(eng::Vec3(0, 0.95f, 0)));
        set_center_of_mass(eng::Vec3(0, RADIUS * 0.55f, 0.05f));
        set_continuous_cd(true);
        const int n = wheel_count == 6 ? 6 : 4;
        const float zs[3] = {1.2f, -1.2f, 0.0f};
        for (int a = 0; a < n / 2; ++a)
            for (int side = 0; side < 2; ++side) {
                std::string name = std::string("Wheel_") + (a == 0 ? "F" : a == 1 ? "R" : "M") + (side ? "R" : "L");
                auto* w = add<eng::VehicleWheel>("V" + name);
                w->set_position(eng::Vec3(side ? -0.73f : 0.73f, RADIUS - 0.05f, zs[a]));
                w->radius = RADIUS;
                w->rest_length = 0.18f;
                w->travel = 0.22f;
                w->stiffness = 9.8f / (float(n) * 0.05f);
                w->max_force = std::max(16000.0f, MASS * 9.8f / float(n) * 4.0f);
                w->damping_compression = 2.5f;
                w->damping_relaxation = 3.5f;
                w->friction_slip = 4.0f;
                w->roll_influence = 0.02f;
                w->traction = true;
                w->steering_wheel = a == 0;
            }
        collect_wheels();
        set_physics_process(true);
        auto marker = [&](const char* name, eng::Vec3 p) {
            auto* m = add<eng::Node3D>(name);
            m->set_position(p);
            return m;
        };
        auto* exit_l = marker("Exit_L", eng::Vec3(1.6f, 0.05f, -0.2f));
        auto* exit_r = marker("Exit_R", eng::Vec3(-1.6f, 0.05f, -0.2f));
        seats.add("driver", marker("Eye_Driver", eng::Vec3(0.38f, 1.38f, -0.25f)), exit_l, 1.4f, "HINT_ENTER_JEEP", true,
                  "sit_drive", exit_l);
        seats.add("passenger", marker("Eye_Passenger", eng::Vec3(-0.38f, 1.38f, -0.25f)), exit_r, 1.4f, "HINT_ENTER_JEEP",
                  false, "sit_drive", exit_r);
        auto* rear_l = marker("EnterRear_L", eng::Vec3(1.4f, 0.05f, -1.3f));
        auto* rear_r = marker("EnterRear_R", eng::Vec3(-1.4f, 0.05f, -1.3f));
        seats.add("rear_l", marker("Eye_Rear_L", eng::Vec3(0.4f, 1.45f, -1.2f)), rear_l, 1.2f, "HINT_ENTER_JEEP", false,
                  "sit_drive", rear_l);
        seats.add("rear_r", marker("Eye_Rear_R", eng::Vec3(-0.4f, 1.45f, -1.2f)), rear_r, 1.2f, "HINT_ENTER_JEEP", false,
                  "sit_drive", rear_r);
    }

    bool offers(game::VehicleOp op) const override {
        return op == game::VehicleOp::EngineRunning || op == game::VehicleOp::SetStowed;
    }
    bool engine_running() const override { return engine_on; }

    const std::vector<game::SeatPtr>& seat_list() const override { return seats.list; }
    void occupy(const std::string& id, eng::Node* who) override {
        game::SeatPtr s = seat(id);
        if (!s) return;
        s->who = who;
        if (s->drive) {
            driven = true;
            if (!wrecked) engine_on = true;
        }
    }
    eng::Vec3 vacate(const std::string& id) override {
        game::SeatPtr s = seat(id);
        if (!s) return global_position();
        s->who.reset();
        if (s->drive) game::CarContract::release(*this);
        eng::Node3D* e = s->exit.get();
        return e ? e->global_position() : global_position();
    }
    bool can_exit(const std::string& /*id*/) const override { return game::CarContract::can_exit(*this); }
    void control(double /*delta*/) override {
        if (wrecked) return;
        drive_input = engine_on ? key_drive : 0.0f;
        steer_input = key_steer;
        handbrake = key_brake;
    }
    game::VehicleHudState hud_state() const override { return game::CarContract::hud_state(*this); }
    float camera_distance() const override { return 6.5f; }
    game::VehicleNetState net_state() const override {
        return game::CarContract::net_state(*this, engine_on ? game::VF_ENGINE : 0);
    }
    void net_apply(const game::VehicleNetState& s) override {
        _net = s;
        engine_on = s.has(game::VF_ENGINE);
        game::CarContract::net_apply(*this, s);
    }
    void set_puppet(bool on) override {
        net_puppet = on;
        game::CarContract::set_puppet(*this, on);
        if (!on) _net.reset();
    }

    // As the jeep: its hit points make it a wreck, which neither runs nor drives.
    void hold_wrecked() override {
        wrecked = true;
        engine_on = false;
        drive_input = 0.0f;
    }
    void on_destroyed() override {
        hold_wrecked();
        driven = false;
    }

    float up_y() const { return global_transform().orthonormalized().basis[1].y; }
};

// A flat world: a large ground box, in the group "paved" for concrete (else soft ground).
inline eng::StaticBody* add_ground(eng::Node* parent, bool paved, const eng::Vec3& at = eng::Vec3(0.0f),
                                   float size = 30000.0f) {
    auto* g = parent->add<eng::StaticBody>(paved ? "Concrete" : "Sand");
    g->add_shape(eng::Shape::box(eng::Vec3(size, 4, size)), eng::Transform(at + eng::Vec3(0, -2, 0)));
    if (paved) g->add_to_group("paved");
    return g;
}

}  // namespace testcar
