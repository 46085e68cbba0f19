#include "game/app/net_bot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/app/main_scene.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_fast.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/app/jeep_scenes.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"

namespace game {

namespace {

std::string yes(bool b) { return b ? "да" : "нет"; }

std::string vec(const eng::Vec3& v) { return eng::strfmt("%.2f,%.2f,%.2f", {double(v.x), double(v.y), double(v.z)}); }

}  // namespace

void NetBot::build(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("bot")) return;
    auto bot = std::make_unique<NetBot>();
    Settings* s = w.settings();
    std::string server = sw.has("server") ? sw.value("server") : (s ? s->net_server : std::string());
    // Set up before it joins the tree, where it starts at once.
    if (bot->setup(w, sw.value("bot"), server)) w.scene().add_child(std::move(bot));
}

bool NetBot::setup(World& w, const std::string& value, const std::string& address) {
    std::vector<std::string> parts{""};
    for (char c : value) {
        if (c == ':') parts.emplace_back();
        else parts.back() += c;
    }
    char* end = nullptr;
    double secs = parts.size() == 4 ? std::strtod(parts[3].c_str(), &end) : 0.0;
    if (parts.size() != 4 || parts[1].empty() || parts[2].empty() || !end || *end || !(secs > 0.0) || secs > 3600.0) {
        eng::Log::warn("SWITCHES: --bot takes ROLE:LOGIN:NICK:SECONDS");
        return false;
    }
    role = parts[0];
    login = parts[1];
    nick = parts[2];
    seconds = secs;
    server = address;
    _world = &w;
    if (w.switches().has("autodrive") && w.switches().value("autodrive").find("watch") == std::string::npos) {
        auto at = w.switches().positions("autodrive");
        _drive = at.size() >= 2 && at[0] && at[1];
        if (_drive) _drive_at = eng::Vec2(float(*at[0]), float(*at[1]));
    }
    _session = w.session.get();
    _net = w.net.get();
    return _session.valid() && _net.valid();
}

void NetBot::say(const std::string& text) const {
    std::printf("BOT %s: %s\n", nick.c_str(), text.c_str());
    std::fflush(stdout);
}

void NetBot::finish(int code) {
    if (_done) return;
    _done = true;
    auto* main = _world ? MainScene::of(*_world) : nullptr;
    if (main && main->hooks().quit) main->hooks().quit(code);
    else if (tree()) tree()->quit(code);
}

void NetBot::_ready() {
    set_physics_process(true);
    const char* pass = std::getenv(PASS_ENV);
    if (!pass || !*pass) {
        say(eng::strfmt("ОШИБКА нет пароля (%s)", {PASS_ENV}));
        return finish(2);
    }
    _pass = pass;
    if (Settings* s = Settings::of(this)) {
        s->volatile_ = true;
        s->net_token.clear();
        s->net_server = server;
    }
    NetSession* session = _session.get();
    session->notice.connect([this](std::string t) { say(t); }, this);
    session->changed.connect([this] { on_changed(); }, this);
    session->rooms_changed.connect([this] { on_rooms(); }, this);
    say(eng::strfmt("вход (%s)", {role}));
    session->sign_up(server, login, nick, _pass);
}

void NetBot::on_changed() {
    NetSession* session = _session.get();
    if (!session || _done) return;
    if (session->phase == "offline" && !session->error_text.empty()) {
        if (session->error_text.find("занят") != std::string::npos && !_signed_up_retry) {
            _signed_up_retry = true;
            session->sign_in(server, login, _pass);
            return;
        }
        if (_online < 0.0) {
            say("ОШИБКА " + session->error_text);
            finish(2);
        }
        return;
    }
    if (session->phase == "online" && _online < 0.0) {
        _online = 0.0;
        if (host_side()) session->create_room(ROOM, _pass, 4);
        else session->refresh_rooms();
    }
    if (session->phase == "game" && _in_room < 0.0) {
        _joined = true;
        _in_room = 0.0;
        say(eng::strfmt("в комнате, место %d, сущность %d", {session->my_slot, session->my_eid}));
    }
}

void NetBot::on_rooms() {
    NetSession* session = _session.get();
    if (!session || host_side() || _joined || session->phase != "online") return;
    for (const RoomListing& r : session->rooms)
        if (r.name == ROOM) {
            _joined = true;
            session->join_room(r.id, _pass);
            return;
        }
}

eng::Node3D* NetBot::jeep() const { return _world ? _world->jeep.get() : nullptr; }

