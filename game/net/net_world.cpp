#include "game/net/net_world.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/vehicles/depot.h"
#include "game/core/world.h"
#include "game/items/world_gear.h"
#include "game/net/net_client.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/peer_records.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

using eng::Variant;

int int_of(const Variant& m, const char* key, int def) {
    const Variant& v = m.get(key);
    if (!v.is_number()) return def;
    double d = v.as_float();
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0) return def;
    return int(v.as_int(def));
}

Variant msg(const char* t) {
    Variant m = Variant::dict();
    m.set("t", t);
    return m;
}

eng::Transform xform_of(const netp::State& s) {
    glm::quat q = s.has_key(netp::State::QUAT) ? glm::normalize(s.quat) : glm::quat(1, 0, 0, 0);
    return eng::Transform(glm::mat3_cast(q), s.pos);
}

float yaw_of(const eng::Mat3& b) {
    eng::Vec3 fwd = -b[2];
    return std::atan2(-fwd.x, -fwd.z);
}

// The network's name for a body of the static world ("" when it is none).
std::string sub_of(const eng::Node* n) {
    if (!n) return {};
    if (const std::string* s = n->get_meta<std::string>("net_sub")) return *s;
    if (dynamic_cast<const Jeep*>(n)) return "jeep";
    if (dynamic_cast<const Tank*>(n)) return "tank";
    const std::string& name = n->name();
    if (name.rfind("Item_", 0) == 0) return name.substr(5);
    return {};
}

int kind_of(const eng::Node* n) {
    if (!n) return 0;
    if (n->name().rfind("Item_", 0) == 0) return netp::K_ITEM;
    int k = netp::sub_kind(sub_of(n));
    if (!k && VehicleInterface::of(const_cast<eng::Node*>(n))) k = netp::K_JEEP;
    return k;
}

// A bot soldier's place in the manager's list from its network name "bot:%d" (-1: none).
int bot_index(const std::string& sub) {
    if (sub.size() < 5 || sub.size() > 8 || sub.rfind("bot:", 0) != 0) return -1;
    int n = 0;
    for (size_t i = 4; i < sub.size(); ++i) {
        if (sub[i] < '0' || sub[i] > '9') return -1;
        n = n * 10 + (sub[i] - '0');
    }
    return std::to_string(n) == sub.substr(4) ? n : -1;
}

netp::State codec_of(const BotNetState& b) {
    netp::State s;
    s.pos = b.pos;
    s.vel = b.vel;
    s.yaw = b.yaw;
    s.pitch = b.pitch;
    s.anim = b.anim;
    s.flags = b.flags;
    s.gun = b.gun;
    s.act = b.act;
    s.carrier = b.carrier;
    s.has = netp::State::POS | netp::State::VEL | netp::State::YAW | netp::State::PITCH | netp::State::ANIM |
            netp::State::FLAGS | netp::State::GUN | netp::State::ACT | netp::State::CARRIER;
    return s;
}

BotNetState bot_of(const netp::State& s) {
    BotNetState b;
    b.pos = s.pos;
    b.vel = s.vel;
    b.yaw = s.yaw;
    b.pitch = s.pitch;
    b.anim = s.anim;
    b.flags = s.flags;
    b.gun = s.gun;
    b.act = s.act;
    b.carrier = s.carrier;
    return b;
}

}  // namespace

BotRoster* NetWorld::roster() const {
    World* w = World::of(this);
    return w ? w->bot_roster.get() : nullptr;
}

void NetWorld::bind_bot(EntityRecord& r) {
    BotRoster* bots = roster();
    const int index = bot_index(r.sub);
    if (!bots || index < 0) return;
    eng::Node3D* n = bots->bot_node(index);
    if (r.node.get() != n) {
        // The squads were rebuilt: the record moves to the new soldier of its place.
        if (eng::Node3D* old = r.node.get()) _by_node.erase(old->instance_id());
        r.node.reset();
        if (!n || _by_node.count(n->instance_id())) return;
        r.node = n;
        _by_node[n->instance_id()] = r.eid;
    }
    if (n) bots->bind_bot(index, r.eid, r.owner != my_slot);
}

void NetWorld::register_bots() {
    BotRoster* bots = roster();
    if (!bots || !is_host()) return;
    std::set<int> known;
    for (auto& [eid, r] : entities)
        if (r.kind == netp::K_BOT) known.insert(bot_index(r.sub));
    const uint64_t t = now();
    for (int i = 0; i < bots->bot_total(); ++i) {
        if (known.count(i)) continue;
        auto asked = _bot_asked.find(i);
        if (asked != _bot_asked.end() && t - asked->second < SPAWN_EVERY_MS) continue;
        _bot_asked[i] = t;
        Variant m = msg("ent_new");
        m.set("kind", int(netp::K_BOT));
        m.set("sub", eng::strfmt("bot:%d", {i}));
        m.set("state", netp::base64_encode(netp::encode(netp::K_BOT, codec_of(bots->bot_state(i)))));
        send(m);
    }
}

NetWorld::NetWorld() : eng::Node("NetWorld"), clock(std::make_unique<NetClock>()) {}

NetWorld::~NetWorld() = default;

