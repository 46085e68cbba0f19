// The world half of the relay: every networked body of a room with its owner, seats, carrier,
// holder and hit points. Members only ask; the hub checks each request against the asker's
// slot, what it owns and its room, applies it and tells every member.
#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "relay/hub.h"
#include "relay/hub_state.h"

namespace relay {

using json = nlohmann::json;

namespace {

bool int_of(const json& j, const char* key, int64_t& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

// A short name made of letters, digits and _ : . - only (sub-kinds, seat ids, event kinds).
bool plain_name(const json& j, const char* key, size_t max, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    const std::string& s = it->get_ref<const std::string&>();
    if (s.empty() || s.size() > max) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == ':' || c == '.' || c == '-')) return false;
    out = s;
    return true;
}

// The damage kinds the game reports.
bool known_why(const std::string& w) {
    static const std::set<std::string> kinds = {"shot", "bullet", "blast", "impact", "fall", "nuke", "other",
                                                "fire", "rocket", "missile", "shell"};
    return kinds.count(w) > 0;
}

// Events that change what a later entrant must see; the rest is only relayed.
bool lasting(const std::string& k) { return k == "gear" || k == "struct" || k == "tree" || k == "tree_gone" || k == "bcfg"; }

bool seatable(int kind) { return kind != netp::K_PLAYER && kind != netp::K_ITEM && kind != netp::K_BOT; }

bool person(int kind) { return kind == netp::K_PLAYER || kind == netp::K_BOT; }

// The one seat whose sitter simulates a body of this kind.
const char* drive_seat(int kind) {
    if (kind == netp::K_JEEP) return "driver";
    if (kind == netp::K_PLANE || kind == netp::K_HELI_T || kind == netp::K_HELI_A || kind == netp::K_HELI_C) return "pilot";
    return "";
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

float f32_at(const uint8_t* p) { return std::bit_cast<float>(netp::get_u32(p)); }

double dist(const float a[3], const float b[3]) {
    double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A finite point [x, y, z] under key, or false.
bool point_of(const json& j, const char* key, float out[3]) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        const json& v = (*it)[size_t(i)];
        if (!v.is_number()) return false;
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
        out[i] = float(d);
    }
    return true;
}

bool number_of(const json& j, const char* key, double& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return false;
    out = it->get<double>();
    return std::isfinite(out);
}

// How far a damage kind reaches from the sender's bodies: a bullet's flight, a rocket's or a
// missile's, and what only touches (a crash, a fire).
double reach_of(const std::string& why) {
    if (why == "shot" || why == "bullet") return 1600.0;
    if (why == "impact" || why == "fall" || why == "fire") return 60.0;
    return 3500.0;
}

// The fastest a body of this kind goes, m/s, with some margin (a seated person goes as fast as
// his vehicle).
double top_speed(int kind) {
    switch (kind) {
        case netp::K_JEEP: return 70.0;
        case netp::K_PLANE: return 200.0;
        case netp::K_HELI_T: case netp::K_HELI_A: case netp::K_HELI_C: return 120.0;
        case netp::K_ITEM: return 200.0;
        default: return 70.0;
    }
}

// An effect's starting point, by kind.
const char* start_key(const std::string& k) {
    if (k == "shot" || k == "rocket" || k == "tshell" || k == "tgun") return "f";
    if (k == "gun" || k == "gren" || k == "gmsl" || k == "flare") return "o";
    if (k == "smoke") return "p";
    return nullptr;
}

bool blast_fx(const std::string& k) { return k == "gren" || k == "rocket" || k == "gmsl" || k == "tshell"; }

constexpr double DAMAGE_RATE = 3000.0, DAMAGE_CAP = 6000.0;      // points a second
constexpr double FX_RATE = 20.0, FX_CAP = 40.0;                  // batches a second
constexpr double FX_BYTE_RATE = 40000.0, FX_BYTE_CAP = 80000.0;
constexpr double EV_RATE = 50.0, EV_CAP = 100.0;                 // events a second
constexpr double EV_BYTE_RATE = 32000.0, EV_BYTE_CAP = 64000.0;
constexpr double FX_NEAR = 250.0;     // an effect starts this near one of the sender's bodies
constexpr double DOOR_NEAR = 20.0;    // a door is worked from beside the vehicle
constexpr double SHOOTER_NEAR = 30.0; // a shot person's "from" point lies this near the shooter
constexpr uint32_t KILL_MS = 15000;   // a death credits one who hurt the victim this recently
constexpr uint32_t RESPAWN_MS = 5000; // a person may land anywhere this long after being dead
constexpr uint32_t STUCK_MS = 3000;   // states refused this long: the body is taken where it says
// A guest keeps at most this share of the room's kept events.
constexpr size_t KEPT_SHARE = 8;

}  // namespace

