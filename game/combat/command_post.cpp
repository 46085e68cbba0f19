/*
 * Keeps a world's command posts in its Registry and gives each one a stock of rockets that comes
 * back all at once. make registers a post, all drops dead handles before it hands out pointers,
 * and near walks that list and passes over posts whose building is destroyed. fire spends the
 * stock, and tick runs the reload clock only at zero shots, so a partly used stock is not topped
 * up.
 */
#include "game/combat/command_post.h"

#include <cmath>

#include "engine/core/strfmt.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/combat/structures.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

CommandPost* CommandPost::make(World& w, const eng::Transform& at, int side) {
    auto* p = w.scene().add<CommandPost>();
    p->side = side;
    p->set_name(eng::strfmt("CommandPost_%d", {side}));
    p->set_global_transform(at);
    p->set_physics_process(true);
    w.get<Registry>().all.emplace_back(p);
    return p;
}

std::vector<CommandPost*> CommandPost::all(World& w) {
    std::vector<CommandPost*> out;
    auto& reg = w.get<Registry>();
    std::erase_if(reg.all, [](const eng::NodeRef<CommandPost>& p) { return !p.valid(); });
    for (const auto& p : reg.all)
        if (!p->is_queued_for_deletion()) out.push_back(p.get());
    return out;
}

CommandPost* CommandPost::near(World& w, const Vec3& p) {
    for (CommandPost* c : all(w)) {
        const Vec3 o = c->global_position();
        if (std::hypot(p.x - o.x, p.z - o.z) < REACH && std::fabs(p.y - o.y) < HEIGHT && !c->destroyed()) return c;
    }
    return nullptr;
}

bool CommandPost::destroyed() const {
    const Structures* s = Structures::of(this);
    if (!s) return false;
    const Vec3 q = global_position() + Vec3(0, 0.5f, 0);
    // The first box that holds the raised point decides, even if a later one overlaps it. The half
    // metre of margin still finds a building whose box starts slightly off the post.
    for (const Structures::Record& r : s->list) {
        const Vec3 lo = r.lo - Vec3(0.5f), hi = r.hi + Vec3(0.5f);
        if (q.x >= lo.x && q.y >= lo.y && q.z >= lo.z && q.x <= hi.x && q.y <= hi.y && q.z <= hi.z) return r.dead;
    }
    return false;
}

float CommandPost::reload_left() const { return shots > 0 ? 0.0f : std::max(0.0f, RELOAD - _reload_t); }

bool CommandPost::fire(const Vec3& target) {
    // A non-finite target is refused before the shot is spent.
    if (shots <= 0 || !std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return false;
    --shots;
    // Only the start is scattered, up to 6 m on x and z; the direction still runs to the exact
    // target, so rockets differ in slant, not in aim.
    const Vec3 from = target + Vec3(Projectiles::random(this, -DROP_ASIDE, DROP_ASIDE), DROP_HEIGHT,
                                    Projectiles::random(this, -DROP_ASIDE, DROP_ASIDE));
    ArtilleryRocket::launch(this, from, glm::normalize(target - from) * DROP_SPEED, {}, Sides::player_side(this), false, 0);
    return true;
}

void CommandPost::tick(double delta) {
    if (shots > 0) return;
    _reload_t += float(delta);
    // The small tolerance keeps rounding in the summed steps from costing one more tick.
    if (_reload_t >= RELOAD - 1e-4f) {
        _reload_t = 0.0f;
        shots = SHOTS;
    }
}

}  // namespace game