void NetWorld::_enter_tree() {
    set_physics_process_priority(PRIORITY);
    set_physics_process(true);
    if (!_joined_conn) {
        _joined_conn = true;
        fast.snapshot.connect([this](const std::vector<uint8_t>& b) { on_snapshot(b); }, this);
    }
}

void NetWorld::_physics_process(double delta) {
    if (online()) tick(delta);
}

void NetWorld::attach(NetSession* s, eng::Node* main, Player* p) {
    session = s;
    _main = main;
    _player = p;
    if (!s) return;
    s->joined.connect([this](const Variant& w) { on_world(w); }, this);
    s->left.connect([this](std::string) { teardown(); }, this);
    s->message.connect([this](const Variant& m) { on_message(m); }, this);
}

bool NetWorld::online() const {
    NetSession* s = session.get();
    return s && s->phase == "game";
}

Player* NetWorld::player() const {
    if (Player* p = _player.get()) return p;
    World* w = World::of(this);
    return w ? w->player.get() : nullptr;
}

uint64_t NetWorld::now() const { return hooks.now_ms ? hooks.now_ms() : eng::Clock::ticks_msec(); }

void NetWorld::send(const Variant& m) {
    if (hooks.send) return hooks.send(m);
    if (NetSession* s = session.get()) s->send(m);
}

int NetWorld::eid_of(const eng::Node* node) const {
    if (!node) return 0;
    auto it = _by_node.find(node->instance_id());
    return it == _by_node.end() ? 0 : it->second;
}

eng::Node3D* NetWorld::node_of(int eid) const {
    auto it = entities.find(eid);
    return it == entities.end() ? nullptr : it->second.node.get();
}

bool NetWorld::owned(const eng::Node* node) const {
    if (!online()) return true;
    int eid = eid_of(node);
    if (!eid) return true;
    return entities.at(eid).owner == my_slot;
}

bool NetWorld::is_puppet(const eng::Node* node) const {
    if (!online() || !node) return false;
    if (node->get_meta_or<bool>("net_puppet", false)) return true;
    int eid = eid_of(node);
    return eid && entities.at(eid).kind == netp::K_BOT && entities.at(eid).owner != my_slot;
}

eng::Vec3 NetWorld::velocity_of(const eng::Node* body) {
    if (!body) return eng::Vec3(0.0f);
    if (body->get_meta_or<bool>("net_puppet", false)) return body->get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f));
    if (auto* rb = dynamic_cast<const eng::RigidBody*>(body)) return rb->linear_velocity();
    return eng::Vec3(0.0f);
}

eng::Transform NetWorld::carrier_xform(const eng::Node3D* c) {
    if (!c) return eng::Transform();
    eng::Transform t = c->global_transform();
    auto* rb = dynamic_cast<const eng::RigidBody*>(c);
    if (!rb || rb->freeze() || c->get_meta_or<bool>("net_puppet", false)) return t;
    const float step = 1.0f / 60.0f;
    eng::Vec3 w = rb->angular_velocity();
    float w2 = glm::dot(w, w);
    if (w2 > 1e-8f) {
        float a = std::sqrt(w2);
        t.basis = eng::Mat3(glm::mat3_cast(glm::angleAxis(a * step, w / a))) * t.basis;
    }
    t.origin += rb->linear_velocity() * step;
    return t;
}

std::vector<NetPlayer*> NetWorld::remote_players() const {
    std::vector<NetPlayer*> out;
    for (auto& [eid, r] : entities)
        if (auto* p = dynamic_cast<NetPlayer*>(r.node.get())) out.push_back(p);
    return out;
}

std::optional<int> NetWorld::person_near(const eng::Vec3& at, float reach) const {
    if (!online()) return std::nullopt;
    for (NetPlayer* p : remote_players())
        if (p->visible() && !p->dead && !p->seated() && glm::length(p->global_position() - at) <= reach) return p->slot;
    return std::nullopt;
}

eng::Node3D* NetWorld::dead_mate_near(const eng::Vec3& at, int side, float reach) const {
    if (!online()) return nullptr;
    for (NetPlayer* p : remote_players())
        if (p->dead && p->side == side && glm::length(p->global_position() - at) <= reach) return p;
    return nullptr;
}

NetPlayer* NetWorld::puppet_of(int slot) const {
    for (NetPlayer* p : remote_players())
        if (p->slot == slot) return p;
    return nullptr;
}

std::string NetWorld::status_text() const {
    if (!online()) return {};
    int players = 0;
    for (auto& [eid, r] : entities) players += r.kind == netp::K_PLAYER ? 1 : 0;
    int rtt = fast.fallback || !fast.active ? (session ? session->rtt() : 0) : fast.rtt_ms;
    std::string s = eng::trf("NET_STATUS", {std::max(rtt, 0), players, int(std::floor(clock->delay))});
    if (fast.fallback) s += " · " + eng::tr("NET_NO_UDP");
    return s;
}

// ---------------------------------------------------------------- world entry and records

