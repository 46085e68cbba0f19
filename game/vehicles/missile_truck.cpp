#include "game/vehicles/missile_truck.h"

#include <algorithm>
#include <cmath>

#include "engine/core/strfmt.h"
#include "engine/render/render_nodes.h"
#include "game/combat/missile_launcher.h"

namespace game {

// The base constructor has already run, so these assignments replace its values; they must be in
// place before build().
MissileTruck::MissileTruck(std::string name) : RocketTruck(std::move(name)) {
    model_name = "missile_truck";
    power = 110000.0f;
    top_speed_ms = 17.0f;
    body_size = eng::Vec3(3.3f, 4.2f, 22.0f);
    chase_distance = 26.0f;
    title_key = "MSL_UNIT";
    enter_hint = "HINT_ENTER_MISSILE";
}

void MissileTruck::build() {
    RocketTruck::build();
    set_meta("net_sub", std::string("missile_truck"));
}

RocketLauncher* MissileTruck::_make_launcher() { return add<MissileLauncher>(); }

// Gives null when there is no launcher yet or it is of another type, so callers must check.
MissileLauncher* MissileTruck::missile_launcher() const { return dynamic_cast<MissileLauncher*>(launcher()); }

// Eight axles from front to rear, left before right. _placeholder() works out each axle from the
// position in this list, so the order must hold.
std::vector<std::string> MissileTruck::_default_wheels() const {
    std::vector<std::string> w{"Wheel_F1L", "Wheel_F1R", "Wheel_F2L", "Wheel_F2R"};
    for (int i = 3; i <= 8; ++i) {
        w.push_back(eng::strfmt("Wheel_M%dL", {i}));
        w.push_back(eng::strfmt("Wheel_M%dR", {i}));
    }
    return w;
}

// Scales linearly with distance from the middle and caps at full lock: z = 8.4 gives 1, 2.1 gives
// about 0.30, -6.3 about -0.91. Within 0.345 m of the middle it returns exactly 0, which marks a
// wheel as not steering.
float MissileTruck::steer_share(float z) {
    const float k = std::clamp(z / STEER_REF, -1.0f, 1.0f);
    return std::fabs(k) <= 0.05f ? 0.0f : k;
}

float MissileTruck::_steer_ratio(const std::string&, const eng::Vec3& centre) const { return steer_share(centre.z); }

std::unique_ptr<eng::Node3D> MissileTruck::_placeholder() const {
    auto root = std::make_unique<eng::Node3D>("missile_truck_placeholder");
    auto paint = eng::Material::standard(eng::Color(0.31f, 0.35f, 0.25f, 1.0f), 0.7f);
    auto dark = eng::Material::standard(eng::Color(0.2f, 0.21f, 0.17f, 1.0f), 0.8f);
    auto white = eng::Material::standard(eng::Color(0.78f, 0.8f, 0.76f, 1.0f), 0.5f);
    auto rubber = eng::Material::standard(eng::Color(0.06f, 0.06f, 0.06f, 1.0f), 0.95f);
    root->add<eng::MeshInstance>("Cab", eng::Mesh::box(eng::Vec3(3.2f, 2.2f, 3.0f), paint))
        ->set_position(eng::Vec3(0, 2.3f, 9.2f));
    root->add<eng::MeshInstance>("Frame", eng::Mesh::box(eng::Vec3(3.0f, 0.8f, 21.0f), dark))
        ->set_position(eng::Vec3(0, 1.3f, 0));
    const float r = 0.7f;
    int i = 0;
    for (const auto& n : _default_wheels()) {
        auto* w = root->add<eng::Node3D>(n);
        // Two names share an axle: entries 0 and 1 give axle 0 at z = 8.4, entries 8 and 9 axle 4
        // at z = 0, the last pair axle 7 at -6.3.
        const int axle = i++ / 2;
        const float z = 8.4f - 2.1f * float(axle);
        w->set_position(eng::Vec3(n.back() == 'L' ? 1.3f : -1.3f, r, z));
        auto* tyre = w->add<eng::MeshInstance>("Tyre", eng::Mesh::cylinder(r, r, 0.5f, 16, rubber));
        tyre->set_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(eng::PI / 2, eng::Vec3(0, 0, 1)))),
                                           eng::Vec3(0.0f)));
    }
    // The erector hinges at the rear; lying down its missile points forward (+Z), standing
    // up it points to the sky.
    auto* erector = root->add<eng::Node3D>("Erector");
    // This origin is the hinge; the parts below are placed relative to it, so turning this one
    // node raises them together.
    erector->set_position(eng::Vec3(0, 2.3f, -9.5f));
    erector->add<eng::MeshInstance>("Cradle", eng::Mesh::box(eng::Vec3(1.8f, 0.4f, 16.5f), paint))
        ->set_position(eng::Vec3(0, -0.4f, 8.2f));
    auto* missile = erector->add<eng::Node3D>("Missile");
    missile->set_position(eng::Vec3(0, 0.6f, 0.5f));
    // The cylinder stands along +Y: laid along +Z, nose forward.
    auto* body = missile->add<eng::MeshInstance>("MissileBody", eng::Mesh::cylinder(0.8f, 0.8f, 15.0f, 16, white));
    // The columns send the cylinder's Y to +Z and its Z to -Y, a proper rotation. Shifted by half
    // its 15 m length, the tail lies at the Missile node's origin.
    body->set_transform(eng::Transform(eng::Mat3(eng::Vec3(1, 0, 0), eng::Vec3(0, 0, 1), eng::Vec3(0, -1, 0)),
                                       eng::Vec3(0, 0, 7.5f)));
    auto* cap = erector->add<eng::MeshInstance>("Cap", eng::Mesh::box(eng::Vec3(1.9f, 0.3f, 2.0f), paint));
    // The missile's top is at 0.6 + 0.8 = 1.4 and the cap's underside at 1.45, so it rests just
    // clear above the nose.
    cap->set_position(eng::Vec3(0, 1.6f, 15.5f));
    auto* muzzle = erector->add<eng::Node3D>("Muzzle_Missile");
    // Same point as the Missile node, at the tail.
    muzzle->set_position(eng::Vec3(0, 0.6f, 0.5f));
    for (const auto& [name, x, z] : {std::tuple{"Jack_FL", 1.5f, 6.0f}, std::tuple{"Jack_FR", -1.5f, 6.0f},
                                     std::tuple{"Jack_RL", 1.5f, -9.0f}, std::tuple{"Jack_RR", -1.5f, -9.0f}}) {
        auto* j = root->add<eng::MeshInstance>(name, eng::Mesh::box(eng::Vec3(0.3f, 0.8f, 0.3f), dark));
        j->set_position(eng::Vec3(x, 0.9f, z));
    }
    return root;
}

}  // namespace game
