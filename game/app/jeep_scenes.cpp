/*
 * Starts the jeep test scenes from the drive and autodrive switches. Each runs as a task that
 * waits one tick before touching the jeep and the player. Autodrive places the jeep, seats the
 * player or stands him beside the circle, and adds an AutoDrive child that writes the driving
 * inputs on every physics tick. Both autodrive and take_wheel are public, so they check the
 * vehicle and the player themselves.
 */
#include "game/app/jeep_scenes.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/input/input_map.h"
#include "game/app/main_scene.h"
#include "game/combat/damage.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

// The player's look switch, applied again once he is seated.
void apply_look(World& w, Player* p) {
    if (!w.switches().has("look")) return;
    auto v = w.switches().positions("look");
    // Degrees, yaw first. A missing number leaves that angle as the caller set it, so callers set
    // their defaults before calling this.
    if (!v.empty() && v[0]) p->yaw = glm::radians(float(*v[0]));
    if (v.size() >= 2 && v[1]) p->pitch = std::clamp(glm::radians(float(*v[1])), -1.45f, 1.45f);
}

eng::Task drive_scene(World* w) {
    co_await eng::ticks(1);
    Jeep* j = dynamic_cast<Jeep*>(w->jeep.get());
    Player* p = w->player.get();
    if (!j || !p || j->seat_list().empty()) {
        eng::Log::warn("SWITCHES: --drive: no jeep to drive");
        co_return;
    }
    if (!PlayerSeats::seat_player(*w, j, j->seat_list().front())) {
        eng::Log::warn("SWITCHES: --drive: the jeep's seat is taken");
        co_return;
    }
    eng::Log::info("СЦЕНА drive: за рулём " + j->name());
    p->yaw = 0.0f;
    p->pitch = -0.08f;
    apply_look(*w, p);
}

eng::Task autodrive_scene(World* w, float x, float z, bool brake, bool watch) {
    co_await eng::ticks(1);
    if (!JeepScenes::autodrive(*w, w->jeep.get(), x, z, brake, watch)) {
        eng::Log::warn("SWITCHES: --autodrive: no jeep");
        co_return;
    }
    // The jeep can be used without a check here, since autodrive returns true only when the cast
    // of this same node succeeded.
    eng::Log::info(eng::strfmt("СЦЕНА autodrive: %s кружит у (%.0f, %.0f)", {w->jeep->name(), double(x), double(z)}));
}

}  // namespace

// The jeep is driven with or without a player: a missing player or a refused seat does not change
// the result.
bool JeepScenes::autodrive(World& world, eng::Node3D* vehicle, float x, float z, bool brake, bool watch) {
    World* w = &world;
    Jeep* j = dynamic_cast<Jeep*>(vehicle);
    Player* p = w->player.get();
    if (!j) return false;
    j->set_global_transform(eng::Transform(eng::Mat3(1.0f), eng::Vec3(x, 0.6f, z)));
    // Speed left from before the move would carry the jeep off its new spot.
    j->set_linear_velocity(eng::Vec3(0.0f));
    j->set_angular_velocity(eng::Vec3(0.0f));
    j->driven = true;
    // A jeep going round on its own still sounds like one.
    if (!j->wrecked) j->start_engine();
    if (p) {
        if (watch) {
            // The player stands 14 m off on both x and z, about 20 m away. Yaw 45 degrees looks
            // toward -x and -z, straight back at the jeep's starting point. The look switch is
            // applied last and can override this view.
            p->place(eng::Vec3(x + 14.0f, 0.1f, z + 14.0f), glm::radians(45.0f));
            p->pitch = glm::radians(-38.0f);
            apply_look(*w, p);
        } else {
            take_wheel(*w, j);
        }
    }
    auto* ad = j->add<AutoDrive>();
    ad->brake = brake;
    eng::NodeRef<MainScene> mref(MainScene::of(*w));
    // The counter is read through a node reference, so it gives 0 once the main scene is gone, and
    // frame 0 falls in a period without braking.
    ad->frames = [mref]() -> uint64_t { return mref.valid() ? mref->frame_count() : 0; };
    return true;
}

// Returns false without a jeep, a player or a seat, or when the seat is refused. If the player
// already sits there, seating is skipped but the look and the third person view are still set.
bool JeepScenes::take_wheel(World& w, eng::Node3D* vehicle) {
    Jeep* j = dynamic_cast<Jeep*>(vehicle);
    Player* p = w.player.get();
    if (!j || !p || j->seat_list().empty()) return false;
    const SeatPtr& first = j->seat_list().front();
    // Online the relay's answer may have seated him already.
    if (first->who.get() != p) {
        // He is moved to the seat's entry point before asking for the seat, and he stays there if
        // it is refused.
        if (first->enter.valid()) p->place(first->enter->global_position(), p->yaw);
        if (!PlayerSeats::seat_player(w, j, first)) return false;
    }
    p->yaw = 0.0f;  // seated, the look is relative to the vehicle: straight ahead
    p->pitch = -0.08f;
    p->third_person = true;
    // The camera rig keeps its own third person flag, so both are set together.
    if (auto* rig = w.rig.get()) rig->third_person = true;
    return true;
}

AutoDrive::AutoDrive() : eng::Node("AutoDrive") {
    set_physics_process(true);
    set_physics_process_priority(PRIORITY);
}

void AutoDrive::_physics_process(double /*delta*/) {
    // The node acts on its parent, so it must be a direct child of the vehicle; under any other
    // parent it does nothing.
    auto* car = dynamic_cast<native::CarBody*>(parent());
    if (!car) return;
    car->driven = true;
    // A wreck does not drive itself either.
    const auto* jeep = dynamic_cast<const Jeep*>(car);
    // A wreck is known either from its Damage or from the jeep's own flag, and either one cuts the
    // throttle. Steering is still written.
    car->drive_input = Damage::wrecked(car) || (jeep && jeep->wrecked) ? 0.0f : 1.0f;
    car->steer_input = steer;
    const uint64_t f = frames ? frames() : (tree() ? tree()->frame_count() : 0);
    // The frame number is divided as an integer: frame 100 gives 1, odd, so the handbrake is on;
    // frame 200 gives 2, so it is off.
    car->handbrake = brake && braking_at(f);
}

void JeepScenes::run(World& w) {
    const Switches& sw = w.switches();
    eng::Node3D& main = w.scene();
    // A guest test player drives a jeep of its own once the relay gives it the wheel.
    const bool guest_bot = sw.has("bot") && sw.value("bot").rfind("guest:", 0) == 0;
    // For a guest bot the autodrive switch is passed over here, though a drive switch beside it
    // still takes effect.
    if (sw.has("autodrive") && !guest_bot) {
        auto v = sw.positions("autodrive");
        std::vector<std::string> parts;
        {
            // The raw text is split as well because the third and fourth fields are words. Fields
            // count by place and empty ones are kept: "10,20,,watch" gives four parts, so it
            // watches without braking.
            std::string s = sw.value("autodrive"), cur;
            for (char c : s) {
                if (c == ',') {
                    parts.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            parts.push_back(cur);
        }
        if (v.size() >= 2 && v[0] && v[1]) {
            bool brake = parts.size() >= 3 && parts[2] == "brake";
            bool watch = parts.size() >= 4 && parts[3] == "watch";
            main.start(autodrive_scene(&w, float(*v[0]), float(*v[1]), brake, watch));
        } else {
            eng::Log::warn("SWITCHES: --autodrive takes X,Z[,brake[,watch]]");
        }
    } else if (sw.has("drive")) {
        main.start(drive_scene(&w));
    }
}

}  // namespace game