bool Budget::spend(double amount, double rate, double cap, uint32_t now) {
    if (left < 0.0) {
        left = cap;
        at = now;
    }
    int64_t dt = netp::wrap_diff(now, at);
    if (dt > 0) left = std::min(cap, left + rate * double(dt) / 1000.0);
    at = now;
    if (amount > left) return false;
    left -= amount;
    return true;
}


json Hub::entity_json(const Room& r, const Entity& e) const {
    json seats = json::object();
    for (auto& [id, who] : e.seats) seats[id] = who;
    json j = {{"t", "ent"}, {"eid", e.eid}, {"kind", e.kind}, {"sub", e.sub}, {"owner", e.owner},
              {"spawn", e.spawn}, {"spot", e.spot}, {"parent", e.parent}, {"holder", e.holder}, {"seats", seats}};
    netp::Bytes state = r.feed->state_of(e.eid);
    if (!state.empty()) j["state"] = netp::base64_encode(state);
    if (e.has_hp) {
        j["hp"] = e.hp;
        j["dead"] = e.dead;
    }
    return j;
}

int Hub::new_eid(Room& r) {
    int eid = r.next_eid;
    while (r.entities.count(eid)) eid = eid >= 65535 ? 1 : eid + 1;
    r.next_eid = eid >= 65535 ? 1 : eid + 1;
    return eid;
}

bool Hub::world_message(Conn& c, const std::string& type, const json& j) {
    Member& m = *c.member;
    if (type == "ent_new") do_ent_new(m, j);
    else if (type == "ent_del") do_ent_del(m, j);
    else if (type == "seat") do_seat(m, j);
    else if (type == "attach") do_attach(m, j);
    else if (type == "hit") do_hit(m, j);
    else if (type == "ev") do_event(m, j);
    else if (type == "fx") do_fx(m, j);
    else return false;
    return true;
}

void Hub::set_owner(Room& r, Entity& e, int slot) {
    if (e.owner == slot) return;
    e.owner = slot;
    r.feed->set_owner(e.eid, slot);
    send_to_room(r, {{"t", "owner"}, {"eid", e.eid}, {"slot", slot}});
}

void Hub::set_seat(Room& r, Entity& e, const std::string& seat, int occupant) {
    // Callers pass the seat map's own key: keep a copy before erasing frees it.
    const std::string name = seat;
    auto sitter = [&](int who) -> Entity* {
        int eid = who < 0 ? -who : 0;
        if (who > 0) {
            auto m = r.members.find(who);
            eid = m == r.members.end() ? 0 : m->second->eid;
        }
        auto it = eid ? r.entities.find(eid) : r.entities.end();
        return it == r.entities.end() ? nullptr : &it->second;
    };
    auto held = e.seats.find(name);
    if (held != e.seats.end())
        if (Entity* p = sitter(held->second)) {
            p->seated_in = 0;
            p->jump = true;
        }
    if (occupant) e.seats[name] = occupant;
    else e.seats.erase(name);
    if (occupant)
        if (Entity* p = sitter(occupant)) {
            p->seated_in = e.eid;
            p->jump = true;
        }
    send_to_room(r, {{"t", "seat"}, {"eid", e.eid}, {"seat", name}, {"slot", occupant}});
}