void NetBot::drive_own() {
    NetWorld* net = _net.get();
    eng::Node3D* mine = _own.get();
    if (!mine)
        for (const auto& r : _world->jeeps)
            if (r.get() && r.get() != jeep() && net->eid_of(r.get()) && !Damage::wrecked(r.get())) {
                mine = r.get();
                _own = mine;
                break;
            }
    VehicleInterface* vi = VehicleInterface::of(mine);
    if (!vi) return;
    SeatPtr wheel = vi->seat("driver");
    // The relay's answer seats the player and makes this peer the jeep's owner.
    if (wheel && wheel->who.get() == _world->player.get() && !net->is_puppet(mine)) {
        _driving = JeepScenes::autodrive(*_world, mine, _drive_at.x, _drive_at.y, false, false);
        say(eng::strfmt("веду свой джип %d у %.0f,%.0f", {net->eid_of(mine), double(_drive_at.x), double(_drive_at.y)}));
        return;
    }
    net->request_seat(mine, "driver", true);  // spaced by the network world itself
}

void NetBot::watch_other() {
    NetWorld* net = _net.get();
    if (!_other.valid())
        for (const auto& r : _world->jeeps)
            if (r.get() && r.get() != jeep() && net->eid_of(r.get()) && net->is_puppet(r.get())) {
                _other = r.get();
                _other_last = r->global_position();
                break;
            }
    eng::Node3D* o = _other.get();
    if (!o) return;
    eng::Vec3 p = o->global_position();
    // A jump is a teleport, not travel.
    if (double step = glm::length(p - _other_last); step < 10.0) _other_moved += step;
    _other_last = p;
}

void NetBot::_physics_process(double delta) {
    if (_done) return;
    _total += delta;
    if (_online >= 0.0) _online += delta;
    if (_in_room >= 0.0) _in_room += delta;
    NetSession* session = _session.get();
    if (_total > seconds + GRACE && _reported < 0.0) {
        say(eng::strfmt("ОШИБКА не дождались конца (%s)", {session ? session->phase : std::string("?")}));
        return finish(3);
    }
    if (session && !host_side() && !_joined && session->phase == "online") {
        _since_rooms += delta;
        if (_since_rooms >= 1.0) {
            _since_rooms = 0.0;
            session->refresh_rooms();
        }
    }
    NetWorld* net = _net.get();
    if (!net || !net->online() || _in_room < 0.0) return;
    if (_reported >= 0.0) {
        _reported += delta;
        int players = 0;
        for (auto& [eid, r] : net->entities) players += r.kind == 1 ? 1 : 0;
        if (players <= 1 || _reported > LINGER) finish(0);
        return;
    }
    if (host_side()) host_tick();
    else if (role == "guest") guest_tick();
    else look_at_change();
    watch_bots();
    if (Damage* d = Damage::of(jeep()); d && d->hp > 0.0f && d->hp < d->max_hp && (_hp_mid < 0.0f || d->hp < _hp_mid))
        _hp_mid = d->hp;
    if (_in_room >= seconds) report();
}

void NetBot::trace(const eng::Node3D* j, double at_ms) {
    // One line per half second of the relay's clock: the two peers' lines pair up by time.
    double slot = std::floor(at_ms / TRACE_MS) * TRACE_MS;
    if (slot == _last_trace || !j) return;
    bool first = _last_trace < 0.0;
    _last_trace = slot;
    if (first) return;
    say(eng::strfmt("TRACE t=%.0f pos=%s", {slot, vec(j->global_position())}));
}

int NetBot::holes() const {
    int n = 0;
    if (Structures* s = _world ? &_world->get<Structures>() : nullptr)
        for (const auto& r : s->list) n += int(r.holes.size());
    return n;
}

int NetBot::fallen() const {
    int n = 0;
    if (auto* st = _world ? _world->find<TreeBreak::State>() : nullptr)
        for (const auto& t : st->fallen) n += t.valid() ? 1 : 0;
    return n;
}

void NetBot::change_world() {
    _changed = true;
    std::string what;
    Structures& s = _world->get<Structures>();
    for (size_t i = 0; i < s.list.size(); ++i) {
        const auto& r = s.list[i];
        if (!r.live() || r.dead) continue;
        eng::Vec3 c = 0.5f * (r.lo + r.hi);
        // A hole in the wall that faces +X, at chest height.
        s.hole(int(i), eng::Vec3(r.hi.x, r.lo.y + 1.5f, c.z), 1.3f, eng::Vec3(-1.0f, 0.0f, 0.0f));
        what += eng::strfmt(" building=%d", {int(i)});
        break;
    }
    Vegetation* veg = _world->vegetation.get();
    Player* p = _world->player.get();
    if (veg && p) {
        auto keys = veg->trees_near(p->global_position(), 600.0f);
        if (!keys.empty() && TreeBreak::fell(&_world->scene(), keys.front(), eng::Vec3(1.0f, 0.0f, 0.0f), false))
            what += eng::strfmt(" tree=%.1f,%.1f", {double(keys.front().x), double(keys.front().z)});
    }
    if (p) {
        // A blast's scorch on the ground beside the player.
        eng::Vec3 at = p->global_position() + eng::Vec3(12.0f, 0.0f, 0.0f);
        BulletHoles::add_scorch(&_world->scene(), at, eng::Vec3(0.0f, 1.0f, 0.0f), 5.0f);
        what += eng::strfmt(" scorch=%.1f,%.1f", {double(at.x), double(at.z)});
    }
    say("CHANGE" + what);
}

