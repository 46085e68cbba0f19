/*
 * Sets the armies, jeeps, helicopters and plane moving in one pass, then keeps ordering rocket
 * salvos at a fixed interval. run() starts a coroutine that waits a tick, calls set_up() once and
 * then loops for as long as the scene runs it, handing salvo() a growing number. That number is
 * the one thing carried between salvos: it moves the starting point in the launcher list, so the
 * trucks take turns. Both sides' positions and the rockets' targets come from the same two line
 * coordinates.
 */
#include "game/app/war_scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "game/app/jeep_scenes.h"
#include "game/app/main_scene.h"
#include "game/app/plane_scenes.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery.h"
#include "game/combat/sides.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/fleet.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"

namespace game {

namespace {

constexpr float LINE_STEP = 2.5f;  // between two soldiers of a row
constexpr int LINE_ROW = 50;       // soldiers a row
constexpr float ROW_STEP = 3.0f;
// Forty jeeps in seven columns fill x 520 to 1000 and z -80 to -480, which ends 120 m short of the
// nearer line at -600.
constexpr float JEEP_X0 = 520.0f, JEEP_Z0 = -80.0f, JEEP_STEP = 80.0f;
constexpr int JEEP_COLUMNS = 7;
constexpr float SPREAD = 30.0f;

// The vehicles' seats want someone in them; this stands in for every crew of the scene.
eng::Node* crew(World& w) {
    // An existing crew node is reused, so repeated calls add one node to the scene at most.
    for (const auto& c : w.scene().children())
        if (c->name() == "WarCrew") return c.get();
    return w.scene().add<eng::Node>("WarCrew");
}

bool is_in(const std::vector<World::VehicleRef>& list, const eng::Node3D* v) {
    return std::any_of(list.begin(), list.end(), [v](const World::VehicleRef& r) { return r.get() == v; });
}

eng::Task war(World* w) {
    co_await eng::ticks(1);
    const WarScene::Count c = WarScene::set_up(*w);
    eng::Log::info(eng::strfmt("СЦЕНА war: бойцов %d, машин в пути %d, вертолётов %d, самолётов %d",
                               {int64_t(c.soldiers), int64_t(c.jeeps), int64_t(c.helis), int64_t(c.planes)}));
    // The wait comes first, so the opening salvo falls 30 seconds after set-up. The counter starts
    // at 0 for salvo(), while the log counts from 1.
    for (uint64_t n = 0;; ++n) {
        co_await eng::seconds(WarScene::SALVO_EVERY);
        const int fired = WarScene::salvo(*w, n);
        eng::Log::info(eng::strfmt("СЦЕНА war: залп %d, ракет %d", {int64_t(n + 1), int64_t(fired)}));
    }
}

}  // namespace

WarScene::Count WarScene::set_up(World& w) {
    Count count;
    if (Bots* bots = w.bots.get(); bots && bots->hive())
        for (const auto& r : bots->troopers) {
            Trooper* t = r.get();
            // The side indexes LINE_Z, which has two entries, so a soldier of another side is left
            // where he is.
            if (!t || t->side < 0 || t->side > 1) continue;
            // Numbers start at 1: soldier 1 stands at x 640, soldier 50 at 762.5, and soldier 51
            // is back at 640 in the next row. Rows grow away from the enemy, so that second row is
            // at z -597 for side 0 and -843 for side 1.
            const float x = LINE_X0 + float((t->number - 1) % LINE_ROW) * LINE_STEP;
            const float row = float((t->number - 1) / LINE_ROW) * ROW_STEP * (t->side == 0 ? 1.0f : -1.0f);
            const eng::Vec3 at =
                artillery::ground_at(w, x, LINE_Z[t->side] + row) + eng::Vec3(0.0f, 0.3f, 0.0f);
            t->set_global_position(at);
            t->velocity = eng::Vec3(0.0f);
            // The guard order names the spot he was just moved to, so he holds the line instead of
            // going elsewhere.
            bots->hive()->set_order(t->id, native::ORDER_GUARD, {at}, 5.0f);
            ++count.soldiers;
        }

    // Jeeps of both sides (trucks that launch or shoot down stay where they are).
    std::vector<Jeep*> jeeps;
    for (const auto* list : {&w.jeeps, &w.enemy_jeeps})
        for (const auto& r : *list) {
            auto* j = dynamic_cast<Jeep*>(r.get());
            if (!j || j->wrecked || is_in(w.launchers, j) || is_in(w.air_defense, j)) continue;
            // The search keeps a jeep found in both lists from being taken twice, which would
            // place it twice and give it two drivers.
            if (std::find(jeeps.begin(), jeeps.end(), j) == jeeps.end() && int(jeeps.size()) < JEEPS)
                jeeps.push_back(j);
        }
    // The fleet has fewer: the rest are made for the war, both sides in turn.
    for (int side = int(jeeps.size()) % 2; int(jeeps.size()) < JEEPS; side = 1 - side) {
        // Making starts with the side given by the parity of the jeeps found: after 30 it is side
        // 0, after 31 side 1. A failed make ends the loop, so the scene may run with fewer than
        // 40.
        Jeep* j = Fleet::make_jeep(w, side);
        if (!j) break;
        if (side != Sides::base_side()) {
            w.enemies.emplace_back(j);
            w.enemy_jeeps.emplace_back(j);
        }
        jeeps.push_back(j);
    }
    MainScene* main = MainScene::of(w);
    eng::NodeRef<MainScene> mref(main);
    for (size_t i = 0; i < jeeps.size(); ++i) {
        Jeep* j = jeeps[i];
        // Jeep 9, counted from 0, gets column 2 and row 1: x 680, z -160.
        const float x = JEEP_X0 + float(int(i) % JEEP_COLUMNS) * JEEP_STEP;
        const float z = JEEP_Z0 - float(int(i) / JEEP_COLUMNS) * JEEP_STEP;
        j->set_global_transform(
            eng::Transform(eng::Mat3(1.0f), artillery::ground_at(w, x, z) + eng::Vec3(0.0f, 0.6f, 0.0f)));
        j->set_linear_velocity(eng::Vec3(0.0f));
        j->set_angular_velocity(eng::Vec3(0.0f));
        j->driven = true;
        j->start_engine();
        auto* ad = j->add<AutoDrive>();
        // The frame counter is read through a node reference, so a driver asking after the main
        // scene is gone gets 0. Under another scene the driver keeps its own default.
        if (main) ad->frames = [mref]() -> uint64_t { return mref.valid() ? mref->frame_count() : 0; };
        ++count.jeeps;
    }

    eng::Node* pilot = crew(w);
    int k = 0;
    // A copy, so adding the enemies leaves the world's own list alone. The enemy list holds jeeps
    // too, which the cast below drops.
    std::vector<World::VehicleRef> helis = w.helis;
    helis.insert(helis.end(), w.enemies.begin(), w.enemies.end());
    for (const auto& r : helis) {
        auto* h = dynamic_cast<Helicopter*>(r.get());
        if (!h || h->wrecked() || h->seat_list().empty()) continue;
        const eng::Vec3 o = h->global_position();
        // Each next helicopter flies 15 m higher, so crossing circles do not meet: the third one
        // starts 150 m above the ground beneath it.
        h->set_global_transform(eng::Transform::from_yaw(
            0.0f, eng::Vec3(o.x, artillery::ground_at(w, o.x, o.z).y + HELI_HEIGHT + 15.0f * float(k), o.z)));
        h->set_linear_velocity(eng::Vec3(0.0f));
        h->set_angular_velocity(eng::Vec3(0.0f));
        h->engine_on = true;
        h->set_rpm(1.0f);
        // The pilot's seat is filled by the shared crew node, one node for all helicopters and the
        // plane.
        h->occupy(h->seat_list().front()->id, pilot);
        // Forward stick and a steady turn: a wide circle at a held height.
        h->pitch_in = 0.5f;
        h->yaw_in = k % 2 ? 0.3f : -0.3f;
        h->wake();
        ++count.helis;
        ++k;
    }

    if (auto* plane = dynamic_cast<CargoPlane*>(w.plane.get()); plane && !plane->seat_list().empty()) {
        plane->set_global_transform(eng::Transform::from_yaw(eng::PI / 2.0f, eng::Vec3(-1500.0f, 400.0f, 0.0f)));
        plane->set_linear_velocity(eng::Vec3(PlaneScenes::AIR_SPEED, 0.0f, 0.0f));
        plane->set_angular_velocity(eng::Vec3(0.0f));
        plane->engine_on = true;
        plane->throttle = PlaneScenes::AIR_THROTTLE;
        plane->set_rpm(native::AircraftBody::IDLE_RPM +
                       (1.0f - native::AircraftBody::IDLE_RPM) * PlaneScenes::AIR_THROTTLE);
        plane->ramp_target = 0.0f;
        plane->occupy(plane->seat_list().front()->id, pilot);
        plane->wake();
        ++count.planes;
    }
    return count;
}

int WarScene::salvo(World& w, uint64_t n) {
    const std::vector<Launcher*> all = artillery::launchers(w);
    for (size_t i = 0; i < all.size(); ++i) {
        // The search begins at launcher n and wraps around: with five launchers and n = 3 the
        // order is 3, 4, 0, 1, 2. An empty list never enters the loop, so there is no division by
        // zero.
        Launcher* l = all[(size_t(n) + i) % all.size()];
        if (!l || l->is_missile() || !l->ready_to_fire() || l->rockets_left() <= 0) continue;
        const int side = Sides::side_of(l->body());
        if (side < 0 || side > 1) continue;
        // Behind the other side's line, away from this side's.
        const int foe = 1 - side;
        // Side 0 aims at z -960, past the line at -840; side 1 aims at -480, past the line at
        // -600.
        const float away = LINE_Z[foe] < LINE_Z[side] ? -BEHIND : BEHIND;
        const eng::Vec3 target = artillery::ground_at(w, LINE_X0 + float(LINE_ROW) * LINE_STEP * 0.5f,
                                                      LINE_Z[foe] + away);
        if (!l->in_range(target)) continue;
        // The count is read before the order, as it is both the size asked for and the result. A
        // refused order moves on to the next launcher.
        const int rockets = l->rockets_left();
        if (l->order(target, rockets, SPREAD)) return rockets;
    }
    return 0;
}

void WarScene::run(World& w) {
    if (!w.switches().has("war")) return;
    w.scene().start(war(&w));
}

}  // namespace game