void Hub::do_ent_new(Member& m, const json& j) {
    Room& r = *m.room;
    if (m.slot != r.host_slot) return send_error(*m.conn, "not_host", "Это может только хозяин комнаты");
    int64_t kind = 0, spawn = -1, spot = -1;
    std::string sub;
    if (!int_of(j, "kind", kind) || !(netp::is_vehicle(int(kind)) || kind == netp::K_ITEM || kind == netp::K_BOT) ||
        !plain_name(j, "sub", 32, sub))
        return send_error(*m.conn, "bad_request", "Неверный запрос");
    int_of(j, "spawn", spawn);
    int_of(j, "spot", spot);
    spawn = std::clamp<int64_t>(spawn, -1, 65535);
    spot = std::clamp<int64_t>(spot, -1, 65535);
    // A second registration of a thing that already lives gets the living one back.
    for (auto& [eid, e] : r.entities) {
        bool same = (spawn >= 0 && e.spawn == spawn) || (spot >= 0 && e.spot == spot && !e.dead) ||
                    (kind == netp::K_BOT && e.kind == netp::K_BOT && e.sub == sub);
        if (same && e.kind != netp::K_PLAYER) return send(*m.conn, entity_json(r, e));
    }
    if (r.entities.size() >= MAX_ENTITIES) return send_error(*m.conn, "too_many", "Слишком много объектов");
    Entity e;
    e.eid = new_eid(r);
    e.kind = int(kind);
    e.sub = sub;
    e.owner = m.slot;
    e.spawn = int(spawn);
    e.spot = int(spot);
    auto st = j.find("state");
    netp::Bytes bytes;
    if (!(st != j.end() && st->is_string() && netp::base64_decode(st->get<std::string>(), bytes) &&
          bytes.size() >= netp::MIN_PAYLOAD && bytes.size() <= netp::payload_size(e.kind)))
        bytes.clear();
    auto hp = j.find("hp");
    if (hp != j.end() && hp->is_number()) {
        double v = hp->get<double>();
        if (std::isfinite(v) && v > 0.0) {
            e.has_hp = true;
            e.hp = e.max_hp = std::min(v, MAX_HIT);
        }
    }
    // Its place is known from now; the owner's first state may still put it elsewhere (the
    // host sets the world up after registering it).
    if (bytes.size() >= netp::MIN_PAYLOAD && plausible_state(r, e, bytes, clock())) e.jump = true;
    int eid = e.eid;
    r.feed->add_body(eid, e.kind, e.owner, bytes);
    r.entities[eid] = std::move(e);
    send_to_room(r, entity_json(r, r.entities[eid]));
}

void Hub::remove_entity(Room& r, int eid) {
    auto it = r.entities.find(eid);
    if (it == r.entities.end()) return;
    bool bot = it->second.kind == netp::K_BOT;
    r.entities.erase(it);
    r.feed->remove_body(eid);
    for (auto& [id, e] : r.entities) {
        if (e.parent == eid) {
            e.parent = 0;
            send_to_room(r, {{"t", "attach"}, {"eid", id}, {"parent", 0}});
        }
        if (bot)
            for (auto s = e.seats.begin(); s != e.seats.end();) {
                auto next = std::next(s);
                if (s->second == -eid) set_seat(r, e, s->first, 0);
                s = next;
            }
    }
    send_to_room(r, {{"t", "ent_del"}, {"eid", eid}});
}

void Hub::do_ent_del(Member& m, const json& j) {
    Room& r = *m.room;
    int64_t eid = 0;
    if (!int_of(j, "eid", eid)) return;
    auto it = r.entities.find(int(std::clamp<int64_t>(eid, 0, 65535)));
    // Both the owner and the host may ask; a second ask finds nothing.
    if (it == r.entities.end() || it->second.kind == netp::K_PLAYER) return;
    if (it->second.owner != m.slot && m.slot != r.host_slot) return;
    // A guest deletes nothing another player sits in.
    if (m.slot != r.host_slot)
        for (auto& [seat, who] : it->second.seats)
            if (who != m.slot) return;
    remove_entity(r, it->first);
}