void NetWorld::clear_records() {
    Player* me = player();
    for (auto& [eid, r] : entities) {
        eng::Node3D* n = r.node.get();
        if (!n) continue;
        if (auto* np = dynamic_cast<NetPlayer*>(n)) {
            // Out of every seat it held here, then gone.
            for (auto& [e2, r2] : entities)
                if (VehicleInterface* vi = VehicleInterface::of(r2.node.get()))
                    for (const SeatPtr& s : vi->seat_list())
                        if (s->who.get() == np) vi->vacate(s->id);
            np->queue_free();
        } else if (r.kind == netp::K_BOT) {
            if (BotRoster* bots = roster(); bots && bots->bot_node(bot_index(r.sub)) == n)
                bots->bind_bot(bot_index(r.sub), 0, false);
        } else if (r.puppet) {
            wake(r);
        }
    }
    (void)me;
    _bot_asked.clear();
    entities.clear();
    _by_node.clear();
    _last_sent.clear();
    _seat_asked.clear();
    _spawn_asked.clear();
    _stale.clear();
    _fx.clear();
    my_slot = my_eid = host_slot = 0;
    stats.entities = 0;
}

void NetWorld::on_world(const Variant& w) {
    clear_records();
    my_slot = int_of(w, "slot", 0);
    my_eid = int_of(w, "me", 0);
    host_slot = int_of(w, "host_slot", 0);
    clock = std::make_unique<NetClock>(hooks.now_ms);
    clock->tick_hz = std::clamp(int_of(w, "tick_hz", 30), 1, 120);
    const Variant& udp = w.get("udp");
    int port = std::clamp(int_of(udp, "port", 0), 0, 65535);
    uint64_t key = 0;
    if (udp.get("key").is_number()) {
        double k = udp.get("key").as_float();
        if (std::isfinite(k) && k > 0 && k < 9007199254740992.0) key = uint64_t(udp.get("key").as_int());
    }
    if (hooks.start_fast) {
        hooks.start_fast(port, key);
    } else if (NetSession* s = session.get(); s && s->client()) {
        // The states go where the connection itself goes, never to an address typed since.
        fast.start(s->client(), NetClient::host_of(s->client()->url), port, key);
    }
    if (w.get("entities").is_array())
        for (const Variant& e : w.get("entities").as_array())
            if (e.is_dict()) add_record(e, true);
    // Now that every carrier is bound, the carried are put on them again.
    for (auto& [eid, r] : entities)
        if (r.parent) apply_parent(r, r.parent);
    // What changed the world before this entry, in order.
    if (w.get("events").is_array())
        for (const Variant& e : w.get("events").as_array()) apply_event(e, true);
    bool only_players = true;
    for (auto& [eid, r] : entities) only_players = only_players && r.kind == netp::K_PLAYER;
    if (only_players && is_host()) {
        World* world = World::of(this);
        if (world)
            for (size_t i = 0; i < world->spawn_list.size(); ++i) {
                eng::Node3D* n = world->spawn_list[i].get();
                int kind = kind_of(n);
                if (!n || !kind) continue;
                EntityRecord tmp;
                tmp.kind = kind;
                tmp.node = n;
                Variant m = msg("ent_new");
                m.set("kind", kind);
                m.set("sub", sub_of(n));
                m.set("spawn", int(i));
                std::vector<uint8_t> st = state_of(tmp);
                if (!st.empty()) m.set("state", netp::base64_encode(st));
                if (Damage* d = Damage::of(n)) m.set("hp", double(d->max_hp));
                send(m);
            }
    }
    apply_roles();
    status_changed.emit();
}

void NetWorld::apply_roles() {
    roles_changed.emit();
}

eng::Node3D* NetWorld::bind(EntityRecord& r, const Variant& m) {
    World* w = World::of(this);
    if (r.kind == netp::K_PLAYER) {
        if (r.eid == my_eid) return player();
        // A slot given again: the body of the one who had it before is gone with him.
        std::vector<int> old;
        for (auto& [e2, r2] : entities)
            if (r2.kind == netp::K_PLAYER && r2.owner == r.owner && e2 != r.eid && e2 != my_eid) old.push_back(e2);
        for (int e2 : old) remove_record(e2);
        eng::Node* parent = _main.get() ? _main.get() : this->parent();
        if (!parent) return nullptr;
        auto* np = parent->add<NetPlayer>(r.owner, r.sub);
        if (Player* me = player()) np->set_global_position(me->global_position() + eng::Vec3(0.0f, 0.05f, 2.0f));
        player_joined.emit(r.sub);
        if (is_host() && r.owner != my_slot) tell_burns(r.owner);
        return np;
    }
    if (r.kind == netp::K_BOT) {
        BotRoster* bots = roster();
        return bots ? bots->bot_node(bot_index(r.sub)) : nullptr;
    }
    if (r.spawn >= 0) {
        if (!w || r.spawn >= int(w->spawn_list.size())) return nullptr;
        eng::Node3D* n = w->spawn_list[size_t(r.spawn)].get();
        // Peers agree on the list only when they built the same world: an entry of another
        // kind here is not the host's body, and is left alone.
        if (n && sub_of(n) != r.sub) {
            eng::Log::warn(eng::strfmt("сеть: в списке мира под номером %d не «%s», а «%s»", {r.spawn, r.sub, sub_of(n)}));
            return nullptr;
        }
        return n;
    }
    if (r.spot >= 0) {
        Depot* depot = w ? w->depot.get() : nullptr;
        return depot ? depot->net_make(r.spot) : nullptr;
    }
    (void)m;
    return nullptr;
}