void NetBot::look_at_change() {
    // A later entrant goes to look at the first felled trunk it finds.
    if (_looked || _in_room < 1.0) return;
    auto* st = _world->find<TreeBreak::State>();
    Player* p = _world->player.get();
    if (!p) return;
    if (st)
    for (const auto& t : st->fallen)
        if (eng::Node3D* trunk = t.get()) {
            _looked = true;
            eng::Vec3 at = trunk->global_position();
            eng::Vec3 from = at + eng::Vec3(-10.0f, 0.0f, 6.0f);
            eng::Vec3 d = at - from;
            p->place(eng::Vec3(from.x, 0.1f, from.z), std::atan2(-d.x, -d.z));
            p->pitch = -0.15f;
            say("смотрю на упавшее дерево в " + vec(at));
            return;
        }
    // No felled tree: it stands 6 m in front of the first other player, facing him.
    if (_in_room < 3.0) return;
    NetWorld* net = _net.get();
    auto others = net ? net->remote_players() : std::vector<NetPlayer*>{};
    if (others.empty()) return;
    _looked = true;
    NetPlayer* o = others.front();
    eng::Vec3 at = o->global_position();
    eng::Vec3 from = at + Player::forward_of(o->yaw) * 6.0f;
    eng::Vec3 d = at - from;
    p->place(eng::Vec3(from.x, at.y + 0.1f, from.z), std::atan2(-d.x, -d.z));
    say(eng::strfmt("смотрю на игрока %s (курс %.2f)", {o->nick, double(o->yaw)}));
}

void NetBot::host_tick() {
    NetWorld* net = _net.get();
    if (_in_room >= 2.0 && !_changed) change_world();
    eng::Node3D* j = jeep();
    if (!j || _in_room < 1.0) return;
    // Entering the room stands a seated player up at his side's spawn: the driver takes his
    // wheel again.
    if (_drive && !_driving && !Damage::wrecked(j)) {
        _driving = JeepScenes::take_wheel(*_world, j);
        if (_driving) say("за рулём своего джипа");
    }
    if (auto* rb = dynamic_cast<eng::RigidBody*>(j); rb && !Damage::wrecked(j)) {
        _speed_sum += glm::length(rb->linear_velocity());
        ++_speed_n;
    }
    trace(j, double(net->clock->server_now()));
    watch_other();
    // The guest's body rides here as it does there.
    if (VehicleInterface* vi = VehicleInterface::of(j))
        if (SeatPtr s = vi->seat("passenger"); s && dynamic_cast<NetPlayer*>(s->who.get())) _rider = true;
}

void NetBot::guest_tick() {
    NetWorld* net = _net.get();
    if (_drive && !_driving && _in_room >= 1.0 && !_seat) drive_own();
    eng::Node3D* j = jeep();
    if (!j) return;
    if (_in_room >= 1.0) {
        eng::Vec3 p = j->global_position();
        if (_has_last && !Damage::wrecked(j) && !_hit2) {
            double step = glm::length(p - _last_pos);
            ++_ticks_watched;
            if (step > 0.05) {
                ++_steps;
                _step_sum += step;
                _step_max = std::max(_step_max, step);
            }
            _travel += step;
        }
        _last_pos = p;
        _has_last = true;
        // The copy is shown at the render time: its lines pair with the owner's at that time.
        trace(j, net->clock->render_time());
    }
    Damage* d = Damage::of(j);
    if (_in_room >= seconds * 0.35 && !_hit1 && d) {
        _hit1 = true;
        say("удар по джипу 30");
        d->hit(30.0f, j->global_position(), "shot");
    }
    if (_in_room >= seconds * 0.5 && !_seat) {
        _seat = true;
        bool sent = net->request_seat(j, "passenger", true);
        say(std::string("прошусь пассажиром: ") + yes(sent));
    }
    if (VehicleInterface* vi = VehicleInterface::of(j))
        if (SeatPtr s = vi->seat("passenger"); s && s->who.get() == _world->player.get()) _was_seated = true;
    if (_in_room >= seconds * 0.75 && !_hit2 && d) {
        _hit2 = true;
        // A guided missile's direct hit: the most the relay lets one hit do is enough.
        say("удар по джипу 650");
        d->hit(650.0f, j->global_position(), "blast");
    }
}