void Hub::do_seat(Member& m, const json& j) {
    Room& r = *m.room;
    int64_t eid = 0;
    std::string seat;
    if (!int_of(j, "eid", eid) || !plain_name(j, "seat", 32, seat)) return;
    auto it = r.entities.find(int(std::clamp<int64_t>(eid, 0, 65535)));
    if (it == r.entities.end() || !seatable(it->second.kind)) return;
    Entity& v = it->second;
    auto on_it = j.find("on");
    bool on = on_it != j.end() && on_it->is_boolean() && on_it->get<bool>();
    // A player seats itself; a bot is seated by the member that simulates it.
    int who = m.slot;
    int64_t bot = 0;
    if (int_of(j, "bot", bot)) {
        auto b = r.entities.find(int(std::clamp<int64_t>(bot, 0, 65535)));
        if (b == r.entities.end() || b->second.kind != netp::K_BOT || b->second.owner != m.slot) return;
        who = -b->first;
    }
    auto held = v.seats.find(seat);
    if (!on) {
        if (held != v.seats.end() && held->second == who) set_seat(r, v, seat, 0);
        return;
    }
    if (held != v.seats.end()) {
        if (held->second != who) send_error(*m.conn, "seat_taken", "Место занято");
        return;
    }
    if (v.dead) return;
    if (v.seats.size() >= MAX_SEATS) return;
    // One seat each: the old one is freed first.
    for (auto& [id, e] : r.entities)
        for (auto s = e.seats.begin(); s != e.seats.end();) {
            auto next = std::next(s);
            if (s->second == who) set_seat(r, e, s->first, 0);
            s = next;
        }
    set_seat(r, v, seat, who);
    // Whoever drives simulates the vehicle: a frozen copy cannot be steered. Only the drive
    // seat of its kind passes it on, and only while free (checked above); a bot's vehicle is
    // simulated by the bot's member, the host.
    if (seat == drive_seat(v.kind)) set_owner(r, v, who > 0 ? who : r.entities[-who].owner);
}

void Hub::do_attach(Member& m, const json& j) {
    Room& r = *m.room;
    int64_t eid = 0;
    if (!int_of(j, "eid", eid)) return;
    auto it = r.entities.find(int(std::clamp<int64_t>(eid, 0, 65535)));
    if (it == r.entities.end() || it->second.kind == netp::K_PLAYER) return;
    Entity& e = it->second;
    auto holder = j.find("holder");
    if (holder != j.end() && holder->is_boolean()) {
        if (e.kind != netp::K_ITEM) return;
        if (holder->get<bool>()) {
            if (e.holder && e.holder != m.slot) return send_error(*m.conn, "item_taken", "Предмет уже взят");
            e.holder = m.slot;
            // The holder moves the item itself.
            set_owner(r, e, m.slot);
        } else {
            if (e.holder != m.slot) return;
            e.holder = 0;
        }
        send_to_room(r, {{"t", "attach"}, {"eid", e.eid}, {"holder", e.holder}});
        return;
    }
    int64_t parent = 0;
    if (!int_of(j, "parent", parent)) return;
    parent = std::clamp<int64_t>(parent, 0, 65535);
    auto p = parent ? r.entities.find(int(parent)) : r.entities.end();
    if (parent && (p == r.entities.end() || p->second.kind == netp::K_PLAYER || parent == e.eid)) return;
    // No carrier may end up carried by what it carries.
    for (int up = int(parent), n = 0; up && n < 64; ++n) {
        if (up == e.eid) return;
        auto u = r.entities.find(up);
        up = u == r.entities.end() ? 0 : u->second.parent;
    }
    auto old = e.parent ? r.entities.find(e.parent) : r.entities.end();
    bool body_owner = e.owner == m.slot;
    bool carrier_owner = (parent && p->second.owner == m.slot) || (!parent && old != r.entities.end() && old->second.owner == m.slot);
    if (!body_owner && !carrier_owner) return;
    // A carrier takes over only a body no one else is in or holds, and never a soldier.
    if (!body_owner && parent) {
        if (e.kind == netp::K_BOT || (e.holder && e.holder != m.slot)) return;
        for (auto& [seat, who] : e.seats)
            if (who != m.slot) return;
    }
    e.parent = int(parent);
    // A carrier that takes a body moves it: the body follows its carrier's owner.
    if (!body_owner && parent) set_owner(r, e, m.slot);
    send_to_room(r, {{"t", "attach"}, {"eid", e.eid}, {"parent", e.parent}});
}

