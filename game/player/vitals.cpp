/*
 * Carries the local player through damage, death, revival and respawn, and routes damage to
 * whichever machine simulates the person struck. Whatever wounds the local player ends in `hit`,
 * which lets the vest absorb its share and calls `die` when health runs out. From then on
 * `advance` counts the time dead, and that count decides whether `revive` or `respawn` is
 * accepted. Damage to a person simulated elsewhere leaves as a network event; arriving events
 * enter through `receive`, which checks the sender before it uses the same methods. Static calls
 * find the local player through the world, so `setup` must run before they can reach him.
 */
#include "game/player/vitals.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "game/player/people_damage.h"
#include "game/core/crash_log.h"
#include "game/core/net_link.h"
#include "game/core/settings.h"
#include "game/core/switches.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"
#include "game/player/avatar.h"
#include "game/player/camera_rig.h"
#include "game/player/parachute.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/player/player_seats.h"
#include "game/player/player_stages.h"

namespace game {

static_assert(PersonEvent::MAX_HIT == Vitals::MAX_HIT, "a received hit is capped as a local one");

namespace {

// Rounds to the nearest multiple of `step`, which must not be zero: 12.34 with step 0.1 becomes
// 123 steps, so 12.3.
double round_to(double v, double step) { return std::round(v / step) * step; }

eng::Variant v3a(const eng::Vec3& v) {
    return eng::Variant(eng::Variant::Array{round_to(v.x, 0.01), round_to(v.y, 0.01), round_to(v.z, 0.01)});
}

std::string whole_metres(const eng::Vec3& p) {
    return eng::strfmt("[%d, %d, %d]", {int64_t(std::lround(p.x)), int64_t(std::lround(p.y)), int64_t(std::lround(p.z))});
}

}  // namespace

Vitals::Vitals() : eng::Node("Vitals") {}
Vitals::~Vitals() = default;

Vitals* Vitals::current(const eng::Node* any) {
    World* w = World::of(any);
    Vitals* v = w ? w->vitals.get() : nullptr;
    // Vitals already queued for deletion count as absent, so no caller starts work on a node about
    // to go.
    return v && !v->is_queued_for_deletion() ? v : nullptr;
}

PersonLinks* Vitals::links_of(const eng::Node* any) {
    World* w = World::of(any);
    // The result may be null, and each function inside the table may be unset. Callers test both,
    // because calling an empty std::function throws.
    return w ? w->find<PersonLinks>() : nullptr;
}

Vitals* Vitals::setup(Player* player) {
    if (!player) return nullptr;
    auto* v = player->add<Vitals>();
    v->player = player;
    if (World* w = World::of(player)) w->vitals = v;
    eng::NodeRef<Vitals> ref(v);
    player->vitals = v;
    // The handler holds a node reference instead of a bare pointer, so a landing reported after
    // the vitals are gone does nothing.
    player->landed.connect([ref](float speed) {
        if (ref.valid()) ref->landed(speed);
    }, v);
    v->set_process(true);
    return v;
}

void Vitals::build(World& w) {
    w.get<PersonLinks>();
    // A world without a player skips these hookups, but the parachute and people-damage steps
    // below still run.
    if (Player* p = w.player.get()) {
        Vitals* v = setup(p);
        Parachute::attach(p);
        World* world = &w;
        v->respawn_requested.connect([world] { PlayerStages::place_at_side(*world); }, v);
        // `hit` rewrites the bot's nick on every counted hit, so here it belongs to the fatal one.
        // A player wounded by a bot and then killed by a fall leaves it empty, and no bot is
        // named.
        v->died.connect([world, v] {
            NetLink* net = world->net_link.get();
            bool online = net && net->online();
            // Online the network layer writes every death line; offline only a bot's kill is told.
            if (online || v->last_hit_bot_nick.empty()) return;
            if (Player* p = v->player.get()) p->killed_by_bot.emit(v->last_hit_bot_nick);
        }, v);
        w.vehicle_destroyed.connect([](eng::Node3D* wreck, int by, std::string why) {
            Vitals::vehicle_destroyed(wreck, by, why);
        }, v);
    }
    Parachute::drop_scene(w);
    PeopleDamage::build(w);
}

void Vitals::_exit_tree() {
    // Clears the world's reference only while it still points at this node, so an older instance
    // leaving the tree cannot wipe a newer one's.
    if (World* w = World::of(this); w && w->vitals.get() == this) w->vitals.reset();
}

void Vitals::_process(double delta) { advance(delta); }

void Vitals::advance(double dt) {
    if (dead && dt > 0.0) dead_t += float(dt);
}

double Vitals::now() const { return tree() ? tree()->time() : 0.0; }

void Vitals::set_armor(float armor, float armor_max) {
    _armor_max = std::isfinite(armor_max) ? std::max(0.0f, armor_max) : 0.0f;
    // The upper bound cannot fall below zero, because `_armor_max` was made non-negative first;
    // std::clamp needs its low bound not above its high one.
    _armor = std::isfinite(armor) ? std::clamp(armor, 0.0f, std::max(_armor_max, armor)) : 0.0f;
}

// Kinds not named here, such as "fall", "nuke" and "other", bypass the vest and go wholly to
// health.
float Vitals::armor_share(const std::string& kind) {
    if (kind == "bullet") return 0.7f;
    if (kind == "blast") return 0.4f;
    return 0.0f;
}

void Vitals::hit(float amount, const eng::Vec3& from, const std::string& kind, int by, const PersonLinks::Bot* bot) {
    // A hit of no size, or one that is not a number, changes nothing (not even the last hitter).
    if (dead || !std::isfinite(amount) || amount <= 0.0f) return;
    // The hitter is recorded before health changes, because `die` and the listeners of `died` read
    // these fields during this same call.
    last_hit_by = by;
    last_hit_kind = kind;
    last_hit_bot = bot ? bot->eid : 0;
    last_hit_bot_nick = bot ? bot->nick : std::string();
    // The vest takes its share only while it has points. A bullet of 50 asks it for 35: with 100
    // armour it gives 35 and health loses 15; with 20 armour it gives 20 and health loses 30.
    float absorbed = std::min(_armor, amount * armor_share(kind));
    _armor -= absorbed;
    hp -= amount - absorbed;
    last_hit_t = now();
    (void)from;
    if (World* w = World::of(this); w && w->switches().has("dmglog"))
        eng::Log::info(eng::strfmt("ИГРОК: −%.1f (%s), жизнь %.0f, броня %.0f",
                                   {double(amount), kind, double(hp), double(_armor)}));
    if (hp <= 0.0f) die();
}

void Vitals::set_view_third(bool third) {
    Player* p = player.get();
    if (!p) return;
    p->third_person = third;
    if (CameraRig* rig = p->rig.get()) rig->third_person = third;
    p->set_first_person(!third, p->seated());
}

// Reached only from `hit`, which refuses a dead player, so `died` fires once per death. Health is
// set to zero so that an overshoot does not stay negative.
void Vitals::die() {
    hp = 0.0f;
    dead = true;
    dead_t = 0.0f;
    Player* p = player.get();
    // The seat is read before `net_stand` gives it up, so that the log mark can still name the
    // vehicle.
    eng::Node3D* seat = p ? p->seat_vehicle() : nullptr;
    CrashLog::mark(this, eng::strfmt("игрок погиб: %s, от места %d, в %s, в технике: %s",
                                     {last_hit_kind, int64_t(last_hit_by),
                                      p ? whole_metres(p->global_position()) : std::string("?"),
                                      seat ? seat->name() : std::string("нет")}));
    if (p) {
        // A dead man keeps no seat and no canopy.
        if (PlayerSeats* s = p->seats.get(); seat && s) s->net_stand();
        Parachute::release(p);
        p->velocity = eng::Vec3(0.0f);
        if (Avatar* a = p->avatar.get()) a->player_lie(true);
        // Saved before the switch to third person overwrites it; `revive` and `respawn` both
        // restore this view.
        _third_before = p->third_person;
        set_view_third(true);
    }
    if (NetLink* net = NetLink::online_of(this)) {
        eng::Variant e = eng::Variant::dict();
        e.set("k", "died");
        e.set("by", last_hit_by);
        e.set("w", last_hit_kind);
        e.set("b", int64_t(last_hit_bot));
        net->send_event(std::move(e));
    }
    died.emit();
}

// Returns true only if health rose, and stops at the maximum: 90 plus 30 gives 100.
bool Vitals::heal(float points) {
    if (dead || hp >= MAX_HP || !std::isfinite(points) || points <= 0.0f) return false;
    hp = std::min(MAX_HP, hp + points);
    return true;
}

void Vitals::revive() {
    // Past the bleed-out time the body can no longer be brought back, as the notice says.
    if (!can_be_revived()) return;
    // Armour is left as it was, unlike in `respawn`. `dead_t` needs no reset, since `die` zeroes
    // it at the next death.
    dead = false;
    hp = REVIVE_HP;
    if (Player* p = player.get()) {
        if (Avatar* a = p->avatar.get()) a->player_lie(false);
        set_view_third(_third_before);
    }
}

void Vitals::respawn() {
    // Accepted from 10 seconds on. Between 10 and 90 seconds dead, a revive and a respawn are both
    // possible, and whichever comes first clears `dead`.
    if (!dead || dead_t < RESPAWN) return;
    dead = false;
    hp = MAX_HP;
    Player* p = player.get();
    // The gear goes down first, so the vest keeps the points it had left at death.
    if (PlayerGear* g = p ? p->gear.get() : nullptr) g->drop_all();
    _armor = 0.0f;
    _armor_max = 0.0f;
    if (p) {
        if (Avatar* a = p->avatar.get()) a->player_lie(false);
        set_view_third(_third_before);
        if (auto* in = p->tree() ? eng::InputMap::of(p->tree()) : nullptr) {
            World* w = World::of(this);
            bool shots = w && (w->switches().has("shot") || w->switches().has("bench"));
            if (!shots) in->set_mouse_mode(eng::InputMap::MouseMode::Captured);
        }
    }
    // Emitted last, so listeners see a living player with full health and no armour. The listener
    // connected in `build` then places him at his side.
    respawn_requested.emit();
}

float Vitals::fall_damage(float speed) {
    if (!std::isfinite(speed) || speed <= FALL_SAFE) return 0.0f;
    // Linear above the harmless speed: 16.5 is halfway from 11 to 22 and costs 50 points, 22 costs
    // 100. No vest absorbs a fall, so 22 kills from full health.
    return (speed - FALL_SAFE) / (22.0f - FALL_SAFE) * 100.0f;
}

void Vitals::landed(float speed) {
    float d = fall_damage(speed);
    if (d > 0.0f) hit(d, eng::Vec3(0.0f), "fall");
}

// ---- routing ----

void Vitals::shot(eng::Node* target, float damage, const eng::Vec3& from, const eng::Vec3& at, eng::Node* bot) {
    // `at` is not tested here, because a bad hit point need not cancel the damage; the events
    // below send the origin in its place.
    if (!target || !std::isfinite(damage) || damage <= 0.0f || !finite(from)) return;
    PersonLinks* links = links_of(target);
    std::optional<PersonLinks::Bot> shooter;
    if (bot && links && links->bot) shooter = links->bot(bot);
    NetLink* net = NetLink::online_of(target);
    const bool online = net != nullptr;

    if (auto b = links && links->bot ? links->bot(target) : std::nullopt) {
        // A puppet's hit points belong to the peer that simulates it, so the damage is only
        // reported there and nothing is subtracted here.
        if (b->puppet) {
            if (!online) return;
            eng::Variant e = eng::Variant::dict();
            e.set("k", "bdmg");
            e.set("e", int64_t(b->eid));
            e.set("a", round_to(damage, 0.1));
            e.set("p", v3a(from));
            e.set("h", v3a(finite(at) ? at : eng::Vec3(0.0f)));
            net->send_event(std::move(e));
            return;
        }
        if (!b->hit) return;
        // The credit has three forms: a bot's nick with slot 0, the local player's nick and slot
        // when online, or the translated "YOU" with slot -1 when offline.
        if (shooter)
            b->hit(damage, from, "bullet", shooter->nick, 0);
        else if (online) {
            int slot = net->local_slot();
            b->hit(damage, from, "bullet", net->nick_of(slot), slot);
        } else
            b->hit(damage, from, "bullet", eng::tr("YOU"), -1);
        return;
    }
    Vitals* v = current(target);
    if (v && v->player.get() == target) {
        v->hit(damage, from, "bullet", 0, shooter ? &*shooter : nullptr);
        return;
    }
    // Another peer's soldier: offline there is none to tell.
    if (auto slot = net ? net->remote_slot(target) : std::nullopt) {
        eng::Variant e = eng::Variant::dict();
        e.set("k", "pdmg");
        e.set("i", *slot);
        e.set("a", round_to(damage, 0.1));
        e.set("p", v3a(from));
        e.set("h", v3a(finite(at) ? at : eng::Vec3(0.0f)));
        e.set("ts", net->render_time_ms());
        // If the caller named no bot, one simulated here close to the muzzle point is looked up,
        // so that its id can travel with the damage. An id of 0 means none and is left out.
        if (!shooter && links && links->shooter_near) shooter = links->shooter_near(from);
        if (shooter && shooter->eid != 0) e.set("b", int64_t(shooter->eid));
        net->send_event(std::move(e));
    }
}

float Vitals::blast_amount(float d, float radius, float damage, float cover) {
    if (!(radius > 0.0f) || !std::isfinite(d) || d > 1.6f * radius) return 0.0f;
    // The strength falls from 1 at the centre to 0 at 1.6 radii. With radius 10, damage 100 and
    // distance 8, k is 0.5 and its power 0.354, giving about 42 in the open and 15 behind cover.
    float k = std::clamp(1.0f - d / (1.6f * radius), 0.0f, 1.0f);
    float amount = damage * 1.2f * std::pow(k, 1.5f) * cover;
    // Close and uncovered, the blast is fatal whatever the vest: armour takes at most 0.4 of 300,
    // and the remaining 180 exceeds full health.
    if (d <= 0.33f * radius && cover > 0.5f) amount = std::max(amount, 300.0f);
    return amount;
}

void Vitals::blast(eng::Node* world, const eng::Vec3& centre, float radius, float damage) {
    if (!finite(centre) || !std::isfinite(radius) || radius <= 0.0f || !std::isfinite(damage) || damage <= 0.0f) return;
    Vitals* v = current(world);
    Player* p = v ? v->player.get() : nullptr;
    if (!p || v->dead) return;
    // Aims one unit above the player's origin, so that distance and cover are judged at the body
    // and not at the ground.
    eng::Vec3 target = p->global_position() + eng::Vec3(0.0f, 1.0f, 0.0f);
    float d = glm::length(target - centre);
    if (d > 1.6f * radius) return;
    float cover = 1.0f;
    // Requiring more than COVER_SKIP of distance also keeps the division by `d` below away from
    // zero. Closer than that, or without a physics world, the player counts as uncovered.
    if (auto* phys = p->tree() ? eng::PhysicsWorld::of(p->tree()) : nullptr; phys && d > COVER_SKIP) {
        // The ray starts a little toward the player: a blast centre lies on the surface it hit,
        // and a ray born on that face would find it as cover.
        eng::Vec3 dir = (target - centre) / d;
        eng::RayQuery q(centre + dir * COVER_SKIP, target, 1 | 4);
        q.exclude = {p->instance_id()};
        eng::RayHit h = phys->ray_cast(q);
        // A surface within half a unit of the target point does not count as cover; only something
        // struck earlier on the way does.
        if (h && glm::length(h.point - target) > 0.5f) cover = 0.35f;
    }
    float amount = blast_amount(d, radius, damage, cover);
    v->hit(amount, centre, "blast");
}

void Vitals::vehicle_destroyed(eng::Node3D* vehicle, int by, const std::string& why) {
    if (!vehicle) return;
    Vitals* v = current(vehicle);
    Player* p = v ? v->player.get() : nullptr;
    if (!p || v->dead || p->seat_vehicle() != vehicle) return;
    // The kind decides what the vest may take. Even as "bullet" it absorbs at most 700 of the
    // 1000, and the remaining 300 still kills.
    std::string kind = why == "blast" ? "blast" : why == "shot" ? "bullet" : why == "nuke" ? "nuke" : "other";
    v->hit(1000.0f, vehicle->global_position(), kind, why == "impact" ? 0 : by);
}

void Vitals::receive(World& world, const PersonEvent& ev) {
    PersonLinks* links = world.find<PersonLinks>();
    NetLink* net = world.net_link.get();
    // Without the table or the link nothing is handled. Missing vitals stop only the damage and
    // revive cases, so bots and death news still work.
    if (!links || !net) return;
    const int from = ev.from;
    int mine = net->local_slot();
    // Only another member of the room speaks for a person; the relay stamps who sent it.
    bool member = from != mine && net->member(from).has_value();
    Vitals* v = world.vitals.get();
    switch (ev.kind) {
        case PersonEvent::Kind::Damage: {
            if (!v || !member || ev.slot != mine) return;
            std::optional<PersonLinks::Bot> bot;
            if (ev.bot && links->bot_by_id) bot = links->bot_by_id(ev.bot);
            // A negative or NaN amount passes through std::min unchanged and is then refused by
            // `hit`.
            v->hit(std::min(ev.amount, MAX_HIT), ev.at, "bullet", from, bot ? &*bot : nullptr);
            break;
        }
        case PersonEvent::Kind::BotDamage: {
            if (!member || !links->bot_by_id) return;
            auto b = links->bot_by_id(ev.bot);
            // Only the peer that simulates the bot applies the damage; a puppet here is skipped,
            // or its health would be counted in two places.
            if (!b || b->puppet || !b->hit) return;
            b->hit(std::min(ev.amount, MAX_HIT), ev.at, "bullet", net->nick_of(from), from);
            break;
        }
        case PersonEvent::Kind::Revive: {
            if (!v || !member || ev.slot != mine || !v->can_be_revived()) return;
            // A teammate kneeling at the body: same side, within reach of it.
            auto m = net->member(from);
            Player* pl = v->player.get();
            auto me = net->member(mine);
            const Settings* settings = world.settings();
            // The side comes from the room's entry, or from the settings if there is none. Still
            // negative means unknown, and the revive is refused.
            int my_side = me ? me->side : settings ? settings->side : -1;
            if (my_side < 0 || m->side != my_side) return;
            if (pl && glm::length(m->feet - pl->global_position()) > REVIVE_REACH) return;
            v->revive();
            break;
        }
        case PersonEvent::Kind::Died: {
            if (!member) return;
            std::string nick;
            if (ev.bot && links->bot_by_id)
                if (auto b = links->bot_by_id(ev.bot)) nick = b->nick;
            // Only passes the news on: `from` is the one who died, and `nick` stays empty unless a
            // known bot was named.
            net->died.emit(from, ev.by, ev.why, nick);
            break;
        }
    }
}

}  // namespace game
