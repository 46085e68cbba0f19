#include "game/vehicles/truck.h"

#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/combat/rocket_launcher.h"
#include "game/core/model_kit.h"

namespace game {

Truck::Truck(std::string name) : Jeep(std::move(name)) {
    model_name = "rocket_truck";
    power = 30000.0f;
    top_speed_ms = 23.0f;
    body_size = eng::Vec3(2.5f, 3.0f, 7.6f);
    wheel_radius = PLACEHOLDER_WHEEL;
}

bool Truck::offers(VehicleOp op) const { return op == VehicleOp::Title || Jeep::offers(op); }

std::string Truck::title() const { return eng::trf(title_key, {int64_t(number)}); }

std::vector<std::string> Truck::_default_wheels() const {
    // The placeholder reads positions out of these names: a final L means left, F front, M middle,
    // and the rest go to the rear.
    return {"Wheel_FL", "Wheel_FR", "Wheel_ML", "Wheel_MR", "Wheel_RL", "Wheel_RR"};
}

void Truck::_seats() {
    // At x = 2.1 the exits stand 0.85 m outside the 2.5 m wide body, one on each side.
    auto* exit_l = _marker("Exit_L", eng::Vec3(2.1f, 0.05f, 2.6f));
    auto* exit_r = _marker("Exit_R", eng::Vec3(-2.1f, 0.05f, 2.6f));
    seats.add("driver", _marker("Eye_Driver", eng::Vec3(0.55f, 2.35f, 2.6f)), exit_l, 1.5f, enter_hint, true, "sit_drive",
              exit_l);
    seats.add("passenger", _marker("Eye_Passenger", eng::Vec3(-0.55f, 2.35f, 2.6f)), exit_r, 1.5f, "HINT_ENTER_PASSENGER",
              false, "sit_drive", exit_r);
}

// The caller owns the returned root, which holds all the nodes added below it.
std::unique_ptr<eng::Node3D> Truck::_placeholder() const {
    auto root = std::make_unique<eng::Node3D>("rocket_truck_placeholder");
    auto paint = eng::Material::standard(eng::Color(0.33f, 0.36f, 0.24f, 1.0f), 0.7f);
    auto dark = eng::Material::standard(eng::Color(0.2f, 0.21f, 0.17f, 1.0f), 0.8f);
    auto rubber = eng::Material::standard(eng::Color(0.06f, 0.06f, 0.06f, 1.0f), 0.95f);
    root->add<eng::MeshInstance>("Cab", eng::Mesh::box(eng::Vec3(2.4f, 1.6f, 2.0f), paint))->set_position(eng::Vec3(0, 1.9f, 2.7f));
    root->add<eng::MeshInstance>("Frame", eng::Mesh::box(eng::Vec3(2.3f, 0.6f, 7.0f), dark))->set_position(eng::Vec3(0, 1.0f, 0));
    const float r = PLACEHOLDER_WHEEL;
    for (const auto& n : _default_wheels()) {
        auto* w = root->add<eng::Node3D>(n);
        const bool left = n.back() == 'L';
        const float z = n.find('F') != std::string::npos ? 2.6f : n.find('M') != std::string::npos ? -0.6f : -2.0f;
        // A centre at height r makes the wheel touch y = 0.
        w->set_position(eng::Vec3(left ? 1.0f : -1.0f, r, z));
        auto* tyre = w->add<eng::MeshInstance>("Tyre", eng::Mesh::cylinder(r, r, 0.4f, 16, rubber));
        // A quarter turn about Z lays the cylinder's Y axis along the axle. It is set on the tyre,
        // so the named wheel node keeps an unturned basis.
        tyre->set_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(eng::PI / 2, eng::Vec3(0, 0, 1)))),
                                           eng::Vec3(0.0f)));
    }
    auto* turret = root->add<eng::Node3D>("Turret");
    turret->set_position(eng::Vec3(0, 1.4f, -1.2f));
    auto* launcher = turret->add<eng::Node3D>("Launcher");
    launcher->add<eng::MeshInstance>("Box", eng::Mesh::box(eng::Vec3(1.6f, 0.8f, 3.0f), paint))
        ->set_position(eng::Vec3(0, 0.5f, -1.0f));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            // Muzzles are numbered from 1, row by row: row 2, col 3 is number 14, at x 0.3 and y
            // 0.1. As children of the launcher they turn with it.
            auto* m = launcher->add<eng::Node3D>(RocketLauncher::muzzle_name(row * 5 + col + 1));
            m->set_position(eng::Vec3(-0.6f + 0.3f * float(col), -0.3f + 0.2f * float(row), 1.5f));
        }
    for (const auto& [name, x, z] : {std::tuple{"Jack_FL", 1.2f, 1.4f}, std::tuple{"Jack_FR", -1.2f, 1.4f},
                                     std::tuple{"Jack_RL", 1.2f, -3.4f}, std::tuple{"Jack_RR", -1.2f, -3.4f}}) {
        // Jacks hang on the root, not the turret, so they stay with the chassis.
        auto* j = root->add<eng::MeshInstance>(name, eng::Mesh::box(eng::Vec3(0.2f, 0.6f, 0.2f), dark));
        j->set_position(eng::Vec3(x, 0.75f, z));
    }
    return root;
}

}  // namespace game