void Hub::do_hit(Member& m, const json& j) {
    Room& r = *m.room;
    int64_t eid = 0;
    std::string why = "shot";
    if (!int_of(j, "eid", eid)) return;
    auto it = r.entities.find(int(std::clamp<int64_t>(eid, 0, 65535)));
    if (it == r.entities.end() || !it->second.has_hp || it->second.dead) return;
    auto d = j.find("dmg");
    if (d == j.end() || !d->is_number()) return;
    double dmg = d->get<double>();
    if (!std::isfinite(dmg) || dmg <= 0.0 || dmg > MAX_HIT) return;
    if (j.contains("why") && (!plain_name(j, "why", 16, why) || !known_why(why))) return;
    Entity& e = it->second;
    if (e.owner == m.slot) {
        // The simulator's own crash, fire or fall: at most what wrecks the body.
        if (e.max_hp > 0.0) dmg = std::min(dmg, 2.0 * e.max_hp);
    } else {
        if (dmg > MAX_WEAPON_HIT || !damage_allowed(r, m, dmg, e.has_at ? e.at : nullptr, reach_of(why))) return;
        for (auto& [seat, who] : e.seats)
            if (who > 0 && r.members.count(who)) r.members[who]->hurt_by[m.slot] = clock();
    }
    e.hp = std::max(0.0, e.hp - dmg);
    e.dead = e.hp <= 0.0;
    send_to_room(r, {{"t", "hp"}, {"eid", e.eid}, {"hp", e.hp}, {"dead", e.dead}, {"by", m.slot}, {"why", why}});
}

void Hub::do_event(Member& m, const json& j) {
    Room& r = *m.room;
    std::string k;
    if (!plain_name(j, "k", 16, k)) return;
    uint32_t now = clock();
    if (!m.ev_msgs.spend(1.0, EV_RATE, EV_CAP, now)) return;
    // Whatever the sender wrote, "from" is who sent it.
    json ev = j;
    ev["from"] = m.slot;
    if (!event_allowed(m, k, ev)) return;
    std::string text = dump(ev);
    if (text.size() > MAX_EVENT_TEXT || !m.ev_bytes.spend(double(text.size()), EV_BYTE_RATE, EV_BYTE_CAP, now)) return;
    if (k == "gear" && !gear_event(m, j)) return;
    for (auto& [slot, other] : r.members)
        if (other.get() != &m) _out.send_text(other->conn->id, text);
    if (!lasting(k)) return;
    if (k == "bcfg") {
        // Only the last orders of each side matter.
        auto side = ev.find("s");
        if (side == ev.end() || !side->is_number_integer()) return;
        std::erase_if(r.events, [&](const json& old) {
            bool same = old["k"] == "bcfg" && old["s"] == *side;
            if (same) {
                size_t n = dump(old).size();
                r.event_bytes -= std::min(r.event_bytes, n);
                auto& share = r.kept_by[old.value("from", 0)];
                share.first -= std::min<size_t>(share.first, 1);
                share.second -= std::min(share.second, n);
            }
            return same;
        });
    }
    if (r.events.size() >= MAX_EVENTS || r.event_bytes + text.size() > MAX_EVENT_BYTES) return;
    // A guest's share of what is kept is bounded, so the host's changes still find room.
    auto& share = r.kept_by[m.slot];
    if (m.slot != r.host_slot &&
        (share.first >= MAX_EVENTS / KEPT_SHARE || share.second + text.size() > MAX_EVENT_BYTES / KEPT_SHARE))
        return;
    ++share.first;
    share.second += text.size();
    r.event_bytes += text.size();
    r.events.push_back(std::move(ev));
}

bool Hub::gear_event(Member& m, const json& j) {
    Room& r = *m.room;
    auto op = j.find("op");
    int64_t gid = 0;
    if (op == j.end() || !op->is_string() || !int_of(j, "i", gid)) return false;
    const std::string& o = op->get_ref<const std::string&>();
    if (o == "take") {
        // One item, one taker: the later take is told so, and goes to no one else.
        if (r.gear_taken.count(gid)) {
            send(*m.conn, {{"t", "ev"}, {"k", "gear"}, {"op", "refused"}, {"i", gid}, {"from", 0}});
            return false;
        }
        if (gid != 0 && r.gear_taken.size() < MAX_EVENTS) r.gear_taken[gid] = m.slot;
        return true;
    }
    if (o == "back") {
        // Only the host brings gear back.
        if (m.slot != r.host_slot) return false;
        r.gear_taken.erase(gid);
        return true;
    }
    // An item someone else holds is his to drop or use up (or the host's).
    auto taken = r.gear_taken.find(gid);
    if (taken != r.gear_taken.end() && taken->second != m.slot && m.slot != r.host_slot) return false;
    if (o == "drop") r.gear_taken.erase(gid);
    return o == "drop" || o == "left";
}

