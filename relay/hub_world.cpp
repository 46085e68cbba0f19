// The world half of the relay: every networked body of a room with its owner, seats, carrier,
// holder and hit points. Members only ask; the hub checks each request against the asker's
// slot, what it owns and its room, applies it and tells every member.
#include <algorithm>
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

bool drive_seat(const std::string& seat) { return seat == "driver" || seat == "pilot"; }

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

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
    if (occupant) e.seats[name] = occupant;
    else e.seats.erase(name);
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
            e.hp = std::min(v, MAX_HIT);
        }
    }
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
    // Whoever drives simulates the vehicle: a frozen copy cannot be steered.
    if (drive_seat(seat)) set_owner(r, v, who > 0 ? who : r.entities[-who].owner);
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
    e.hp = std::max(0.0, e.hp - dmg);
    e.dead = e.hp <= 0.0;
    send_to_room(r, {{"t", "hp"}, {"eid", e.eid}, {"hp", e.hp}, {"dead", e.dead}, {"by", m.slot}, {"why", why}});
}

void Hub::do_event(Member& m, const json& j) {
    Room& r = *m.room;
    std::string k;
    if (!plain_name(j, "k", 16, k)) return;
    if (k == "gear" && !gear_event(m, j)) return;
    // Whatever the sender wrote, "from" is who sent it.
    json ev = j;
    ev["from"] = m.slot;
    std::string text = dump(ev);
    for (auto& [slot, other] : r.members)
        if (other.get() != &m) _out.send_text(other->conn->id, text);
    if (!lasting(k)) return;
    if (k == "bcfg") {
        // Only the last orders of each side matter.
        auto side = ev.find("s");
        if (side == ev.end() || !side->is_number_integer()) return;
        std::erase_if(r.events, [&](const json& old) {
            bool same = old["k"] == "bcfg" && old["s"] == *side;
            if (same) r.event_bytes -= std::min(r.event_bytes, dump(old).size());
            return same;
        });
    }
    if (r.events.size() >= MAX_EVENTS || r.event_bytes + text.size() > MAX_EVENT_BYTES) return;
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
        if (gid != 0 && r.gear_taken.size() < MAX_EVENTS) r.gear_taken.insert(gid);
        return true;
    }
    if (o == "back") {
        // Only the host brings gear back.
        if (m.slot != r.host_slot) return false;
        r.gear_taken.erase(gid);
        return true;
    }
    if (o == "drop") r.gear_taken.erase(gid);
    return o == "drop" || o == "left";
}

void Hub::do_fx(Member& m, const json& j) {
    Room& r = *m.room;
    auto list = j.find("list");
    if (list == j.end() || !list->is_array() || list->empty()) return;
    json out = {{"t", "fx"}, {"from", m.slot}, {"list", json::array()}};
    auto& dst = out["list"];
    for (const auto& fx : *list) {
        if (dst.size() >= MAX_FX) break;
        if (fx.is_object()) dst.push_back(fx);
    }
    if (dst.empty()) return;
    std::string text = dump(out);
    for (auto& [slot, other] : r.members)
        if (other.get() != &m) _out.send_text(other->conn->id, text);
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
