/*
 * Starts a coroutine on the world's scene that finds the first air-defence vehicle of the wanted
 * type, moves the player to its gunner's seat and optionally switches on the sight. With firing
 * asked for, it goes on each tick, holding the trigger and turning the player's view to the aim
 * point until the gun is gone.
 */
#include "game/app/aa_scenes.h"

#include <cmath>
#include <string>
#include <type_traits>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/combat/aa_mount.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/aa_truck.h"

namespace game {

namespace {

// The point "aafire" holds the trigger on, in the gun's frame: right, up and ahead.
const eng::Vec3 SKY_POINT(-300.0f, 260.0f, 500.0f);

// The first base emplacement, or with `truck` the first base anti-aircraft truck.
template <class T>
T* first_of(World& w) {
    // List order decides which one is first; vehicles of other types are passed over.
    for (const auto& v : w.air_defense)
        if (auto* g = dynamic_cast<T*>(v.get())) return g;
    return nullptr;
}

template <class T>
eng::Task aa_scene(World* w, bool fire, bool sight) {
    co_await eng::ticks(1);
    T* g = first_of<T>(*w);
    Player* p = w->player.get();
    if (!g || !p) {
        eng::Log::warn("SWITCHES: --aa: no anti-aircraft gun");
        co_return;
    }
    SeatPtr s = g->seat("gunner");
    if (!s) co_return;
    // The player is moved to the seat's entry point before being seated, keeping the current yaw.
    if (s->enter.valid()) p->place(s->enter->global_position(), p->yaw);
    if (!PlayerSeats::seat_player(*w, g, s)) {
        eng::Log::warn("SWITCHES: --aa: the seat is taken");
        co_return;
    }
    if (AAMount* m = g->mount.get(); m && sight) m->sight_toggle = true;
    eng::Log::info(std::is_same_v<T, AATruck> ? "СЦЕНА aa: за зенитным орудием грузовика" : "СЦЕНА aa: за зенитным орудием");
    // Without firing the scene ends here and leaves the player seated.
    if (!fire) co_return;
    eng::Log::info("СЦЕНА aafire: огонь по небу");
    // The gun may be destroyed between ticks, so it is looked up again through the reference on
    // each pass rather than kept as a pointer.
    eng::NodeRef<T> ref(g);
    while (T* gun = ref.get()) {
        const eng::Transform t = gun->global_transform().orthonormalized();
        // Worked out anew each tick, so the aim point moves and turns with the gun's body.
        const eng::Vec3 aim = t.xform(SKY_POINT);
        gun->set_trigger("gunner", true, aim);
        if (Player* pl = w->player.get()) {
            const AAMount* m = gun->mount.get();
            const eng::Vec3 from = m && m->yaw_node.valid() ? m->yaw_node->global_position() : t.origin;
            // The basis is orthonormal, so its transpose is its inverse and brings the world
            // direction into the gun's frame.
            const eng::Vec3 l = glm::transpose(t.basis) * (aim - from);
            // Yaw here is relative to the gun, with 0 along its +Z. Seen from the gun's origin,
            // SKY_POINT gives 5.74 rad (31 degrees short of a full turn) and a pitch of 0.42 rad.
            pl->yaw = std::atan2(-l.x, -l.z) + eng::PI;
            pl->pitch = std::atan2(l.y, std::hypot(l.x, l.z));
        }
        co_await eng::ticks(1);
    }
}

}  // namespace

void AAScenes::run(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("aa")) return;
    if (sw.value("aa") == "truck")
        w.scene().start(aa_scene<AATruck>(&w, sw.has("aafire"), sw.has("aasight")));
    else
        w.scene().start(aa_scene<AAGun>(&w, sw.has("aafire"), sw.has("aasight")));
}

}  // namespace game
