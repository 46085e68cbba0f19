/*
 * Plays one half of a two-client winch test, the flying side or the waiting side, depending on
 * _lifter. The bot calls tick repeatedly with two running times, and one-shot flags move the role
 * from step to step. The lifter asks for the pilot's seat, jumps to the hover, then lowers the
 * hook, while the lifted side places itself and records its height. The check method turns the
 * flags and current positions into a report.
 */
#include "game/app/lift_pair.h"

#include <algorithm>

#include "game/app/net_bot.h"
#include "game/combat/artillery.h"
#include "game/combat/damage.h"
#include "game/core/world.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/winch.h"

namespace game {

// Looked up afresh on each call, so no pointer is kept between ticks; the first cargo helicopter
// in the list wins.
Helicopter* LiftPair::heli() const {
    World* w = _bot.world();
    if (!w) return nullptr;
    for (const auto& ref : w->helis)
        if (auto* h = dynamic_cast<Helicopter*>(ref.get()); h && h->kind == "heli_cargo") return h;
    return nullptr;
}

// Needs the bot to have a world; check tests for one before calling this.
eng::Vec3 LiftPair::ground() const {
    const eng::Vec3 at = lift_at();
    return artillery::ground_at(*_bot.world(), at.x, at.z);
}

void LiftPair::tick(double online, double in_room) {
    World& w = *_bot.world();
    NetWorld* net = _bot.net();
    Player* me = w.player.get();
    if (!me || !net) return;
    Helicopter* h = heli();
    if (!_lifter) {
        // Entering the room stands the player at his spawn: he goes to the point a second later.
        if (!_placed && in_room >= 1.0) {
            _placed = true;
            me->place(ground() + eng::Vec3(0.0f, 0.2f, 0.0f), me->yaw);
            _bot.say("жду под точкой подъёма");
        }
        // Being hooked is remembered after the hook lets go, and the height kept is the greatest
        // seen above the lift point's ground.
        if (me->on_hook()) {
            _hooked = true;
            _max_alt = std::max(_max_alt, double(me->global_position().y - ground().y));
        }
        return;
    }
    if (!h || net->is_puppet(h)) return;
    // He flies it from the pilot's seat: the other peers take a hook only from the one at the
    // controls.
    if (!_bot.seated_in()) {
        if (_asked || !net->eid_of(h) || in_room < 1.0) return;
        SeatPtr s = h->seat("pilot");
        if (!s) return;
        // Set only once the seat is found, so a missing seat is looked for again next tick, while
        // the request itself goes out once.
        _asked = true;
        if (s->enter.valid()) me->place(s->enter->global_position(), me->yaw);
        net->request_seat(h, "pilot", true);
        return;
    }
    if (!_bot.seated_in(h)) return;
    // Both later steps compare the same online time. If the seat comes after HOOK_AT, the hover
    // and the hook happen in the same tick.
    if (!_hover && online > HOVER_AT) {
        _hover = true;
        h->set_global_transform(eng::Transform(ground() + eng::Vec3(0.0f, HOVER, 0.0f)));
        // The jump replaces position and attitude, so old speed and spin are cleared too, or the
        // helicopter would drift off the point.
        h->set_linear_velocity(eng::Vec3(0.0f));
        h->set_angular_velocity(eng::Vec3(0.0f));
        h->engine_on = true;
        h->set_rpm(1.0f);
        h->wake();
        if (Damage* d = Damage::of(h)) d->forget();
        _bot.say("грузовой вертолёт висит над гостем");
    }
    if (!_hover) return;
    // Hands off the stick: the collective at rest holds the height.
    h->collective = h->pitch_in = h->side_in = h->yaw_in = 0.0f;
    if (!_hook && online > HOOK_AT) {
        _hook = true;
        // This call is a toggle, so the _hook flag must keep it to one call; a second would
        // reverse the first.
        h->winch_toggle();
        _bot.say("крюк вниз");
    }
    if (Winch* wn = h->winch.get(); wn && wn->person) _hooked = true;
}

bot::LiftCheck LiftPair::check() const {
    bot::LiftCheck c;
    c.nick = _bot.nick;
    c.role = _bot.role;
    World* w = _bot.world();
    Player* me = w ? w->player.get() : nullptr;
    const Helicopter* h = heli();
    const float floor = w ? ground().y : 0.0f;
    c.hooked = _hooked;
    // The greatest height is reported for the lifted side alone; the lifter sends 0.
    c.max_alt = _lifter ? 0.0 : _max_alt;
    c.inside = h && me && h->cabin_contains(me->global_position() + eng::Vec3(0.0f, 0.5f, 0.0f));
    c.carrier = h && me && me->carrier.get() == h;
    c.alt = me ? double(me->global_position().y - floor) : 0.0;
    // A missing helicopter reads -1, which differs from the 0 of one standing at ground level.
    c.heli_alt = h ? double(h->global_position().y - floor) : -1.0;
    c.players = _bot.players();
    return c;
}

}  // namespace game
