/*
 * Turns the satellite and squad switches into actions that wait for the world's started signal.
 * run() applies the panel scale at once, then connects at most one follow-up: the satellite scene,
 * or the map on its squad tab. The satellite scene is a chain in which each step needs the one
 * before: find the post, move the player there, open the view, then the optional orders panel and
 * strike.
 */
#include "game/app/sat_scenes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "game/combat/command_post.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/core/settings.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/ui/map_orders.h"
#include "game/ui/map_screen.h"
#include "game/ui/satellite_view.h"

namespace game {

namespace {

// A switch's number when it carries one ("" and "true" carry none).
std::optional<double> number_of(const Switches& s, const char* key) {
    auto n = Switches::to_number(s.get(key));
    // Infinity and NaN count as no number, since clamping would let NaN through to the setting or
    // the height.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

eng::Task sat_scene(World* w) {
    co_await eng::ticks(1);
    const int side = Sides::player_side(&w->scene());
    CommandPost* post = nullptr;
    for (CommandPost* p : CommandPost::all(*w))
        if (p->side == side) {
            post = p;
            break;
        }
    Player* player = w->player.get();
    if (!post || !player) {
        eng::Log::warn("SWITCHES: --sat: no command post of the player's side");
        co_return;
    }
    player->place(post->global_position() + eng::Vec3(0.0f, 0.05f, 0.0f), player->yaw);
    // The post is held by a reference across the wait, so one removed during that tick ends the
    // scene instead of being used.
    eng::NodeRef<CommandPost> post_ref(post);
    co_await eng::ticks(1);
    auto* view = dynamic_cast<SatelliteView*>(w->get<PostViews>().view.get());
    if (!view || !post_ref.valid() || !view->open_at(*post_ref.get())) co_return;
    if (auto h = number_of(w->switches(), "sat")) view->set_h(float(*h));
    eng::Log::info(eng::strfmt("СЦЕНА sat: вид сверху, высота %d м", {int(std::lround(view->h()))}));
    if (w->switches().has("satq") && view->toggle_orders()) eng::Log::info("СЦЕНА sat: приказы отрядам");
    if (!w->switches().has("satfire")) co_return;
    co_await eng::seconds(1.0);
    // The view may have been closed during the second's wait, so it is asked again before firing.
    if (view->is_open() && view->fire()) eng::Log::info("СЦЕНА sat: удар, " + view->message());
}

}  // namespace

void SatScenes::run(World& w) {
    const Switches& s = w.switches();
    // A bare switch leaves the stored scale alone; 5 becomes 2.0 and 0.1 becomes 0.8.
    if (s.has("squadui"))
        if (auto k = number_of(s, "squadui"); k && w.settings())
            w.settings()->graphics.set(gfx::squad_ui, std::clamp(*k, 0.8, 2.0));
    World* world = &w;
    if (s.has("sat")) {
        w.started.connect_once([world] { world->scene().start(sat_scene(world)); }, &w.scene());
    } else if (s.has("squadui") && !s.has("map")) {
        w.started.connect_once(
            [world] {
                auto* m = dynamic_cast<MapScreen*>(world->get<TargetPickers>().map.get());
                if (!m) return;
                m->open();
                if (!m->orders.squads) {
                    eng::Log::warn("SWITCHES: --squadui: the side's bots take no orders here");
                    return;
                }
                m->orders.tab = MapOrders::TAB_SQUADS;
                m->update_squad_panel();
                eng::Log::info("СЦЕНА squadui: панель отрядов открыта");
            },
            &w.scene());
    }
}

}  // namespace game
