// The game's decoders of what another peer sends: a message parsed as the client parses one,
// then (with the records of a batch or a world entry) fed to every record's decoder. What a
// decoder lets through must hold to its checks.
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/big_missile.h"
#include "game/combat/bullets.h"
#include "game/combat/missile_launcher.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/items/gear.h"
#include "game/items/world_gear.h"
#include "game/net/bot_records.h"
#include "game/net/peer_records.h"
#include "game/player/person_event.h"
#include "game/world/tree_break.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The tolerance allows for float rounding after normalising. A zero vector fails, since its length
// is off by 1.
bool unit(const eng::Vec3& v) { return game::finite(v) && std::fabs(glm::length(v) - 1.0f) < 1e-3f; }

// Two catalogue ids, so the paths that take a gear id run too.
void load_catalogue() {
    // The static initialiser loads the catalogue on the first call only; later inputs reuse it.
    static const bool loaded = game::Gear::load_text(
        R"({"items": {"grenade_frag": {"kind": "grenade"}, "ak74": {"kind": "rifle"}}, "caches": {}})");
    (void)loaded;
}

// Offers one value to every decoder, whatever record it was meant to be. A decoder that refuses it
// returns empty and its checks are skipped, so the checks state what an accepted record guarantees
// to the code that uses it.
void decode_all(const eng::Variant& v) {
    load_catalogue();
    if (auto e = game::PersonEvent::decode(v)) {
        check(std::isfinite(e->amount) && e->amount >= 0.0f && e->amount <= game::PersonEvent::MAX_HIT);
        check(game::finite(e->at) && e->from >= 0 && e->slot >= 0 && e->by >= 0);
        check(e->why.size() <= game::PersonEvent::WHY_MAX);
        // Revive and Died may carry an amount of 0; for any other kind a zero amount must have
        // been refused.
        if (e->kind != game::PersonEvent::Kind::Revive && e->kind != game::PersonEvent::Kind::Died)
            check(e->amount > 0.0f);
    }
    if (auto e = game::TreeEvent::decode(v)) {
        check(!e->key.model.empty() && e->key.model.size() <= game::TreeEvent::MODEL_MAX);
        check(std::isfinite(e->key.x) && std::isfinite(e->key.z) && std::isfinite(e->key.rot) &&
              std::isfinite(e->key.scale) && game::finite(e->dir));
    }
    if (auto e = game::DoorEvent::decode(v))
        check(e->eid > 0 && !e->door.empty() && e->door.size() <= game::DoorEvent::DOOR_MAX);
    // Only states 1 and 2 are accepted, so a record with state 0 has to be refused.
    if (auto e = game::LockRecord::decode(v)) check(e->eid >= 0 && e->state >= 1 && e->state <= 2);
    // A hook cannot be both on and inside.
    if (auto e = game::HookRecord::decode(v)) check(e->eid >= 1 && e->slot >= 1 && !(e->on && e->inside));
    if (auto e = game::BurnsRecord::decode(v)) {
        check(e->to > 0 && e->list.size() <= game::BurnsRecord::MAX);
        // Ages run from 0 up to but not including 180, and a radius of 0 is refused while 150 is
        // still allowed.
        for (const auto& c : e->list) check(game::finite(c.p) && c.r > 0.0f && c.r <= 150.0f && c.age >= 0.0 && c.age < 180.0);
    }
    if (auto e = game::TankGunRecord::decode(v))
        check(e->eid > 0 && game::finite(e->from) && std::fabs(glm::length(e->dir) - 1.0f) < 1e-3f);
    if (auto e = game::GunTriggerRecord::decode(v))
        check(e->eid > 0 && !e->seat.empty() && e->seat.size() <= game::GunTriggerRecord::SEAT_MAX && game::finite(e->aim));
    if (auto e = game::HpRecord::decode(v)) {
        // The hit points are optional: a record without them is valid, but a value that is present
        // must be finite.
        check(!e->hp || std::isfinite(*e->hp));
        check(e->by >= 0 && e->why.size() <= game::HpRecord::WHY_MAX);
    }
    if (auto e = game::StructEvent::decode(v)) check(std::isfinite(e->a) && game::finite(e->p) && game::finite(e->d));
    // The sender's number comes from the caller, and the decoded event must carry that number
    // whatever the message itself claims.
    for (int from : {0, 2})
        if (auto e = game::GearEvent::decode(v, from)) check(game::finite(e->p) && e->from == from);
    // The side is likewise given by the caller, so each message is decoded once for each side.
    for (int side : {0, 1})
        if (auto e = game::BotRecords::orders(v, side)) {
            // What is kept is within bounds: checked again, it comes out the same.
            check(e->side == side && e->config.get("bots").is_dict());
            check(e->config.get("bots").size() <= size_t(game::BotRecords::NUMBER_MAX));
            for (const auto& [key, entry] : e->config.get("bots").as_dict()) {
                // An entry that was already brought within bounds must pass a second time
                // unchanged. If it differed, the first pass would have let something out of bounds
                // through.
                auto again = game::BotRecords::entry(entry);
                check(again && *again == entry && !key.empty() && key.size() <= 3);
            }
        }
    if (auto e = game::BotRecords::kill(v)) check(e->eid > 0 && e->eid <= 65535 && e->by >= -1);
    if (auto e = game::ShotRecord::decode(v))
        check(game::Weapons::in_map(e->from) && game::finite(e->end) && unit(e->normal));
    // Tag and gear id go together: a negative tag means no gear id, and a tag of 0 or more
    // requires one.
    if (auto e = game::GunRecord::decode(v))
        check(game::Weapons::in_map(e->origin) && game::finite(e->vel) && (e->tag < 0) == e->gear.empty());
    // The kind is passed apart from the body, so the same body is tried as each of the six kinds.
    for (const char* kind : {"gren", "rocket", "gmsl", "tshell", "flare", "smoke"})
        if (auto e = game::ProjectileRecord::decode(kind, v)) {
            check(game::Weapons::in_map(e->from) && game::finite(e->dir) && game::finite(e->vel));
            // A grenade's direction need only be finite; the other kinds need unit length.
            if (e->kind != "gren") check(unit(e->dir));
            check(game::finite(e->local_from) && game::finite(e->local_dir));
        }
    // The velocity is limited by its length, not by each axis, so a diagonal shot gets no extra
    // speed.
    if (auto e = game::ArtRecord::decode(v))
        check(game::Weapons::in_map(e->from) && game::finite(e->vel) && glm::length(e->vel) <= game::ArtRecord::SPEED_MAX &&
              e->eid >= 0);
    if (auto e = game::ArtOrderRecord::decode(v)) {
        check(game::Weapons::in_map(e->target) && !e->eids.empty() && e->eids.size() <= game::ArtOrderRecord::IDS_MAX);
        // Each field has its own bound, since a sender could name any integer here.
        check(e->salvo >= 0 && e->salvo <= 3 && e->side >= 0 && e->spread >= 0 && e->spread <= game::ArtOrderRecord::SPREAD_MAX);
        for (int id : e->eids) check(id >= 1 && id <= 65535);
    }
    if (auto e = game::MslRecord::decode(v))
        check(game::Weapons::in_map(e->from) && game::Weapons::in_map(e->target) && e->eid >= 1 && e->eid <= 65535 &&
              e->side >= -1 && e->side <= 15);
    // A record that switches the lock off needs no target, so the position is checked only while
    // the lock is on.
    if (auto e = game::MslLockRecord::decode(v))
        check(e->eid >= 1 && e->eid <= 65535 && (e->off || game::Weapons::in_map(e->target)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Turns console logging off once per process; the comma makes the initialiser yield true.
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    auto j = eng::JsonIO::parse(std::string(reinterpret_cast<const char*>(data), size));
    // Text that is not JSON never reaches the decoders, so there is nothing to check.
    if (!j) return 0;
    eng::Variant m = eng::JsonIO::to_variant(*j);
    // The message is first tried as a record itself, then each element of its lists is tried the
    // same way. Nested lists inside those records are not followed.
    decode_all(m);
    // A batch of effects and a world entry carry their records in lists.
    for (const char* list : {"list", "events", "entities"})
        if (m.get(list).is_array())
            for (const eng::Variant& rec : m.get(list).as_array()) decode_all(rec);
    return 0;
}
