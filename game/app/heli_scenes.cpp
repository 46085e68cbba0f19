#include "game/app/heli_scenes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/helicopter.h"

namespace game {

namespace {

eng::Task heli_scene(World* w, std::string kind) {
    co_await eng::ticks(1);
    Helicopter* h = nullptr;
    for (const auto& v : w->helis)
        if (auto* c = dynamic_cast<Helicopter*>(v.get()); c && c->kind == kind) h = c;
    Player* p = w->player.get();
    if (!h || !p || h->seat_list().empty()) {
        eng::Log::warn("SWITCHES: --heli: no base helicopter " + kind);
        co_return;
    }
    if (!PlayerSeats::seat_player(*w, h, h->seat_list().front())) {
        eng::Log::warn("SWITCHES: --heli: the pilot's seat is taken");
        co_return;
    }
    eng::Log::info("СЦЕНА heli: за штурвалом " + h->name());
    p->yaw = 0.0f;
    p->pitch = -0.08f;
    if (w->switches().has("look")) {
        auto v = w->switches().positions("look");
        if (!v.empty() && v[0]) p->yaw = float(*v[0]) * eng::PI / 180.0f;
        if (v.size() >= 2 && v[1]) p->pitch = std::clamp(float(*v[1]) * eng::PI / 180.0f, -1.45f, 1.45f);
    }
}

}  // namespace

void HeliScenes::run(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("heli")) return;
    std::string v = sw.value("heli");
    if (v.empty() || v == "true") v = "transport";
    if (v != "transport" && v != "attack" && v != "cargo") {
        eng::Log::warn("SWITCHES: --heli takes transport, attack or cargo");
        return;
    }
    w.scene().start(heli_scene(&w, "heli_" + v));
}

}  // namespace game
