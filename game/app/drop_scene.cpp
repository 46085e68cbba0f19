/*
 * Builds a box-shaped rigid body with hit points and a side, and lets it fall near the view.
 * DropScene::start reads the switch and starts the coroutine run, which waits for the main scene,
 * settles the spot, turns the player if there is one, and creates the crate. With coordinates the
 * player is moved to the spot; without them the spot is derived from the player.
 */
#include "game/app/drop_scene.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/app/main_scene.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"

namespace game {

namespace {

eng::Task run(World& w, bool given, eng::Vec3 spot) {
    MainScene* scene = MainScene::of(w);
    if (!scene) co_return;
    MainScene& main = *scene;
    while (!main.ready()) co_await eng::frames(1);
    co_await eng::ticks(3);
    Player* p = w.player.get();
    // Without a player the view is taken to stand at the origin with yaw 0.
    eng::Vec3 eye = p ? p->global_position() + eng::Vec3(0, Player::EYE, 0) : eng::Vec3(0, Player::EYE, 0);
    if (!given) {
        float yaw = p ? p->yaw : 0.0f;
        spot = eye + Player::forward_of(yaw) * 22.0f;
        spot.y = 0.0f;
    } else if (p) {
        // Stand 22 m south-west of the spot, looking at it.
        eng::Vec3 feet = spot + eng::Vec3(-12.0f, 0.1f, 18.0f);
        // The aim is 2 m above the spot, seen from eye height; offsets of 12 and 18 m make the
        // distance about 21.6 m.
        eng::Vec3 d = spot + eng::Vec3(0, 2, 0) - (feet + eng::Vec3(0, Player::EYE - 0.1f, 0));
        p->place(feet, std::atan2(-d.x, -d.z));
        p->pitch = std::atan2(d.y, std::hypot(d.x, d.z));
        if (auto* rig = w.rig.get()) rig->place_now(0.0);
    }
    if (p && !given) p->pitch = -0.05f;
    auto* body = main.add<eng::RigidBody>("TestCrate");
    body->add_shape(eng::Shape::box(eng::Vec3(2.0f, 2.0f, 4.0f)));
    body->set_mass(2000.0f);
    body->set_collision_layer(4);
    body->set_collision_mask(1 | 2 | 4 | 8 | 16);
    auto paint = eng::Material::standard(eng::Color(0.42f, 0.45f, 0.3f, 1.0f), 0.8f);
    body->add<eng::MeshInstance>("Hull", eng::Mesh::box(eng::Vec3(2.0f, 2.0f, 4.0f), paint));
    // Adds half the 2 m box height, so that the underside, not the centre, starts at HEIGHT.
    body->set_global_position(spot + eng::Vec3(0, DropScene::HEIGHT + 1.0f, 0));
    Damage::setup(body, DropScene::HP, DropScene::K_IMPACT);
    Sides::assign(body, Sides::player_side(&main), "test_crate");
    eng::Log::info("ПАДЕНИЕ: груз с " + std::to_string(int(DropScene::HEIGHT)) + " м в (" +
                   std::to_string(int(std::lround(spot.x))) + ", " + std::to_string(int(std::lround(spot.z))) + ")");
}

}  // namespace

void DropScene::start(World& world) {
    const Switches& sw = world.switches();
    if (!sw.has("droptest")) return;
    auto p = sw.positions("droptest");
    // given is carried separately because 0,0 is a valid place, which spot alone could not tell
    // from no value. A malformed value only warns, and the crate still falls ahead of the view.
    bool given = p.size() >= 2 && p[0] && p[1];
    if (!sw.value("droptest").empty() && !given) eng::Log::warn("SWITCHES: --droptest takes X,Z or nothing");
    eng::Vec3 spot = given ? eng::Vec3(float(*p[0]), 0.0f, float(*p[1])) : eng::Vec3(0.0f);
    world.scene().start(run(world, given, spot));
}

}  // namespace game