void NetBot::watch_bots() {
    Bots* bots = _world->bots.get();
    NetWorld* net = _net.get();
    if (!bots || !net) return;
    if (!_bots_followed) {
        _bots_followed = true;
        bots->feed_line.connect([this](std::string line) {
            ++_bot_lines;
            say("лента: " + line);
        }, this);
    }
    const auto& list = bots->troopers;
    if (_bot_last.size() != list.size()) _bot_last.assign(list.size(), eng::Vec3(NAN));
    for (size_t i = 0; i < list.size(); ++i) {
        Trooper* t = list[i].get();
        if (!t || !t->net_puppet) continue;
        eng::Vec3 p = t->global_position();
        if (std::isfinite(_bot_last[i].x)) {
            double step = glm::length(p - _bot_last[i]);
            if (step < 10.0) _bot_moved += step;
        }
        _bot_last[i] = p;
    }
    int down = 0;
    for (const auto& r : list)
        if (Trooper* t = r.get(); t && t->net_puppet && !t->alive()) ++down;
    _bot_down = std::max(_bot_down, down);
    if (host_side() && !_bot_felled && _in_room >= seconds * 0.3) {
        // The enemy's first soldier falls to this player's hand, for good.
        std::vector<Trooper*> enemy = bots->of_side(1);
        if (!enemy.empty() && enemy[0]->eid) {
            _bot_felled = true;
            enemy[0]->hit(1000.0f, enemy[0]->global_position(), "bullet", nick, net->my_slot);
            enemy[0]->die();
            say(eng::strfmt("свалил бота %s", {enemy[0]->nick()}));
        }
    }
    if (role == "guest" && !_bot_ordered && _in_room >= seconds * 0.3 && bots->orders) {
        _bot_ordered = true;
        bots->orders->order({1}, native::ORDER_MOVE, {eng::Vec2(ORDER_X, ORDER_Z)}, 25.0f);
        say(eng::strfmt("приказ боту 1: идти в %.0f,%.0f", {double(ORDER_X), double(ORDER_Z)}));
    }
}

std::string NetBot::bots_report() const {
    Bots* bots = _world->bots.get();
    if (!bots) return " bots=0";
    int puppets = 0;
    for (const auto& r : bots->troopers)
        if (Trooper* t = r.get()) puppets += t->net_puppet;
    // The order the guest gave, as the simulating peer's brain holds it.
    std::vector<Trooper*> own = bots->of_side(0);
    const bool moving = !own.empty() && bots->hive() && bots->hive()->get_order(own[0]->id) == native::ORDER_MOVE;
    return eng::strfmt(" bots=%d bot_puppets=%d bot_moved=%.1f bot_down=%d bot_lines=%d bot_move=%s",
                       {int(bots->troopers.size()), puppets, _bot_moved, _bot_down, _bot_lines, yes(moving)});
}

void NetBot::report() {
    NetWorld* net = _net.get();
    NetSession* session = _session.get();
    eng::Node3D* j = jeep();
    Damage* d = Damage::of(j);
    int players = 0;
    for (auto& [eid, r] : net->entities) players += r.kind == 1 ? 1 : 0;
    std::string line = eng::strfmt(
        "CHECK players=%d transport=%s rtt=%d buffer=%.0f sent=%d recv=%d entities=%d jeep_eid=%d jeep_hp=%.0f "
        "jeep_dead=%s hp_mid=%.0f puppet=%s",
        {players, net->fast.transport_name(), net->fast.rtt_ms, net->clock->delay, net->stats.sent, net->stats.recv,
         net->stats.entities, net->eid_of(j), d ? double(d->hp) : -1.0, yes(d && d->dead), double(_hp_mid), yes(net->is_puppet(j))});
    line += eng::strfmt(" holes=%d fallen=%d burns=%d",
                        {holes(), fallen(), int(BulletHoles::recent_scorches(&_world->scene()).size())});
    if (Player* p = _world->player.get()) line += " me=" + vec(p->global_position()) + eng::strfmt(" yaw=%.2f", {double(p->yaw)});
    for (NetPlayer* np : net->remote_players())
        line += eng::strfmt(" p%d=%s%s", {np->slot, vec(np->global_position()), np->stale() ? std::string("(hidden)") : std::string()});
    if (host_side()) {
        line += eng::strfmt(" speed=%.1f rider=%s other_moved=%.1f",
                            {_speed_n ? _speed_sum / _speed_n : 0.0, yes(_rider), _other_moved});
    } else {
        double mean = _steps ? _step_sum / _steps : 0.0;
        line += eng::strfmt(" moved=%.1f steps=%d ticks=%d step=%.3f step_max=%.3f seated=%s drove=%s",
                            {_travel, _steps, _ticks_watched, mean, _step_max, yes(_was_seated), yes(_driving)});
    }
    line += bots_report();
    say(line);
    (void)session;
    _reported = 0.0;
}

}  // namespace game
