// The hand weapon joins the world: the player's inventory, his `arms` for his tick and keys,
// death putting the weapon away, the gun report of other peers' bullets, a flash-bang's
// white-out of the screen, and the gear scenes
// of the command line ("gear", "gear_aim", "gear_bino", "gear_lock").
#include <cmath>
#include <sstream>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/player/arms.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/world/airfield.h"

namespace game {

namespace {

const std::vector<std::string> DEFAULT_GEAR = {"rifle_scoped", "pistol",       "ammo_762", "ammo_762",
                                               "ammo_9",       "medkit_small", "bandage",  "vest_light",
                                               "binoculars_60", "grenade_frag", "grenade_smoke"};

std::vector<std::string> gear_list(const Switches& sw) {
    std::string v = sw.value("gear");
    if (v.empty()) return DEFAULT_GEAR;
    std::vector<std::string> ids;
    std::stringstream ss(v);
    std::string id;
    while (std::getline(ss, id, ','))
        if (!id.empty()) ids.push_back(id);
    return ids;
}

void add_gear(Inventory& inv, const std::string& id) {
    if (!Gear::has(id)) {
        eng::Log::warn("SWITCHES: --gear: no gear '" + id + "'");
        return;
    }
    inv.add(Inventory::entry(id));
}

// Stands the player where his eye sees the target.
void look_from(Player& p, const eng::Vec3& eye, const eng::Vec3& target) {
    p.place(eye - eng::Vec3(0.0f, p.eye_h, 0.0f), p.yaw);
    eng::Vec3 d = target - eye;
    float flat = glm::length(eng::Vec2(d.x, d.z));
    if (flat < 1e-4f && std::abs(d.y) < 1e-4f) return;
    p.yaw = std::atan2(-d.x, -d.z);
    p.pitch = std::clamp(std::atan2(d.y, flat), -1.45f, 1.45f);
}

eng::Task gear_scene(World* w, eng::NodeRef<Arms> ref) {
    co_await eng::ticks(1);
    Arms* a = ref.get();
    Player* p = w->player.get();
    if (!a || !p || !a->inv) co_return;
    const Switches& sw = w->switches();
    bool lock = sw.has("gear_lock");
    // The launcher first, so it is the weapon in the first slot.
    if (lock) {
        add_gear(*a->inv, "launcher_guided");
        add_gear(*a->inv, "ammo_missile");
    }
    for (const std::string& id : gear_list(sw)) add_gear(*a->inv, id);
    a->select("primary1");

    // The base gear cache stands 9 m behind the base airfield's jeep spawn.
    eng::Vec3 cache = p->global_position();
    if (Airfield* af = w->airfield.get()) {
        eng::Transform t = af->spawn("jeep");
        cache = t.origin - t.basis[2] * 9.0f;
    }
    look_from(*p, cache + eng::Vec3(0.0f, p->eye_h, 7.0f), cache + eng::Vec3(0.0f, 0.6f, 0.0f));

    if (lock) {
        a->aim_toggle = true;
        // The base plane; in a world built without it, the first vehicle stands in.
        eng::Node3D* target = w->plane.get();
        for (const auto& v : p->vehicles)
            if (!target && v.valid()) target = v.get();
        if (target) {
            const eng::Transform& t = target->global_transform();
            eng::Vec3 aim = t.origin + eng::Vec3(0.0f, 3.0f, 0.0f);
            eng::Vec3 side = glm::normalize(t.basis[0]);
            look_from(*p, aim + side * 70.0f, aim);
        } else {
            eng::Log::warn("SWITCHES: --gear_lock: no vehicle to lock onto");
        }
    }
    if (sw.has("gear_aim")) a->aim_toggle = true;
    if (sw.has("gear_bino")) {
        a->toggle_binoculars();
        a->bino_to = 20.0f;
    }
    if (auto* rig = w->rig.get()) rig->place_now(0.0);
    int carried = int(a->inv->bag().size());
    for (const auto& e : a->inv->slots()) carried += e != nullptr;
    eng::Log::info("СЦЕНА gear: предметов " + std::to_string(carried) + ", в руках primary1" +
                   (lock ? ", наведение на цель" : ""));
}

}  // namespace

void Arms::build(World& w) {
    // Other peers' bullets sound like the gun that fired them.
    World* world = &w;
    w.get<HitRouting>().gear.shot_sound = [world](const eng::Vec3& at, const std::string& id) {
        Arms::shot_sound(&world->scene(), at, id);
    };
    Player* p = w.player.get();
    if (!p) return;
    auto* a = p->add<Arms>();
    a->setup(p);
    p->arms = a;
    eng::NodeRef<Arms> ref(a);
    if (Vitals* v = w.vitals.get()) {
        if (a->inv) a->inv->set_vitals(v);
        v->died.connect([ref] {
            if (Arms* arms = ref.get()) arms->holster_dead();
        }, a);
    }
    const Switches& sw = w.switches();
    if (sw.has("gear")) {
        w.started.connect_once([world, ref] {
            if (Arms* arms = ref.get()) arms->start(gear_scene(world, ref));
        }, a);
    }
}

}  // namespace game