void Hub::do_fx(Member& m, const json& j) {
    Room& r = *m.room;
    auto list = j.find("list");
    if (list == j.end() || !list->is_array() || list->empty()) return;
    uint32_t now = clock();
    if (!m.fx_msgs.spend(1.0, FX_RATE, FX_CAP, now)) return;
    json out = {{"t", "fx"}, {"from", m.slot}, {"list", json::array()}};
    auto& dst = out["list"];
    size_t bytes = 64;
    for (const auto& fx : *list) {
        if (dst.size() >= MAX_FX) break;
        if (!fx.is_object() || !fx_allowed(r, m, fx)) continue;
        size_t n = dump(fx).size() + 1;
        if (bytes + n > MAX_FX_TEXT) break;
        bytes += n;
        dst.push_back(fx);
    }
    if (dst.empty()) return;
    std::string text = dump(out);
    if (!m.fx_bytes.spend(double(text.size()), FX_BYTE_RATE, FX_BYTE_CAP, now)) return;
    for (auto& [slot, other] : r.members)
        if (other.get() != &m) _out.send_passing(other->conn->id, text);
}

// The sender's own bodies: what he owns and the vehicle he sits in.
bool Hub::own_body(const Room& r, const Member& m, int eid) const {
    auto it = r.entities.find(eid);
    if (it == r.entities.end()) return false;
    if (it->second.owner == m.slot) return true;
    for (auto& [seat, who] : it->second.seats)
        if (who == m.slot) return true;
    return false;
}

// The distance from p to the nearest of the sender's bodies whose place is known; -1 when none.
const float* Hub::place_of(const Room& r, const Entity& e) {
    // A rider at rest sends his state seldom, while his carrier goes on: he is where it is now.
    if (e.riding) {
        auto c = r.entities.find(e.riding);
        if (c != r.entities.end() && c->second.has_at) return c->second.at;
    }
    return e.has_at ? e.at : nullptr;
}

double Hub::reach_from(const Room& r, const Member& m, const float p[3]) const {
    double best = -1.0;
    for (auto& [id, e] : r.entities) {
        if (!e.has_at || e.kind == netp::K_ITEM) continue;
        bool mine = e.owner == m.slot;
        for (auto s = e.seats.begin(); !mine && s != e.seats.end(); ++s) mine = s->second == m.slot;
        if (!mine) continue;
        double d = dist(e.at, p);
        if (best < 0.0 || d < best) best = d;
    }
    return best;
}

// Damage to what is not the sender's: from within reach of one of his bodies (when the relay
// knows where the target is) and within his allowance.
bool Hub::damage_allowed(Room& r, Member& m, double amount, const float* target, double reach) {
    if (target) {
        double d = reach_from(r, m, target);
        if (d < 0.0 || d > reach) return false;
    }
    return m.damage.spend(amount, DAMAGE_RATE, DAMAGE_CAP, clock());
}