void NetWorld::add_record(const Variant& m, bool from_world) {
    int eid = int_of(m, "eid", 0);
    if (eid <= 0 || eid > 65535) return;
    auto it = entities.find(eid);
    bool existed = it != entities.end();
    if (!existed) {
        EntityRecord r;
        r.eid = eid;
        r.kind = int_of(m, "kind", 0);
        r.sub = m.get("sub").as_string();
        r.spawn = int_of(m, "spawn", -1);
        r.spot = int_of(m, "spot", -1);
        r.owner = int_of(m, "owner", 0);
        r.holder = int_of(m, "holder", 0);
        r.track = NetTrack(r.kind);
        eng::Node3D* n = bind(r, m);
        const bool later_bot = r.kind == netp::K_BOT && bot_index(r.sub) >= 0;
        // A node already bound to another record keeps its first one.
        if (n && _by_node.count(n->instance_id())) n = nullptr;
        if (!n && !later_bot) {
            eng::Log::warn(eng::strfmt("сеть: нет узла для сущности %d (%s, spawn %d, spot %d)",
                                       {eid, r.sub, r.spawn, r.spot}));
            return;
        }
        // A soldier not built here yet is bound once the squads follow the room's counts.
        if (n) {
            r.node = n;
            if (VehicleInterface* vi = VehicleInterface::of(n)) r.track.circular = vi->circular_movers();
            _by_node[n->instance_id()] = eid;
        }
        it = entities.emplace(eid, std::move(r)).first;
    }
    EntityRecord& r = it->second;
    // The owner first: a body that becomes a puppet keeps the state that comes with it.
    if (r.kind != netp::K_PLAYER) set_owner(r, int_of(m, "owner", r.owner));
    if (m.get("state").is_string() && !(r.kind == netp::K_PLAYER && eid == my_eid)) {
        netp::Bytes b;
        if (netp::base64_decode(m.get("state").as_string(), b)) {
            netp::State s = netp::decode(r.kind, b);
            if (!s.empty()) {
                if (r.puppet && !existed) r.track.clear();
                r.track.add(clock->server_now(), s);
                // His side is known at once: the events replayed on entering ask it.
                if (auto* np = dynamic_cast<NetPlayer*>(r.node.get()); np && s.has_key(netp::State::FLAGS)) {
                    int side = ((s.flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT) - 1;
                    if (side >= 0 && side < Sides::count()) np->side = side;
                }
                // Where it is now, before its hit points can leave a wreck where it was built.
                if (r.puppet && !existed)
                    if (auto* b = dynamic_cast<eng::RigidBody*>(r.node.get())) {
                        netp::State at = resolve(s);
                        if (at.has_key(netp::State::QUAT)) b->set_global_transform(xform_of(at));
                    }
            }
        }
    }
    if (r.kind != netp::K_PLAYER && r.kind != netp::K_BOT) {
        int parent = int_of(m, "parent", existed ? r.parent : 0);
        if (parent || existed) apply_parent(r, parent);
        if (m.get("seats").is_dict())
            for (const auto& [seat, slot] : m.get("seats").as_dict())
                if (slot.is_number()) apply_seat(r, seat, int(slot.as_int()));
        if (m.has("hp"))
            if (auto hp = HpRecord::decode(m)) apply_hp(r, *hp, from_world);
    }
    stats.entities = int(entities.size());
}

void NetWorld::remove_record(int eid) {
    auto it = entities.find(eid);
    if (it == entities.end()) return;
    EntityRecord r = std::move(it->second);
    entities.erase(it);
    _last_sent.erase(eid);
    _stale.erase(eid);
    eng::Node3D* n = r.node.get();
    if (n) _by_node.erase(n->instance_id());
    stats.entities = int(entities.size());
    if (!n) return;
    if (auto* np = dynamic_cast<NetPlayer*>(n)) {
        if (VehicleInterface* vi = VehicleInterface::of(np->seat_vehicle.get())) vi->vacate(np->seat_id);
        np->unseat();
        player_left.emit(np->nick);
        np->queue_free();
        return;
    }
    if (Damage::of(n)) {
        if (World* w = World::of(this)) w->remove_vehicle(n);
        return;
    }
    if (r.puppet) wake(r);
}

void NetWorld::set_owner(EntityRecord& r, int slot) {
    r.owner = slot;
    if (r.kind == netp::K_BOT) return bind_bot(r);
    if (r.kind == netp::K_PLAYER || !r.node.valid()) return;
    if (!dynamic_cast<eng::RigidBody*>(r.node.get())) return;
    if (slot == my_slot && r.puppet) wake(r);
    else if (slot != my_slot && !r.puppet) sleep(r);
}

void NetWorld::sleep(EntityRecord& r) {
    auto* b = dynamic_cast<eng::RigidBody*>(r.node.get());
    if (!b) return;
    if (r.track.states.empty()) {
        netp::State s;
        const eng::Transform t = b->global_transform().orthonormalized();
        s.pos = t.origin;
        s.quat = glm::normalize(glm::quat_cast(t.basis));
        s.vel = b->linear_velocity();
        s.ang = b->angular_velocity();
        s.has = netp::State::POS | netp::State::QUAT | netp::State::VEL | netp::State::ANG;
        r.track.add(clock->server_now(), s);
    }
    b->set_physics_process(false);
    b->set_freeze_mode(eng::RigidBody::FreezeMode::Kinematic);
    b->set_freeze(true);
    b->set_meta("net_puppet", true);
    if (VehicleInterface* vi = VehicleInterface::of(b)) vi->set_puppet(true);
    r.puppet = true;
}

void NetWorld::wake(EntityRecord& r) {
    auto* b = dynamic_cast<eng::RigidBody*>(r.node.get());
    if (!b) return;
    netp::State s = resolve(r.track.sample(clock->render_time()));
    if (s.has_key(netp::State::QUAT)) b->set_global_transform(xform_of(s));
    b->set_freeze(false);
    b->set_physics_process(true);
    if (!s.empty()) {
        b->set_linear_velocity(s.has_key(netp::State::VEL) ? s.vel : eng::Vec3(0.0f));
        b->set_angular_velocity(s.has_key(netp::State::ANG) ? s.ang : eng::Vec3(0.0f));
    }
    VehicleInterface* vi = VehicleInterface::of(b);
    if (vi) vi->set_puppet(false);
    b->remove_meta("net_puppet");
    if (auto* cx = b->get_meta<std::vector<eng::NodeRef<eng::Node3D>>>("net_cx")) {
        eng::Node3D* parent = node_of(r.parent);
        for (auto& c : *cx)
            if (auto* co = dynamic_cast<eng::CollisionObject*>(c.get()); co && c.get() != parent)
                b->remove_collision_exception(co);
        b->remove_meta("net_cx");
    }
    if (vi && vi->offers(VehicleOp::SetStowed)) vi->set_stowed(false);
    if (Damage* d = Damage::of(b)) d->forget();
    if (r.kind == netp::K_ITEM) {
        bool held = (s.flags & netp::IF_HELD) != 0;
        b->set_collision_layer(held ? 0 : 8);
        b->set_collision_mask(held ? 0 : (1 | 4 | 8));
    }
    r.puppet = false;
    r.track.clear();
}

netp::State NetWorld::resolve(const netp::State& s) const {
    if (s.empty()) return s;
    int ref = s.has_key(netp::State::CARRIER) ? s.carrier : (s.has_key(netp::State::PARENT) ? s.parent : 0);
    if (!ref) return s;
    eng::Node3D* c = node_of(ref);
    if (!c) return netp::State{};
    eng::Transform t = carrier_xform(c);
    netp::State o = s;
    o.pos = t.xform(s.pos);
    o.vel = t.basis * s.vel + velocity_of(c);
    o.quat = glm::normalize(glm::quat_cast(t.basis) * s.quat);
    o.ang = t.basis * s.ang;
    o.yaw = s.yaw + yaw_of(t.basis);
    return o;
}

void NetWorld::place(EntityRecord& r, const netp::State& s) {
    auto* b = dynamic_cast<eng::RigidBody*>(r.node.get());
    if (!b || s.empty()) return;
    // Beyond the jump distance the body is put there at once (there is nothing to smooth).
    b->set_global_transform(xform_of(s));
    b->set_meta("net_vel", s.has_key(netp::State::VEL) ? s.vel : eng::Vec3(0.0f));
    b->set_meta("net_ang", s.has_key(netp::State::ANG) ? s.ang : eng::Vec3(0.0f));
    if (VehicleInterface* vi = VehicleInterface::of(b)) {
        vi->net_apply(VehicleNetState::from_codec(s));
    } else if (r.kind == netp::K_ITEM) {
        bool held = (s.flags & netp::IF_HELD) != 0;
        b->set_collision_layer(held ? 0 : 8);
        b->set_collision_mask(held ? 0 : (1 | 4 | 8));
    }
}

// ---------------------------------------------------------------- messages

void NetWorld::on_message(const Variant& m) {
    if (!online() || !m.is_dict()) return;
    const std::string t = m.get("t").as_string();
    if (t == "ent") {
        add_record(m, false);
        return;
    }
    if (t == "ev") {
        apply_event(m);
        return;
    }
    if (t == "fx") {
        if (m.get("list").is_array())
            for (const Variant& fx : m.get("list").as_array()) apply_fx(fx, int_of(m, "from", 0));
        return;
    }
    if (t == "room") {
        if (m.has("host_slot")) {
            const bool was_host = is_host();
            host_slot = int_of(m, "host_slot", host_slot);
            // Gear taken before the change would never come back without the new host.
            if (!was_host && is_host())
                if (World* w = World::of(this)) WorldGear::became_host(*w);
        }
        // A member who left takes his body along, even if its deletion never came.
        if (m.get("list").is_array()) {
            std::set<int> in;
            for (const Variant& e : m.get("list").as_array()) in.insert(int_of(e, "slot", 0));
            std::vector<int> gone;
            for (auto& [eid, r] : entities)
                if (r.kind == netp::K_PLAYER && eid != my_eid && !in.count(r.owner)) gone.push_back(eid);
            for (int eid : gone) remove_record(eid);
        }
        apply_roles();
        status_changed.emit();
        return;
    }
    int eid = int_of(m, "eid", 0);
    auto it = entities.find(eid);
    if (it == entities.end()) return;
    EntityRecord& r = it->second;
    if (t == "ent_del") {
        remove_record(eid);
    } else if (t == "owner") {
        set_owner(r, int_of(m, "slot", r.owner));
    } else if (t == "seat") {
        const Variant& seat = m.get("seat");
        if (seat.is_string()) apply_seat(r, seat.as_string(), int_of(m, "slot", 0));
    } else if (t == "attach") {
        if (m.has("parent")) apply_parent(r, int_of(m, "parent", 0));
        if (m.has("holder")) r.holder = m.get("holder").is_bool() ? (m.get("holder").as_bool() ? 1 : 0) : int_of(m, "holder", 0);
    } else if (t == "hp") {
        if (auto hp = HpRecord::decode(m)) apply_hp(r, *hp);
    }
}

void NetWorld::apply_hp(EntityRecord& r, const HpRecord& rec, bool found) {
    Damage* d = Damage::of(r.node.get());
    if (!d) return;
    float v = std::clamp(rec.hp.value_or(d->hp), 0.0f, std::max(d->max_hp, 0.0f));
    d->apply_remote(v, rec.dead, rec.by, rec.why, found);
}

void NetWorld::apply_parent(EntityRecord& r, int parent) {
    int old = r.parent;
    r.parent = parent;
    auto* b = dynamic_cast<eng::RigidBody*>(r.node.get());
    if (!b) return;
    auto* cx = b->get_meta<std::vector<eng::NodeRef<eng::Node3D>>>("net_cx");
    auto in_cx = [&](eng::Node3D* n) {
        if (!cx) return false;
        for (auto& c : *cx)
            if (c.get() == n) return true;
        return false;
    };
    if (old && old != parent)
        if (auto* o = dynamic_cast<eng::CollisionObject*>(node_of(old)); o && !in_cx(o)) b->remove_collision_exception(o);
    if (auto* p = dynamic_cast<eng::CollisionObject*>(node_of(parent))) b->add_collision_exception(p);
    if (r.puppet)
        if (VehicleInterface* vi = VehicleInterface::of(b); vi && vi->offers(VehicleOp::SetStowed)) vi->set_stowed(parent != 0);
}

void NetWorld::apply_seat(EntityRecord& r, const std::string& id, int slot) {
    VehicleInterface* vi = VehicleInterface::of(r.node.get());
    SeatPtr seat = vi ? vi->seat(id) : nullptr;
    if (!seat) return;
    eng::Node3D* v = r.node.get();
    Player* me = player();
    World* home = World::of(this);
    BotRoster* bots = home ? home->bot_roster.get() : nullptr;
    if (auto held = r.seats.find(id); held != r.seats.end() && held->second < 0 && held->second != slot && bots)
        bots->seat_bot(-held->second, nullptr, id);
    if (slot < 0) {
        // A bot soldier: its puppet sits there.
        r.seats[id] = slot;
        if (bots) bots->seat_bot(-slot, v, id);
        return;
    }
    // Whoever sits there and is not the new occupant gets up.
    if (auto* np = dynamic_cast<NetPlayer*>(seat->who.get()); np && (slot == 0 || np->slot != slot)) {
        vi->vacate(id);
        np->unseat();
    }
    if (me && seat->who.get() == me && slot != my_slot)
        if (World* w = World::of(this)) PlayerSeats::leave_seat(*w);
    r.seats.erase(id);
    if (slot == 0) return;
    r.seats[id] = slot;
    if (slot == my_slot) {
        _seat_asked.erase(r.eid);
        if (me && seat->who.get() != me && seat->free())
            if (World* w = World::of(this)) PlayerSeats::seat_player(*w, v, seat);
        return;
    }
    NetPlayer* np = puppet_of(slot);
    if (!np || seat->who.get() == np) return;
    if (VehicleInterface* old = VehicleInterface::of(np->seat_vehicle.get())) old->vacate(np->seat_id);
    np->unseat();
    if (seat->who.valid()) vi->vacate(id);
    vi->occupy(id, np);
    np->sit(v, id);
}

// ---------------------------------------------------------------- requests

bool NetWorld::request_seat(eng::Node3D* vehicle, const std::string& seat, bool on) {
    int eid = eid_of(vehicle);
    if (!online() || !eid) return false;
    uint64_t t = now();
    if (on) {
        auto it = _seat_asked.find(eid);
        if (it != _seat_asked.end() && t - it->second < SEAT_EVERY_MS) return true;
        _seat_asked[eid] = t;
    }
    Variant m = msg("seat");
    m.set("eid", eid);
    m.set("seat", seat);
    m.set("on", on);
    send(m);
    return true;
}

bool NetWorld::request_bot_seat(eng::Node3D* vehicle, const std::string& seat, bool on, int bot) {
    int eid = eid_of(vehicle);
    if (!online() || !eid || bot <= 0) return false;
    Variant m = msg("seat");
    m.set("eid", eid);
    m.set("seat", seat);
    m.set("on", on);
    m.set("bot", bot);
    send(m);
    return true;
}

void NetWorld::request_attach(eng::Node3D* node, eng::Node3D* parent) {
    int eid = eid_of(node);
    if (!online() || !eid) return;
    Variant m = msg("attach");
    m.set("eid", eid);
    m.set("parent", eid_of(parent));
    send(m);
}

void NetWorld::request_hold(eng::Node3D* item, bool on) {
    int eid = eid_of(item);
    if (!online() || !eid) return;
    Variant m = msg("attach");
    m.set("eid", eid);
    m.set("holder", on);
    send(m);
}

void NetWorld::request_spawn(const std::string& sub, int spot) {
    if (!online()) return;
    uint64_t t = now();
    auto it = _spawn_asked.find(spot);
    if (it != _spawn_asked.end() && t - it->second < SPAWN_EVERY_MS) return;
    _spawn_asked[spot] = t;
    int kind = netp::sub_kind(sub);
    Variant m = msg("ent_new");
    m.set("kind", kind ? kind : int(netp::K_JEEP));
    m.set("sub", sub);
    m.set("spawn", -1);
    m.set("spot", spot);
    // The new body's hit points, so that hits on it count on the relay too.
    if (World* w = World::of(this); w && w->depot.valid() && spot >= 0)
        if (auto* depot = w->depot.get(); spot < int(depot->spots.size()))
            if (Damage* d = Damage::of(depot->spots[size_t(spot)].current.get())) m.set("hp", double(d->max_hp));
    if (!m.has("hp")) m.set("hp", 100.0);
    send(m);
}

bool NetWorld::report_hit(eng::Node* body, float amount, const std::string& why) {
    int eid = eid_of(body);
    if (!online() || !eid || !std::isfinite(amount)) return false;
    Variant m = msg("hit");
    m.set("eid", eid);
    m.set("dmg", std::round(double(amount) * 10.0) / 10.0);
    m.set("why", why);
    send(m);
    return true;
}

void NetWorld::request_delete(eng::Node* node) {
    int eid = eid_of(node);
    if (!online() || !eid) return;
    Variant m = msg("ent_del");
    m.set("eid", eid);
    send(m);
}

// ---------------------------------------------------------------- the tick

void NetWorld::on_snapshot(const std::vector<uint8_t>& bytes) {
    netp::Snapshot snap = netp::unpack_snapshot(bytes);
    if (!snap.ok) return;
    clock->note_snapshot(snap.t);
    ++stats.recv;
    for (const auto& rec : snap.records) {
        auto it = entities.find(rec.eid);
        if (it == entities.end() || it->second.owner == my_slot) continue;
        netp::State s = netp::decode(rec.kind, rec.payload);
        if (!s.empty()) it->second.track.add(rec.time, s);
    }
}

void NetWorld::check_stale(EntityRecord& r, double render_time) {
    auto* np = dynamic_cast<NetPlayer*>(r.node.get());
    if (!np) return;
    bool stale = r.track.states.empty() || NetTrack::diff(render_time, r.track.latest_t) > STALE_MS;
    if (stale != np->stale()) np->set_stale(stale);
}

void NetWorld::tick(double dt) {
    clock->tick();
    fast.poll(dt);
    // Soldiers rebuilt since their records came are bound again; the host numbers new ones.
    if (BotRoster* bots = roster())
        for (auto& [eid, r] : entities)
            if (r.kind == netp::K_BOT && bots->bot_node(bot_index(r.sub)) != r.node.get()) bind_bot(r);
    register_bots();
    double rt = clock->render_time();
    for (int pass = 0; pass < 2; ++pass)
        for (auto& [eid, r] : entities) {
            eng::Node3D* n = r.node.get();
            if (!n || r.owner == my_slot) continue;
            bool person = r.kind == netp::K_PLAYER || r.kind == netp::K_BOT;
            bool second = person || r.parent != 0;
            if ((pass == 1) != second) continue;
            if (auto* np = dynamic_cast<NetPlayer*>(n)) {
                netp::State s = resolve(r.track.sample(rt));
                if (!s.empty()) np->apply(s);
                check_stale(r, rt);
            } else if (r.kind == netp::K_BOT) {
                netp::State s = resolve(r.track.sample(rt));
                if (BotRoster* bots = roster(); bots && !s.empty()) bots->show_bot_state(bot_index(r.sub), bot_of(s));
            } else if (r.puppet) {
                netp::State s = resolve(r.track.sample(rt));
                if (!s.empty()) place(r, s);
            }
        }
    refresh_cabins();
    ++_ticks;
    if (_ticks % SEND_EVERY == 0) send_states();
    flush_fx(dt);
    _status_t += dt;
    if (_status_t >= STATUS_EVERY) {
        _status_t = 0.0;
        status_changed.emit();
    }
}

void NetWorld::refresh_cabins() {
    Player* me = player();
    std::vector<eng::Node3D*> carriers;
    if (me)
        for (auto& v : me->vehicles) {
            eng::Node3D* c = v.get();
            VehicleInterface* vi = VehicleInterface::of(c);
            if (!c || !vi || c->get_meta_or<bool>("net_puppet", false)) continue;
            if (vi->offers(VehicleOp::HoldContains) || vi->offers(VehicleOp::CabinContains)) carriers.push_back(c);
        }
    if (carriers.empty()) return;
    for (auto& [eid, r] : entities) {
        auto* b = dynamic_cast<eng::RigidBody*>(r.node.get());
        if (!b || !r.puppet) continue;
        eng::Vec3 p = b->global_position() + eng::Vec3(0.0f, 0.5f, 0.0f);
        auto& cx = *[&] {
            if (!b->has_meta("net_cx")) b->set_meta("net_cx", std::vector<eng::NodeRef<eng::Node3D>>{});
            return b->get_meta<std::vector<eng::NodeRef<eng::Node3D>>>("net_cx");
        }();
        eng::Node3D* parent = node_of(r.parent);
        std::vector<eng::NodeRef<eng::Node3D>> keep;
        for (eng::Node3D* c : carriers) {
            if (c == b || glm::length(c->global_position() - p) > CARRIER_REACH) continue;
            VehicleInterface* vi = VehicleInterface::of(c);
            bool inside = vi->offers(VehicleOp::HoldContains) ? vi->hold_contains(p) : vi->cabin_contains(p);
            if (inside) keep.emplace_back(c);
        }
        for (auto& old : cx) {
            eng::Node3D* c = old.get();
            bool still = false;
            for (auto& k : keep) still = still || k.get() == c;
            if (c && !still && c != parent)
                if (auto* co = dynamic_cast<eng::CollisionObject*>(c)) b->remove_collision_exception(co);
        }
        for (auto& k : keep)
            if (auto* co = dynamic_cast<eng::CollisionObject*>(k.get())) b->add_collision_exception(co);
        cx = std::move(keep);
    }
}

std::vector<uint8_t> NetWorld::state_of(const EntityRecord& r) const {
    eng::Node3D* n = r.node.get();
    if (!n) return {};
    netp::State s;
    if (auto* p = dynamic_cast<Player*>(n)) return netp::encode(netp::K_PLAYER, p->net_state());
    if (r.kind == netp::K_BOT) {
        BotRoster* bots = roster();
        const int index = bot_index(r.sub);
        if (!bots || bots->bot_node(index) != n) return {};
        return netp::encode(netp::K_BOT, codec_of(bots->bot_state(index)));
    }
    if (VehicleInterface* vi = VehicleInterface::of(n)) {
        VehicleNetState v = vi->net_state();
        v.parent = 0;
        eng::Node3D* carrier = n->get_meta_or<eng::NodeRef<eng::Node3D>>("stow_carrier", {}).get();
        if (int ce = eid_of(carrier)) {
            eng::Transform t = carrier->global_transform().orthonormalized();
            eng::Transform local = t.affine_inverse() * n->global_transform().orthonormalized();
            v.parent = ce;
            v.pos = local.origin;
            v.quat = glm::normalize(glm::quat_cast(local.basis));
            v.vel = n->get_meta_or<eng::Vec3>("stow_vel", eng::Vec3(0.0f));
            v.ang = eng::Vec3(0.0f);
        }
        return netp::encode(r.kind ? r.kind : netp::K_JEEP, v.to_codec());
    }
    if (auto* b = dynamic_cast<eng::RigidBody*>(n)) {
        const eng::Transform t = b->global_transform().orthonormalized();
        s.pos = t.origin;
        s.quat = glm::normalize(glm::quat_cast(t.basis));
        s.vel = b->linear_velocity();
        if (b->freeze() && b->collision_layer() == 0) s.flags |= netp::IF_HELD;
        if (b->sleeping()) s.flags |= netp::IF_SLEEP;
        return netp::encode(netp::K_ITEM, s);
    }
    return {};
}

void NetWorld::send_states() {
    std::vector<netp::StateRecord> queue;
    for (auto& [eid, r] : entities) {
        if (r.owner != my_slot || !r.node.valid()) continue;
        if (r.kind == netp::K_PLAYER && eid != my_eid) continue;
        // Soldiers go at a lower rate, a share of them each send: forty of them would
        // otherwise outweigh every vehicle of the room.
        if (r.kind == netp::K_BOT && (_ticks / SEND_EVERY + eid) % BOT_SHARE != 0) continue;
        std::vector<uint8_t> st = state_of(r);
        if (st.empty()) continue;
        auto& last = _last_sent[eid];
        if (!last.payload.empty() && last.payload == st && _ticks - last.tick < REST_EVERY) continue;
        last.payload = st;
        last.tick = _ticks;
        queue.push_back({uint16_t(eid), uint8_t(r.kind), std::move(st)});
    }
    uint32_t stamp = clock->stamp();
    for (size_t i = 0; i < queue.size(); i += PER_PACKET) {
        std::vector<netp::StateRecord> part(queue.begin() + long(i), queue.begin() + long(std::min(queue.size(), i + PER_PACKET)));
        std::vector<uint8_t> pkt = netp::pack_states(fast.key, stamp, part);
        if (hooks.send_states)
            hooks.send_states(pkt);
        else
            fast.send_states(pkt);
        ++stats.sent;
    }
}

void NetWorld::teardown() {
    clear_records();
    fast.stop();
    apply_roles();
    status_changed.emit();
}

}  // namespace game