// A state may move its body no faster than its kind goes, from where it was a second ago; a
// seat change or a respawn may put it anywhere. A rider's or a stowed body's place is its
// carrier's. True: the state goes on (and the body's place is kept).
bool Hub::plausible_state(Room& r, Entity& e, netp::ByteView p, uint32_t now) {
    if (p.size() < netp::MIN_PAYLOAD) return false;
    float at[3] = {f32_at(p.data()), f32_at(p.data() + 4), f32_at(p.data() + 8)};
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(at[2])) return false;
    int ref = 0;
    if (person(e.kind) && p.size() >= netp::PERSON_BYTES) ref = netp::get_u16(p.data() + 26);
    else if (netp::is_vehicle(e.kind) && p.size() >= netp::VEHICLE_BYTES) ref = netp::get_u16(p.data() + 48);
    if (ref) {
        auto c = r.entities.find(ref);
        if (c == r.entities.end() || !netp::is_vehicle(c->second.kind) || ref == e.eid) return false;
        if (!c->second.has_at) return true;  // nowhere known yet: taken, and the place kept
        std::copy(c->second.at, c->second.at + 3, at);
    }
    if (person(e.kind) && p.size() >= netp::PERSON_BYTES && (p[23] & netp::PF_DEAD)) e.dead_at = now | 1;
    bool free_jump = !e.has_at || e.jump || (e.dead_at && netp::wrap_diff(now, e.dead_at) < int64_t(RESPAWN_MS));
    if (!free_jump) {
        double dt = std::max<int64_t>(0, netp::wrap_diff(now, e.base_time)) / 1000.0;
        double speed = top_speed(e.seated_in ? r.entities[e.seated_in].kind : e.kind);
        if (e.seated_in && !r.entities.count(e.seated_in)) speed = top_speed(e.kind);
        if (dist(at, e.base) > speed * (dt + 0.3) + 10.0) {
            // A body that stays refused a while is taken where it says (an honest jump the
            // relay did not foresee), so it is never frozen for good.
            if (!e.refused_since) e.refused_since = now | 1;
            if (netp::wrap_diff(now, e.refused_since) < int64_t(STUCK_MS)) return false;
            free_jump = true;
        }
    }
    e.refused_since = 0;
    e.riding = ref;
    std::copy(at, at + 3, e.at);
    if (free_jump || netp::wrap_diff(now, e.base_time) >= 1000) {
        std::copy(at, at + 3, e.base);
        e.base_time = now;
    }
    e.has_at = true;
    e.jump = false;
    return true;
}

// What each kind of event may do, by who sent it: damage and deaths that could have happened,
// doors worked from aboard or beside.
bool Hub::event_allowed(Member& m, const std::string& k, json& ev) {
    Room& r = *m.room;
    uint32_t now = clock();
    auto avatar = [&](int slot) -> Entity* {
        auto mm = r.members.find(slot);
        if (mm == r.members.end()) return nullptr;
        auto e = r.entities.find(mm->second->eid);
        return e == r.entities.end() ? nullptr : &e->second;
    };
    if (k == "pdmg" || k == "bdmg") {
        double a = 0.0;
        if (!number_of(ev, "a", a) || a <= 0.0 || a > MAX_PERSON_HIT) return false;
        Entity* victim = nullptr;
        int64_t id = 0;
        if (k == "pdmg") {
            if (!int_of(ev, "i", id) || id == m.slot || !r.members.count(int(std::clamp<int64_t>(id, 0, MAX_PLAYERS)))) return false;
            victim = avatar(int(id));
        } else {
            if (!int_of(ev, "e", id)) return false;
            auto b = r.entities.find(int(std::clamp<int64_t>(id, 0, 65535)));
            if (b == r.entities.end() || b->second.kind != netp::K_BOT) return false;
            victim = &b->second;
        }
        // The shot came from beside one of the sender's bodies.
        float from[3];
        if (point_of(ev, "p", from)) {
            double d = reach_from(r, m, from);
            if (d < 0.0 || d > SHOOTER_NEAR) return false;
        }
        if (!damage_allowed(r, m, a, victim && victim->has_at ? victim->at : nullptr, reach_of("bullet"))) return false;
        if (k == "pdmg") r.members[int(id)]->hurt_by[m.slot] = now;
        return true;
    }
    if (k == "struct") {
        double a = 0.0;
        float at[3];
        if (ev.contains("a") && (!number_of(ev, "a", a) || a < 0.0 || a > MAX_WEAPON_HIT)) return false;
        bool placed = point_of(ev, "p", at);
        if (ev.contains("p") && !placed) return false;
        if (placed || a > 0.0) return damage_allowed(r, m, std::max(a, 1.0), placed ? at : nullptr, reach_of("blast"));
        return true;
    }
    if (k == "died") {
        // A death is the sender's own; the killer it names must have hurt him shortly before.
        int64_t by = 0;
        int_of(ev, "by", by);
        if (by > 0 && by != m.slot) {
            auto hurt = m.hurt_by.find(int(std::clamp<int64_t>(by, 0, MAX_PLAYERS)));
            auto killer = r.members.find(int(std::clamp<int64_t>(by, 0, MAX_PLAYERS)));
            bool hurt_lately = hurt != m.hurt_by.end() && netp::wrap_diff(now, hurt->second) < int64_t(KILL_MS);
            bool blasted = killer != r.members.end() && killer->second->blast_at &&
                           netp::wrap_diff(now, killer->second->blast_at) < int64_t(KILL_MS);
            if (!hurt_lately && !blasted) {
                ev["by"] = 0;
                ev.erase("b");
            }
        }
        m.hurt_by.clear();
        if (Entity* me = avatar(m.slot)) me->dead_at = now | 1;
        return true;
    }
    if (k == "vdoor") {
        int64_t eid = 0;
        if (!int_of(ev, "e", eid)) return false;
        auto v = r.entities.find(int(std::clamp<int64_t>(eid, 0, 65535)));
        if (v == r.entities.end() || !netp::is_vehicle(v->second.kind)) return false;
        for (auto& [seat, who] : v->second.seats)
            if (who == m.slot) return true;
        Entity* me = avatar(m.slot);
        const float* from = me ? place_of(r, *me) : nullptr;
        return from && v->second.has_at && dist(from, v->second.at) <= DOOR_NEAR;
    }
    return true;
}

// An effect starts at one of the sender's bodies, and names no one else's as its shooter.
bool Hub::fx_allowed(Room& r, Member& m, const json& fx) {
    std::string k;
    if (!plain_name(fx, "k", 16, k)) return false;
    auto sh = fx.find("sh");
    if (sh != fx.end() && (!sh->is_number_integer() || !own_body(r, m, int(std::clamp<int64_t>(sh->get<int64_t>(), 0, 65535)))))
        return false;
    // A gun's trigger only from the one in its seat.
    if (k == "hgun") {
        auto e = fx.find("e");
        auto seat = fx.find("s");
        if (e == fx.end() || !e->is_number_integer() || seat == fx.end() || !seat->is_string()) return false;
        auto it = r.entities.find(int(std::clamp<int64_t>(e->get<int64_t>(), 0, 65535)));
        if (it == r.entities.end()) return false;
        auto who = it->second.seats.find(seat->get<std::string>());
        if (who == it->second.seats.end() || who->second != m.slot) return false;
    }
    const char* key = start_key(k);
    float at[3];
    if (key && fx.contains(key)) {
        if (!point_of(fx, key, at)) return false;
        double d = reach_from(r, m, at);
        if (d < 0.0 || d > FX_NEAR) return false;
    }
    // The heavy missile's lock and launch speak for a missile truck: only its owner sends them.
    if (k == "msl" || k == "msl_lock") {
        auto e = fx.find("e");
        if (e == fx.end() || !e->is_number_integer()) return false;
        auto it = r.entities.find(int(std::clamp<int64_t>(e->get<int64_t>(), 0, 65535)));
        if (it == r.entities.end() || it->second.owner != m.slot || it->second.sub != "missile_truck") return false;
    }
    if (blast_fx(k)) m.blast_at = clock() | 1;
    return true;
}

void Hub::release_member(Room& r, int slot) {
    // The new host first (the lowest slot left), so that the bodies go to a member who stays.
    if (r.host_slot == slot) r.host_slot = r.members.empty() ? 0 : r.members.begin()->first;
    for (auto& [id, e] : r.entities) {
        for (auto s = e.seats.begin(); s != e.seats.end();) {
            auto next = std::next(s);
            if (s->second == slot) set_seat(r, e, s->first, 0);
            s = next;
        }
        if (e.holder == slot) {
            e.holder = 0;
            send_to_room(r, {{"t", "attach"}, {"eid", id}, {"holder", 0}});
        }
    }
    if (r.host_slot)
        for (auto& [id, e] : r.entities)
            if (e.owner == slot && e.kind != netp::K_PLAYER) set_owner(r, e, r.host_slot);
    send_room(r);
}

}  // namespace relay
