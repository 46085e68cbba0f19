/*
 * Plays one peer of an online test by script: it signs in, enters a shared room, acts out its role
 * and prints what it saw and a verdict. build() sets the bot up before adding it to the scene, the
 * session's signals carry it from sign-in to the room, and _physics_process then runs the role's
 * tick. Three clocks drive it, counted from the start, from going online and from entering the
 * room; the last two stay below zero until they begin. When the run time is up one report is
 * printed, and the bot lingers until its peer has reported too. The exit status tells the test how
 * it went.
 */
#include "game/app/net_bot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/renderer.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/artillery.h"
#include "game/combat/burn_map.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/app/lift_pair.h"
#include "game/app/main_scene.h"
#include "game/app/plane_pair.h"
#include "game/combat/big_missile.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/items/world_gear.h"
#include "game/net/net_fast.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/app/jeep_scenes.h"
#include "game/vehicles/vehicle_interface.h"
#include "net_protocol/codec.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"

namespace game {

namespace {

std::string yes(bool b) { return b ? "да" : "нет"; }

// Two decimals on each axis, separated by commas without spaces, so a position stays one word in a
// report line.
std::string vec(const eng::Vec3& v) { return eng::strfmt("%.2f,%.2f,%.2f", {double(v.x), double(v.y), double(v.z)}); }

}  // namespace

NetBot::NetBot() : eng::Node("NetBot") {}

NetBot::~NetBot() = default;

NetWorld* NetBot::net() const { return _net.get(); }

// The "server" switch wins over the server in the settings. If setup() refuses, the bot is
// destroyed here without having joined the tree.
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
    // The list starts with one empty part so that back() is valid for the first character. Empty
    // parts between colons are kept, which holds each field at its index: "guest:a:b:30" gives
    // four parts with the seconds at index 3.
    std::vector<std::string> parts{""};
    for (char c : value) {
        if (c == ':') parts.emplace_back();
        else parts.back() += c;
    }
    char* end = nullptr;
    double secs = parts.size() == 4 ? std::strtod(parts[3].c_str(), &end) : 0.0;
    // strtod stops at the first character it can't read, so "30s" is refused by *end. Writing the
    // test as !(secs > 0.0) also refuses NaN, and the upper bound of an hour refuses infinity.
    // With a wrong number of parts `end` stays null and isn't followed.
    if (parts.size() != 4 || parts[1].empty() || parts[2].empty() || !end || *end || !(secs > 0.0) || secs > 3600.0) {
        eng::Log::warn("SWITCHES: --bot takes ROLE:LOGIN:NICK:SECONDS");
        return false;
    }
    // The role's text is kept for the printed lines, while _role steers the code. An unrecognised
    // role isn't refused here but in _ready, where it has its own exit status.
    role = parts[0];
    _role = bot::role_of(role);
    login = parts[1];
    nick = parts[2];
    seconds = secs;
    server = address;
    _world = &w;
    // An autodrive value with "watch" in it doesn't set this bot driving. Otherwise both
    // coordinates must be readable, or _drive stays false and the host drives its circle instead.
    if (w.switches().has("autodrive") && w.switches().value("autodrive").find("watch") == std::string::npos) {
        auto at = w.switches().positions("autodrive");
        _drive = at.size() >= 2 && at[0] && at[1];
        if (_drive) _drive_at = eng::Vec2(float(*at[0]), float(*at[1]));
    }
    // The guest's once-actions on the online clock; "wreck" ends the copy's watch.
    _plan.add("hit", 6.0);
    // Counted back from the end: in a 60-second run the seat is asked for at 54 and the wrecking
    // hit comes at 58, which leaves two seconds for it to reach the other peer before the reports.
    _plan.add("seat", seconds - 6.0);
    _plan.add("wreck", seconds - 2.0);
    _plan.add("gear", 8.0);
    _plan.add("crash", 12.0);
    _plan.add("barrage", 14.0);
    _plan.add("order", 4.0);
    _plan.add("art", 4.0);
    _plan.add("look", 11.0);
    _plan.add("shot", 12.0);
    if (w.switches().has("botshot")) _shot = w.switches().value("botshot");
    // _physics_process uses _plane for Pilot and Rider, and _lift for Lifter and Lifted, without a
    // null check. The two role tests must therefore be true for those roles.
    if (bot::plane_pair(_role)) _plane = std::make_unique<PlanePair>(*this, _role == bot::Role::Pilot);
    if (bot::lift_pair(_role)) _lift = std::make_unique<LiftPair>(*this, _role == bot::Role::Lifter);
    _session = w.session.get();
    _net = w.net.get();
    // Without a session or a network world the bot isn't added at all, so _ready can use the
    // session unchecked.
    return _session.valid() && _net.valid();
}

// Output to a pipe is normally held back in blocks. The flush gets each line to a listening test
// at once, even if the process dies soon after.
void NetBot::say(const std::string& text) const {
    std::printf("BOT %s: %s\n", nick.c_str(), text.c_str());
    std::fflush(stdout);
}

// For the report lines, which carry their own layout and so go out without the BOT prefix that
// say() adds.
void NetBot::print(const std::string& line) const {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Remote players plus this one; without a network world the bot counts itself alone.
int NetBot::players() const {
    NetWorld* net = _net.get();
    return net ? int(net->remote_players().size()) + 1 : 1;
}

// With no vehicle given, any seat counts.
bool NetBot::seated_in(const eng::Node3D* vehicle) const {
    Player* p = _world ? _world->player.get() : nullptr;
    eng::Node3D* v = p ? p->seat_vehicle() : nullptr;
    return v && (!vehicle || v == vehicle);
}

// The REPORTED line is a signal between bots and not talk, so it doesn't set _chat. The bot's own
// line is told apart by nick, which means two bots in one room need different nicks.
void NetBot::on_chat(const std::string& from, const std::string& text) {
    if (text == REPORTED) {
        if (from != nick) _peer_reported = true;
        return;
    }
    _chat = true;
    _last_chat = from + ": " + text;
}

// The first call decides the exit status; later ones are ignored. The quit hook comes before the
// tree's own quit so that a test can catch the status.
void NetBot::finish(int code) {
    if (_done) return;
    _done = true;
    auto* main = _world ? MainScene::of(*_world) : nullptr;
    if (main && main->hooks().quit) main->hooks().quit(code);
    else if (tree()) tree()->quit(code);
}

void NetBot::_ready() {
    set_physics_process(true);
    // The pilot's inputs go in where a driver's keys would, as the jeep's round does.
    if (bot::heli_pair(_role) || _role == bot::Role::Pilot || _role == bot::Role::Lifter)
        set_physics_process_priority(AutoDrive::PRIORITY);
    // The password is read from the environment variable named by PASS_ENV. Unset and empty are
    // refused alike with status 2.
    const char* pass = std::getenv(PASS_ENV);
    if (!pass || !*pass) {
        say(eng::strfmt("ОШИБКА нет пароля (%s)", {PASS_ENV}));
        return finish(2);
    }
    _pass = pass;
    if (_role == bot::Role::Unknown) {
        say("ОШИБКА неизвестная роль " + role);
        return finish(bot::EXIT_ROLE);
    }
    // Test accounts with a shared password belong on a relay of this machine.
    if (!bot::local_server(server) && !(_world && _world->switches().has("bot_remote"))) {
        say("ОШИБКА сервер не на этой машине: " + server + " (нужен --bot_remote)");
        return finish(bot::EXIT_SIGN_IN);
    }
    if (Settings* s = Settings::of(this)) {
        // The flag goes up before the token and the server are overwritten, so the bot's values
        // are written with it already set.
        s->volatile_ = true;
        s->net_token.clear();
        s->net_server = server;
    }
    NetSession* session = _session.get();
    // All four signals are connected before sign_up, so no change that the sign-up brings about is
    // missed.
    session->notice.connect([this](std::string t) { say(t); }, this);
    session->changed.connect([this] { on_changed(); }, this);
    session->rooms_changed.connect([this] { on_rooms(); }, this);
    session->chat_received.connect([this](std::string from, std::string text) { on_chat(from, text); }, this);
    say(eng::strfmt("вход (%s)", {role}));
    // Sign-up is tried first. An error such as an account that already exists comes back through
    // on_changed, which may turn to signing in.
    session->sign_up(server, login, nick, _pass);
}

// Moves the run on by the session's phase. Each step is guarded by its clock or flag, because the
// signal can come again in the same phase.
void NetBot::on_changed() {
    NetSession* session = _session.get();
    if (!session || _done) return;
    if (session->phase == "offline" && !session->error_text.empty()) {
        // after_error chooses by the error code and by whether a sign-in was already tried. The
        // flag is raised before the retry, so the next failure is judged with that known.
        if (bot::after_error(session->error_code, _signed_up_retry) == bot::AfterError::SignIn) {
            _signed_up_retry = true;
            session->sign_in(server, login, _pass);
            return;
        }
        // An error is fatal here only before the bot has been online. A connection lost later is
        // left to the overall time limit in _physics_process, which ends the run if no report has
        // been made by then.
        if (_online < 0.0) {
            say("ОШИБКА " + session->error_text);
            finish(bot::EXIT_SIGN_IN);
        }
        return;
    }
    if (session->phase == "online" && _online < 0.0) {
        // Going from below zero to 0 starts the online clock and keeps this branch from running
        // twice. The hosting side makes the room for 4, and the others look for it by name in the
        // room list.
        _online = 0.0;
        if (host_side()) session->create_room(ROOM, _pass, 4);
        else session->refresh_rooms();
    }
    // This branch runs for the hosting side too, which has not passed through on_rooms, so _joined
    // is set here as well.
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
            // Set before the request goes out, so that another room list arriving in the meantime
            // doesn't send a second join.
            _joined = true;
            session->join_room(r.id, _pass);
            return;
        }
}

eng::Node3D* NetBot::jeep() const { return _world ? _world->jeep.get() : nullptr; }

// Called each tick until the bot drives. It settles on the first spare jeep with a network id that
// isn't wrecked, keeps it in _own, and goes on asking for the wheel until the seat and the
// ownership are both its own.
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
    // Sitting at the wheel isn't enough. While the jeep is still a puppet its movement comes from
    // the other peer, so the drive starts after the ownership has changed hands.
    SeatPtr wheel = vi->seat("driver");
    // The relay's answer seats the player and makes this peer the jeep's owner.
    if (wheel && wheel->who.get() == _world->player.get() && !net->is_puppet(mine)) {
        _driving = JeepScenes::autodrive(*_world, mine, _drive_at.x, _drive_at.y, false, false);
        say(eng::strfmt("веду свой джип %d у %.0f,%.0f", {net->eid_of(mine), double(_drive_at.x), double(_drive_at.y)}));
        return;
    }
    net->request_seat(mine, "driver", true);  // spaced by the network world itself
}

// Adds up how far another peer's spare jeep travels as seen here. The first jeep of the world is
// left out because the role's own tick follows it.
void NetBot::watch_other() {
    NetWorld* net = _net.get();
    if (!_other.valid())
        for (const auto& r : _world->jeeps)
            if (r.get() && r.get() != jeep() && net->eid_of(r.get()) && net->is_puppet(r.get())) {
                _other = r.get();
                // The start point is taken from the jeep itself, so the first step measured is
                // zero and not the distance from some old position.
                _other_last = r->global_position();
                break;
            }
    eng::Node3D* o = _other.get();
    if (!o) return;
    eng::Vec3 p = o->global_position();
    // A jump is a teleport, not travel.
    if (double step = glm::length(p - _other_last); step < 10.0) _other_moved += step;
    // Moved on even when the step was too long to count. A jump of 60 adds nothing, and measuring
    // resumes from the place it led to.
    _other_last = p;
}

// The order matters: clocks first, then the overall time limit, then the search for a room, and
// after that the work that needs a room. The report comes last, so it includes what this same tick
// observed.
void NetBot::_physics_process(double delta) {
    if (_done) return;
    _total += delta;
    if (_online >= 0.0) _online += delta;
    if (_in_room >= 0.0) _in_room += delta;
    NetSession* session = _session.get();
    // Counted from the start of the bot, so it also catches a sign-in that is never answered or a
    // room that never appears. With 60 seconds asked for, the limit is 60 plus GRACE.
    if (_total > seconds + GRACE && _reported < 0.0) {
        say(eng::strfmt("ОШИБКА не дождались конца (%s)", {session ? session->phase : std::string("?")}));
        return finish(bot::EXIT_LATE);
    }
    // The host may open its room after this bot came online, so the list is asked for again about
    // once a second until a join has been sent.
    if (session && !host_side() && !_joined && session->phase == "online") {
        _since_rooms += delta;
        if (_since_rooms >= 1.0) {
            _since_rooms = 0.0;
            session->refresh_rooms();
        }
    }
    NetWorld* net = _net.get();
    if (!net || !net->online() || _in_room < 0.0) return;
    // Once the report is printed, _reported turns into the clock of the wait. Staying on keeps
    // this player present in the room while the peer finishes its own checks; the wait ends when
    // the peer has reported, when nobody else is left or after LINGER.
    if (_reported >= 0.0) {
        _reported += delta;
        // A later entrant is nobody's pair: it goes at once.
        bool paired = _role != bot::Role::Late;
        if (!paired || _peer_reported || players() <= 1 || _reported > LINGER)
            finish(_failed ? bot::EXIT_VERDICT : bot::EXIT_OK);
        return;
    }
    switch (_role) {
        case bot::Role::Host: host_tick(); break;
        case bot::Role::Guest: guest_tick(); break;
        case bot::Role::Heli: heli_tick(); break;
        case bot::Role::Gunner: gunner_tick(); break;
        case bot::Role::Pilot:
        case bot::Role::Rider: _plane->tick(_online, _in_room); break;
        case bot::Role::Lifter:
        case bot::Role::Lifted: _lift->tick(_online, _in_room); break;
        default: look_at_change(); break;
    }
    // Runs for each role, after the role's own tick and before the report.
    watch_bots();
    // Sampled on each 15th tick and kept as a peak, because the guest later gives the same bot a
    // different order and a single look at the end could miss the guarding.
    if (_role == bot::Role::Host && ++_ordered_ticks % 15 == 0) _ordered_max = std::max(_ordered_max, guarding());
    // Keeps the lowest health seen between zero and full. The guest's small hit shows up here, and
    // the later wrecking hit doesn't wipe it out, since zero is left out.
    if (Damage* d = Damage::of(jeep()); d && d->hp > 0.0f && d->hp < d->max_hp && (_hp_mid < 0.0f || d->hp < _hp_mid))
        _hp_mid = d->hp;
    // A later entrant counts from its entry; the pairs from the online clock.
    double clock = _role == bot::Role::Late ? _in_room : _online;
    // The report functions set _reported to 0, so the next tick takes the waiting branch above and
    // the report isn't repeated. The chat line goes out after it and releases the peer.
    if (clock > seconds) {
        if (bot::heli_pair(_role)) heli_report();
        else if (_plane || _lift) air_report();
        else report();
        if (NetSession* s = _session.get()) s->say(REPORTED);
    }
}

void NetBot::_process(double) {
    // Called per drawn frame and not per physics tick, and just between entering the room and the
    // report.
    if (_plane && !_done && _in_room >= 0.0 && _reported < 0.0) _plane->frame(_online);
}

// The caller makes sure that one of the two pairs exists. Each branch prints its line and collects
// its failures, and an empty list is a pass.
void NetBot::air_report() {
    std::vector<std::string> failed;
    if (_plane) {
        bot::PlaneCheck c = _plane->check();
        print(bot::plane_line(c));
        failed = bot::failures(c);
    } else {
        bot::LiftCheck c = _lift->check();
        print(bot::lift_line(c));
        failed = bot::failures(c);
    }
    _failed = !failed.empty();
    print(bot::verdict_line(nick, failed));
    _reported = 0.0;
}

void NetBot::trace(const eng::Node3D* j, double at_ms) {
    // One line per half second of the relay's clock: the two peers' lines pair up by time.
    double slot = std::floor(at_ms / TRACE_MS) * TRACE_MS;
    // The time is rounded down to the start of its slot: with slots of 500 ms, 1740 falls in slot
    // 1500. A slot already printed is skipped, and so is a missing vehicle.
    if (slot == _last_trace || !j) return;
    bool first = _last_trace < 0.0;
    _last_trace = slot;
    // The first call can land anywhere inside its slot, while later lines are printed on the first
    // tick of theirs. That first one is dropped because it wouldn't match the peer's line.
    if (first) return;
    say(eng::strfmt("TRACE t=%.0f pos=%s", {slot, vec(j->global_position())}));
}

// Sums the holes over all structures on the list; 0 without a world.
int NetBot::holes() const {
    int n = 0;
    if (Structures* s = _world ? &_world->get<Structures>() : nullptr)
        for (const auto& r : s->list) n += int(r.holes.size());
    return n;
}

// Counts felled trees whose trunk node still exists, by the same test as MainScene::world_changed.
int NetBot::fallen() const {
    int n = 0;
    if (auto* st = _world ? _world->find<TreeBreak::State>() : nullptr)
        for (const auto& t : st->fallen) n += t.valid() ? 1 : 0;
    return n;
}

// Makes up to three lasting changes that the other peers should come to see: a hole, a felled tree
// and a scorch mark. Whatever can't be done is left out of the CHANGE line, so the line lists just
// what was attempted or achieved here.
void NetBot::change_world() {
    _changed = true;
    std::string what;
    Structures& s = _world->get<Structures>();
    for (size_t i = 0; i < s.list.size(); ++i) {
        const auto& r = s.list[i];
        // Skips structures that aren't standing and stops after the first one that is, so one
        // building gets the hole.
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
        // The first tree returned within 600 is used. It is named in the line only if fell()
        // reports success.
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

// Tries each tick until it has found something to look at. It waits a second after entry, then
// takes a trunk as soon as one is there, and falls back to a player from the third second.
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
            // Stands 10 back along X and 6 to the side in Z, so d is (10, 0, -6) and the yaw comes
            // to about -1.03 radians, facing the trunk.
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
    // The spot lies along the other player's own heading, so the two end up face to face. Its
    // height follows that player, unlike the fixed 0.1 used for the trunk.
    eng::Vec3 from = at + Player::forward_of(o->yaw) * 6.0f;
    eng::Vec3 d = at - from;
    p->place(eng::Vec3(from.x, at.y + 0.1f, from.z), std::atan2(-d.x, -d.z));
    say(eng::strfmt("смотрю на игрока %s (курс %.2f)", {o->nick, double(o->yaw)}));
}

void NetBot::host_tick() {
    NetWorld* net = _net.get();
    // Two seconds after entry the host changes the world, before the jeep check below, so a
    // missing jeep doesn't prevent it.
    if (_in_room >= 2.0 && !_changed) change_world();
    eng::Node3D* j = jeep();
    if (!j || _in_room < 1.0) return;
    // Entering the room stands a seated player up at his side's spawn: the driver takes his
    // wheel again.
    if (_drive && !_driving && !Damage::wrecked(j)) {
        // Tried again each tick until take_wheel succeeds; a wrecked jeep is left alone.
        _driving = JeepScenes::take_wheel(*_world, j);
        if (_driving) say("за рулём своего джипа");
    }
    if (!_drive) drive_round(j);
    if (auto* rb = dynamic_cast<eng::RigidBody*>(j); rb && !Damage::wrecked(j)) {
        // Samples for the average speed in the report. They stop when the jeep is wrecked, so its
        // standing wreck doesn't pull the average down.
        _speed_sum += glm::length(rb->linear_velocity());
        ++_speed_n;
    }
    // The host owns this jeep and stamps its position with the relay's current time, while the
    // guest stamps its copy with the time it is shown at.
    trace(j, double(net->clock->server_now()));
    watch_other();
    // The guest's body rides here as it does there.
    if (VehicleInterface* vi = VehicleInterface::of(j))
        if (SeatPtr s = vi->seat("passenger"); s && dynamic_cast<NetPlayer*>(s->who.get())) _rider = true;
}

// Works in two steps over several ticks: ask for the wheel once, then, when seated, attach the
// automatic driver once.
void NetBot::drive_round(eng::Node3D* j) {
    Player* p = _world->player.get();
    VehicleInterface* vi = VehicleInterface::of(j);
    if (!p || !vi || vi->seat_list().empty()) return;
    if (!seated_in()) {
        // The request names the jeep by its network id, so the bot waits until it has one.
        if (_asked_wheel || !_net->eid_of(j)) return;
        _asked_wheel = true;
        const SeatPtr& first = vi->seat_list().front();
        // The player is put at the seat's entry point before asking, so that he stands where a
        // person getting in would.
        if (first->enter.valid()) p->place(first->enter->global_position(), p->yaw);
        _net->request_seat(j, "driver", true);
        return;
    }
    // Sitting in some other vehicle is left as it is, and a drive already begun isn't started
    // again.
    if (_driving || !seated_in(j)) return;
    // Round and round for the rest of the run, as a driver holding the keys would.
    auto* car = dynamic_cast<Jeep*>(j);
    if (!car) return;
    _driving = true;
    if (!car->engine_on) car->start_engine();
    // The driver is a child node of the jeep, so it keeps steering without further calls from
    // here. The constant steer of -0.45 with the brake off makes the circle.
    auto* ad = car->add<AutoDrive>();
    ad->steer = -0.45f;
    ad->brake = false;
    say("за рулём, круг");
}

// The guest acts by its plan and otherwise observes the host's jeep. The order and the guest's own
// driving come before the jeep check, so they happen even when the first jeep is missing.
void NetBot::guest_tick() {
    NetWorld* net = _net.get();
    Bots* bots = _world->bots.get();
    const int side = Sides::player_side(&_world->scene());
    // take() stands last in the condition here and in the other steps like it: an action isn't
    // used up while what it needs is still missing, and happens as soon as that is there.
    if (bots && bots->orders && _plan.take("order", _online)) {
        // The side's first bot guards a point by its base, under the marked radius.
        const eng::Vec3 at = bots->base_of(side).origin + eng::Vec3(20.0f, 0.0f, 20.0f);
        // ORDER_MARK is a radius the host recognises. guarding() looks for it to tell this order
        // from any other guard order.
        bots->orders->order({1}, native::ORDER_GUARD, {eng::Vec2(at.x, at.z)}, bot::ORDER_MARK);
        say(eng::strfmt("приказ боту 1: охранять %.0f,%.0f", {double(at.x), double(at.z)}));
    }
    // Stops once the passenger seat has been asked for, so the two seat requests don't compete.
    if (_drive && !_driving && _in_room >= 1.0 && !_seat) drive_own();
    eng::Node3D* j = jeep();
    if (!j) return;
    // The variable's presence is enough, whatever its value. It moves the player far away once, so
    // the run can be watched with the jeep at a great distance.
    if (std::getenv("NET_FAR") && !_far_done) {
        _far_done = true;
        if (Player* p = _world->player.get()) p->place(eng::Vec3(4700.0f, 2.0f, -120.0f), p->yaw);
        say("далеко от джипа");
    }
    if (_online >= 1.0 && net->is_puppet(j)) {
        eng::Vec3 p = j->global_position();
        // The first tick has no earlier position to compare with. After the wreck or the final hit
        // the copy isn't measured any more, since its movement then says nothing about smooth
        // driving.
        if (_has_last && !Damage::wrecked(j) && !_hit2) {
            double step = glm::length(p - _last_pos);
            ++_ticks_watched;
            // Steps up to 0.05 count as standing still and stay out of the step statistics, though
            // they still add to the distance travelled.
            if (step > 0.05) {
                _steps.push_back(step);
                _step_max = std::max(_step_max, step);
            }
            _travel += step;
        }
        // Counts the ticks on which sampling the jeep's track at the render time gave an `extra`
        // above zero. An entity with no states yet isn't sampled.
        if (auto it = net->entities.find(net->eid_of(j)); it != net->entities.end() && !it->second.track.states.empty())
            _extra += it->second.track.sample(net->clock->render_time()).extra > 0 ? 1 : 0;
        _last_pos = p;
        _has_last = true;
        // The copy is shown at the render time: its lines pair with the owner's at that time.
        trace(j, net->clock->render_time());
    }
    auto launchers = artillery::launchers(*_world);
    if (!launchers.empty() && launchers.front()->body() && net->is_puppet(j) && _plan.take("art", _online)) {
        // One rocket at the ground 700 m north of the first launcher; a launcher the host runs
        // gets the order passed on, which counts as fired here.
        eng::Node3D* b = launchers.front()->body();
        const eng::Vec3 p = b->global_position();
        FireOrderResult r = artillery::order(*_world, {b}, artillery::ground_at(*_world, p.x, p.z + 700.0f), 0, side);
        say(eng::strfmt("залп установки 1 (%s): пущено %d, отказ %d, чужих %d",
                        {std::string(net->is_puppet(b) ? "кукла" : "своя"), r.fired + r.sent, r.out, r.other}));
    }
    botshot(j);
    // The small hit at 6 seconds and the chat greeting go together: the hit is later read back as
    // the middle health, the greeting as proof that chat gets through.
    Damage* d = Damage::of(j);
    if (d && _plan.take("hit", _online)) {
        _hit1 = true;
        say("удар по джипу 30");
        d->hit(30.0f, j->global_position(), "shot");
        if (NetSession* s = _session.get()) s->say(GREETING);
    }
    // Notes that the seat was asked for. Whether it was granted is seen below, when this player
    // turns up as the passenger.
    if (_plan.take("seat", _online)) {
        _seat = true;
        bool sent = net->request_seat(j, "passenger", true);
        say(std::string("прошусь пассажиром: ") + yes(sent));
    }
    if (VehicleInterface* vi = VehicleInterface::of(j))
        if (SeatPtr s = vi->seat("passenger"); s && s->who.get() == _world->player.get() && !_was_seated) {
            _was_seated = true;
            _seated_t = _online;
        }
    if (d && _plan.take("wreck", _online)) {
        _hit2 = true;
        // A guided missile's direct hit: the most the relay lets one hit do is enough.
        say("удар по джипу 650");
        d->hit(650.0f, j->global_position(), "blast");
    }
}

// Photographs the jeep's copy for a person to look at. It turns the player at 11 seconds and
// shoots at 12, which gives the view a second to settle. It does nothing without a path, while the
// player is seated or when the jeep is run here.
void NetBot::botshot(eng::Node3D* j) {
    Player* p = _world->player.get();
    if (_shot.empty() || !p || seated_in() || !net()->is_puppet(j)) return;
    const eng::Vec3 d = j->global_position() - p->global_position();
    if (_plan.take("look", _online)) {
        p->yaw = std::atan2(-d.x, -d.z);
        p->pitch = -0.08f;
    }
    if (!_plan.take("shot", _online)) return;
    // The picture may be ready after this function has returned, so the callback holds its own
    // copy of the path. It also holds this bot, which must still exist then.
    const std::string path = _shot;
    auto done = [this, path](bool ok) {
        if (!ok) say("ОШИБКА снимок не записан: " + path);
    };
    auto* main = MainScene::of(*_world);
    eng::Renderer* r = eng::Renderer::of(this);
    // A hook or a renderer will do. With neither the attempt is over, because the action was
    // already taken from the plan.
    if (!(main && main->hooks().screenshot) && !r) {
        say("ОШИБКА снимок: нет изображения (--headless?)");
        return;
    }
    say(eng::strfmt("снимок %s, до куклы джипа %.0f м", {path, double(glm::length(d))}));
    if (main && main->hooks().screenshot) main->hooks().screenshot(path, done);
    else r->request_screenshot(path, done);
}

void NetBot::watch_bots() {
    Bots* bots = _world->bots.get();
    NetWorld* net = _net.get();
    if (!bots || !net) return;
    // The feed is connected on the first tick that finds the bots, and the flag keeps later ticks
    // from connecting again and counting lines twice.
    if (!_bots_followed) {
        _bots_followed = true;
        bots->feed_line.connect([this](std::string line) {
            ++_bot_lines;
            say("лента: " + line);
        }, this);
    }
    const auto& list = bots->troopers;
    // NaN marks a soldier without an earlier position, and the isfinite test below skips the first
    // step. When the number of soldiers changes all marks are reset, which costs one step each.
    if (_bot_last.size() != list.size()) _bot_last.assign(list.size(), eng::Vec3(NAN));
    for (size_t i = 0; i < list.size(); ++i) {
        Trooper* t = list[i].get();
        if (!t || !t->net_puppet) continue;
        eng::Vec3 p = t->global_position();
        if (std::isfinite(_bot_last[i].x)) {
            double step = glm::length(p - _bot_last[i]);
            // Longer steps are taken as jumps and left out, as for the other jeep.
            if (step < 10.0) _bot_moved += step;
        }
        _bot_last[i] = p;
    }
    int down = 0;
    for (const auto& r : list)
        if (Trooper* t = r.get(); t && t->net_puppet && !t->alive()) ++down;
    // The peak is kept, since a soldier that gets up again would lower a count made at the end.
    _bot_down = std::max(_bot_down, down);
    // Falls due after three tenths of the run, counted in the room: in a 60-second run at 18
    // seconds. The soldier must have a network id, and the check repeats each tick until the first
    // one has it.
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
        // Goes to the same bot 1 that got the guard order earlier. bots_report on the simulating
        // peer then looks for this move.
        bots->orders->order({1}, native::ORDER_MOVE, {eng::Vec2(ORDER_X, ORDER_Z)}, 25.0f);
        say(eng::strfmt("приказ боту 1: идти в %.0f,%.0f", {double(ORDER_X), double(ORDER_Z)}));
    }
}

// Counts soldiers for whom both sides of an order agree: the order entry carries the marked
// radius, and the brain itself is guarding. The brain alone could be guarding for another reason.
int NetBot::guarding() const {
    Bots* bots = _world->bots.get();
    if (!bots || !bots->orders || !bots->hive()) return 0;
    int n = 0;
    for (const auto& r : bots->troopers)
        if (Trooper* t = r.get()) {
            const eng::Variant& o = bots->orders->entry(t->number, t->side).get("order");
            // The radius is compared with a small tolerance because it is stored as a number that
            // may have passed through another format.
            const bool marked = o.is_dict() && std::abs(o.get("r").as_float(0.0) - double(bot::ORDER_MARK)) < 1e-3;
            n += marked && bots->hive()->get_order(t->id) == native::ORDER_GUARD;
        }
    return n;
}

// Begins with a space so that it can be appended to the report's tail. Empty when the world has no
// bots.
std::string NetBot::bots_report() const {
    Bots* bots = _world->bots.get();
    if (!bots) return "";
    int puppets = 0;
    for (const auto& r : bots->troopers)
        if (Trooper* t = r.get()) puppets += t->net_puppet;
    // The order the guest gave, as the simulating peer's brain holds it.
    std::vector<Trooper*> own = bots->of_side(0);
    // Looks at the first soldier of side 0, and is false on a peer that has no brain for the bots.
    const bool moving = !own.empty() && bots->hive() && bots->hive()->get_order(own[0]->id) == native::ORDER_MOVE;
    return eng::strfmt(" bot_puppets=%d bot_moved=%.1f bot_down=%d bot_lines=%d bot_move=%s",
                       {puppets, _bot_moved, _bot_down, _bot_lines, yes(moving)});
}

// Lists the positions of networked things and the state of the helicopters, so the lines of two
// peers can be compared by entity id. Players and items are left out of the positions.
void NetBot::extra_lines() {
    NetWorld* net = _net.get();
    std::vector<bot::Placed> placed;
    for (const auto& [eid, r] : net->entities)
        // Walking soldiers have a pair test of their own.
        if (r.kind != netp::K_PLAYER && r.kind != netp::K_ITEM && r.kind != netp::K_BOT && r.node.valid())
            placed.push_back({eid, r.node->global_position()});
    print(bot::positions_line(nick, placed));
    std::vector<bot::HeliSeen> helis;
    for (const auto* list : {&_world->helis, &_world->enemies})
        for (const auto& ref : *list)
            if (auto* h = dynamic_cast<Helicopter*>(ref.get())) {
                int eid = net->eid_of(h);
                auto it = net->entities.find(eid);
                // An owner of -1 means the helicopter has no entry among the network entities.
                helis.push_back({h->kind, h->engine_on, double(h->get_rpm()), net->is_puppet(h), eid,
                                 it == net->entities.end() ? -1 : it->second.owner});
            }
    print(bot::helis_line(nick, helis));
}

// Fills one record with everything observed, prints it, and takes the verdict from the same
// record, so the printed numbers are the ones judged.
void NetBot::report() {
    NetWorld* net = _net.get();
    NetSession* session = _session.get();
    eng::Node3D* j = jeep();
    Damage* d = Damage::of(j);
    extra_lines();
    bot::JeepCheck c;
    c.nick = nick;
    c.role = role;
    auto launchers = artillery::launchers(*_world);
    // -1 tells a world without launchers from a launcher that has run empty, which gives 0.
    c.art = launchers.empty() ? -1 : launchers.front()->rockets_left();
    c.players = players();
    c.jeep_hp = d ? double(d->hp) : -1.0;
    c.transport = net->fast.transport_name();
    // While the fast channel has fallen back, the round trip is the session's own; otherwise it is
    // the fast channel's.
    c.rtt = net->fast.fallback && session ? session->rtt() : net->fast.rtt_ms;
    c.buffer = int(net->clock->delay);
    c.sent = net->stats.sent;
    c.recv = net->stats.recv;
    // Averaged over the drive: a wrecked jeep stands at the end.
    c.speed = _speed_n ? _speed_sum / _speed_n : 0.0;
    c.steps = bot::step_stats(_steps);
    c.extra = _extra;
    c.chat = _chat;
    c.seated = _was_seated;
    if (Bots* bots = _world->bots.get()) {
        // Set to zero just where bots exist, so the record's default remains to mark a world
        // without them.
        c.bots = 0;
        for (const auto& [eid, r] : net->entities) c.bots += r.kind == netp::K_BOT;
        c.puppets_max = bots->max_puppets;
        for (const auto& ref : bots->troopers)
            if (Trooper* tr = ref.get()) {
                c.puppets += tr->net_puppet;
                // A soldier counts as moved when more than 5 from his spawn spot. Numbers start at
                // 1 and spots at 0, hence the minus one.
                c.moved += glm::length(tr->global_position() - bots->spawn_spot(tr->side, tr->number - 1)) > 5.0f;
            }
        // Read where the bots are simulated: the guest's own entry proves nothing.
        c.ordered = _role == bot::Role::Host ? std::max(_ordered_max, guarding()) : guarding();
    }
    // A reference into the record, so all that is appended must be in place before check_line
    // prints it.
    std::string& t = c.tail;
    // The relay's clock at the report: two peers' lines part by the time between them.
    t += eng::strfmt(" at=%.0f", {double(net->clock->server_now())});
    t += eng::strfmt(" art_total=%d", {launchers.empty() ? -1 : launchers.front()->total()});
    t += eng::strfmt(" entities=%d jeep_eid=%d jeep_dead=%s hp_mid=%.0f puppet=%s",
                     {net->stats.entities, net->eid_of(j), yes(d && d->dead), double(_hp_mid), yes(net->is_puppet(j))});
    t += eng::strfmt(" holes=%d fallen=%d burns=%d",
                     {holes(), fallen(), int(BulletHoles::recent_scorches(&_world->scene()).size())});
    if (Player* p = _world->player.get()) t += " me=" + vec(p->global_position()) + eng::strfmt(" yaw=%.2f", {double(p->yaw)});
    for (NetPlayer* np : net->remote_players())
        t += eng::strfmt(" p%d=%s%s", {np->slot, vec(np->global_position()), np->stale() ? std::string("(hidden)") : std::string()});
    // The two sides measure different things: the host its passenger and the other jeep, the rest
    // how the copy of the host's jeep moved.
    if (host_side())
        t += eng::strfmt(" rider=%s other_moved=%.1f", {yes(_rider), _other_moved});
    else
        t += eng::strfmt(" copy_moved=%.1f ticks=%d step_max=%.3f drove=%s", {_travel, _ticks_watched, _step_max, yes(_driving)});
    t += bots_report();
    print(bot::check_line(c));
    auto failed = bot::failures(c);
    // Kept for the exit status, which is given later when the wait for the peer is over.
    _failed = !failed.empty();
    print(bot::verdict_line(nick, failed));
    _reported = 0.0;
}

eng::Node3D* NetBot::attack_heli() const {
    for (const auto& ref : _world->helis)
        if (auto* h = dynamic_cast<Helicopter*>(ref.get()); h && h->kind == "heli_attack") return h;
    return nullptr;
}

// The first helicopter seen is remembered together with a flag that outlives it. The flag lets the
// report tell a wreck that was removed from a helicopter that was never there.
void NetBot::watch_heli(eng::Node3D* h) {
    if (!_heli_known && h) {
        _heli_known = true;
        _heli_seen = h;
    }
    // Stays set once seen, so the answer holds after the wreck has been cleared away.
    if (eng::Node3D* seen = _heli_seen.get(); seen && Damage::wrecked(seen)) _heli_wrecked = true;
}

void NetBot::crash(eng::Node3D* node) {
    auto* h = dynamic_cast<Helicopter*>(node);
    Structures& s = _world->get<Structures>();
    int big = -1;
    float most = -1.0f;
    for (size_t i = 0; i < s.list.size(); ++i) {
        const auto& r = s.list[i];
        eng::Vec3 size = r.hi - r.lo;
        // Picks the live building with the largest box: 20 by 10 by 5 is 1000 and beats 10 by 10
        // by 9 at 900. Starting from -1 lets even a flat box qualify, and on a tie the earlier one
        // stays.
        if (r.live() && !r.dead && size.x * size.y * size.z > most) {
            most = size.x * size.y * size.z;
            big = int(i);
        }
    }
    if (big >= 0) {
        const auto& r = s.list[size_t(big)];
        // Corner, centre and name are copied out first, because the calls below change the
        // building they come from.
        eng::Vec3 lo = r.lo, c = 0.5f * (r.lo + r.hi);
        std::string name = r.model.valid() ? r.model->name() : std::string("?");
        for (int i = 0; i < 3; ++i)
            s.hole(big, eng::Vec3(lo.x + 0.2f, lo.y + 2.0f, c.z + 3.0f * float(i)), 2.6f, eng::Vec3(1.0f, 0.0f, 0.0f));
        // The collapse comes after the three holes, which sit 3 apart along Z, just inside the
        // wall on the -X side.
        s.damage(big, 1000000.0f, c);
        say("постройка " + name + " — пробоины и обрушение");
    }
    if (Damage* d = Damage::of(node)) d->hit(99999.0f, node->global_position(), "impact");
    say(eng::strfmt("взрыв вертолёта на высоте %.1f м (наибольшая %.1f)",
                    {h ? double(h->get_altitude()) : 0.0, _alt_max}));
}

void NetBot::barrage() {
    World& w = *_world;
    // The player's side for both, so the missile and the rockets are one side's strike.
    const int side = Sides::player_side(&w.scene());
    // A fixed point is the target unless the first jeep exists; then its place on the ground is
    // used.
    eng::Vec3 target(500.0f, 0.0f, -250.0f);
    if (eng::Node3D* j = jeep()) target = eng::Vec3(j->global_position().x, 0.0f, j->global_position().z);
    // Standing upright: the launch axis (+Z) up.
    const eng::Transform from(eng::Mat3(eng::Vec3(1, 0, 0), eng::Vec3(0, 0, -1), eng::Vec3(0, 1, 0)),
                              eng::Vec3(-30.0f, 3.0f, -250.0f));
    // It speaks for the side's missile truck: the other peers take a launch only from the one
    // who runs a truck.
    int truck = 0;
    // Takes the first missile launcher of the side that has a body and a network id. The value
    // stays 0 if there is none.
    for (Launcher* l : artillery::launchers(w, side))
        if (l->is_missile() && l->body() && !truck) truck = _net->eid_of(l->body());
    if (BigMissile::launch(&w.scene(), nullptr, from, target, {}, side, false, truck)) {
        // The aimed point counts as the blast's place until watch_bursts sees the real burst and
        // puts its own there.
        _launched = _blast_known = true;
        _blast = target;
        say(eng::strfmt("пуск REZA (взрыв через %.0f с)", {double(BigMissile::flight_guess(from.origin, target))}));
    }
    // These are the launchers of all sides, while the order itself is given in the name of the
    // player's side.
    std::vector<eng::Node3D*> trucks;
    for (Launcher* l : artillery::launchers(w))
        if (!l->is_missile() && l->body()) trucks.push_back(l->body());
    if (trucks.empty()) return;
    FireOrderResult r = artillery::order(w, trucks, artillery::ground_at(w, -330.0f, -340.0f), 3, side, 60.0f);
    say(eng::strfmt("залп %d установок по базе: %d/%d/%d", {int(trucks.size()), r.fired, r.out, r.other}));
}

// Keeps a list of missiles in flight with their targets, since a burst missile can no longer be
// asked where it was going. A missile that has disappeared from the scene is taken to have burst.
void NetBot::watch_bursts() {
    for (BigMissile* m : BigMissile::flying(&_world->scene())) {
        bool known = false;
        for (const auto& [ref, at] : _missiles) known = known || ref.get() == m;
        if (!known) _missiles.emplace_back(m, m->target);
    }
    // The index moves on only past a missile still flying. After an erase the next one has slid
    // into the same place.
    for (size_t i = 0; i < _missiles.size();) {
        if (_missiles[i].first.valid() && !_missiles[i].first->is_queued_for_deletion()) {
            ++i;
            continue;
        }
        // Burst: the vehicles within reach now are the ones its blast met.
        if (!_burst) {
            _burst = _blast_known = true;
            _blast = _missiles[i].second;
            if (Player* p = _world->player.get())
                for (const auto& ref : p->vehicles)
                    if (eng::Node3D* v = ref.get(); v && Damage::of(v) && bot::near_burst(v->global_position(), _blast))
                        _near.emplace_back(v);
            say(eng::strfmt("взрыв REZA у %.0f,%.0f: рядом %d", {double(_blast.x), double(_blast.z), int(_near.size())}));
        }
        _missiles.erase(_missiles.begin() + long(i));
    }
    // The gunner's fallback: where the first home jeep stood when the missile went.
    if (_role == bot::Role::Gunner && !_blast_known && _online >= 14.0)
        if (eng::Node3D* j = jeep()) {
            // The time matches the plan's "barrage" at 14 seconds, and the height is dropped as it
            // is for the launch target.
            _blast_known = true;
            _blast = eng::Vec3(j->global_position().x, 0.0f, j->global_position().z);
        }
}

// The bot that should have launched prints nothing if it didn't. After a burst seen here the
// recorded vehicles are counted; with only the place known, the vehicles standing near it now are
// counted instead, and removed wrecks are missed.
void NetBot::zizo_report() {
    if (_role == bot::Role::Heli && !_launched) return;
    int near = 0, dead = 0;
    if (_burst) {
        // Those met by the blast: a wreck removed since counts as dead.
        for (const auto& ref : _near) {
            ++near;
            if (!ref.valid() || Damage::wrecked(ref.get())) ++dead;
        }
    } else if (_blast_known) {
        if (Player* p = _world->player.get())
            for (const auto& ref : p->vehicles)
                if (eng::Node3D* v = ref.get(); v && Damage::of(v) && bot::near_burst(v->global_position(), _blast)) {
                    ++near;
                    dead += Damage::wrecked(v) ? 1 : 0;
                }
    }
    print(bot::zizo_line(nick, role, near, dead));
}

// Boards the attack helicopter, climbs and destroys it at 12 seconds. The barrage and the watch
// for bursts come before the early returns, so they go on after the crash.
void NetBot::heli_tick() {
    auto* h = dynamic_cast<Helicopter*>(attack_heli());
    watch_heli(h);
    // The strike goes whether or not the helicopter is there.
    if (_plan.take("barrage", _online)) barrage();
    watch_bursts();
    // Keeps the time of the first death; a later one doesn't overwrite it.
    if (Vitals* v = _world->vitals.get(); v && v->dead && _died_t < 0.0) _died_t = _online;
    if (!h || _plan.done("crash")) return;
    if (!seated_in()) {
        // As for the jeep: entering the room first stands the player up at his side's spawn,
        // and a seat taken before that throws the helicopter about.
        if (_asked_heli || !_net->eid_of(h) || _in_room < 1.0) return;
        // Toggled only while the target is closed. Without this test the next tick would close the
        // canopy again as it opens.
        if (h->ramp_target < 0.5f) h->toggle_ramp();  // the canopy on this kind
        // Stood at the seat while the canopy still swings, the player is in its way, and the
        // push throws the helicopter off: he steps in once it is open.
        int m = h->ramp_mover();
        // A negative index means there is no moving canopy to wait for, and boarding goes ahead.
        if (m >= 0 && size_t(m) < h->movers.size() && h->movers[size_t(m)].open < Helicopter::OPEN_TO_ENTER) return;
        // From here on the pilot's seat isn't asked for again, unlike the gunner's request, which
        // is repeated.
        _asked_heli = true;
        Player* p = _world->player.get();
        if (SeatPtr s = h->seat("pilot"); s && p) {
            if (s->enter.valid()) p->place(s->enter->global_position(), p->yaw);
            _net->request_seat(h, "pilot", true);
        }
        return;
    }
    if (!seated_in(h)) return;
    _sat_told = true;
    _alt_max = std::max(_alt_max, double(h->get_altitude()));
    h->engine_on = true;
    // Full lift until 9 seconds, then a lower setting for the last three before the crash. Both
    // values are written each tick, so nothing else can leave the engine off for long.
    h->collective = _online < 9.0 ? 1.0f : 0.55f;
    if (_plan.take("crash", _online)) crash(h);
}

// Follows the host's helicopter from the second seat. Watching for bursts and taking the gear come
// first, so they don't depend on the helicopter being there.
void NetBot::gunner_tick() {
    watch_bursts();
    if (_online >= 8.0 && !_plan.done("gear"))
        if (WorldGear* g = WorldGear::by_gid(*_world, CACHE_GID); g && _plan.take("gear", _online)) {
            // The taking is announced while the item still exists; after that it may be removed
            // here.
            WorldGear::share_take(g);
            g->queue_free();
            say(eng::strfmt("забрал предмет склада %d", {CACHE_GID}));
        }
    auto* h = dynamic_cast<Helicopter*>(attack_heli());
    watch_heli(h);
    // The gunner rides in a copy flown by the other peer. Where the helicopter isn't a puppet
    // there is nobody to ride with.
    if (!h || !_net->is_puppet(h)) return;
    Player* p = _world->player.get();
    if (!p) return;
    if (!seated_in()) {
        // Waits for somebody in the pilot's seat before asking. The requests stop once the bot has
        // sat down, so after leaving the seat it doesn't climb in again.
        SeatPtr pilot = h->seat("pilot");
        // Asked again each second: the helicopter may lift off before the first answer.
        if (!_sat_told && !Damage::wrecked(h) && _online >= _gunner_ask && pilot && pilot->who.valid())
            if (SeatPtr s = h->seat("gunner")) {
                _asked_heli = true;
                _gunner_ask = _online + 1.0;
                if (s->enter.valid()) p->place(s->enter->global_position(), p->yaw);
                _net->request_seat(h, "gunner", true);
            }
    } else if (seated_in(h)) {
        // Measured from the gunner's own body, which shows that he was really carried up, and not
        // from the helicopter's altitude.
        _alt_max = std::max(_alt_max, double(p->global_position().y));
        if (!_sat_told) {
            _sat_told = true;
            _seated_t = _online;
            say("сел стрелком");
        }
    }
    Vitals* v = _world->vitals.get();
    if (v && v->dead && _died_t < 0.0) {
        // Noted once, with the place and the helicopter's state at that moment, so the pair's
        // lines show whether the death went with the wreck.
        _died_t = _online;
        eng::Vec3 at = p->global_position();
        say(eng::strfmt("погиб, стоит в %.0f,%.0f,%.0f, вертолёт разбит: %s",
                        {double(at.x), double(at.y), double(at.z), std::string(Damage::wrecked(h) ? "true" : "false")}));
    }
}

// The report of the helicopter pair: burnt ground, the cache item and the missile's toll each get
// a line before the judged record.
void NetBot::heli_report() {
    NetWorld* net = _net.get();
    BurnMap* burns = _world->burn_map.get();
    print(bot::burn_line(nick, role, burns ? int(burns->tile_count()) : 0));
    // Prints whether the cache item still exists here. The gunner takes it, so the pilot's line
    // shows whether the taking reached the other peer.
    print(bot::gear_line(nick, role, WorldGear::by_gid(*_world, CACHE_GID) != nullptr));
    zizo_report();
    bot::HeliCheck c;
    c.nick = nick;
    c.role = role;
    Player* p = _world->player.get();
    Vitals* v = _world->vitals.get();
    // `dead` is the state at this moment, while died_t keeps the first death, so a player who came
    // back to life still has a time.
    c.dead = v && v->dead;
    c.died_t = _died_t;
    c.seated = _sat_told;
    c.alt = _alt_max;
    c.heli_dead = _heli_wrecked;
    // True only for a helicopter that was seen and whose node has since gone.
    c.wreck_gone = _heli_known && !_heli_seen.valid();
    c.pos = p ? p->global_position() : eng::Vec3(0.0f);
    c.players = players();
    c.transport = net->fast.transport_name();
    c.sent = net->stats.sent;
    c.recv = net->stats.recv;
    print(bot::check_line(c));
    auto failed = bot::failures(c);
    _failed = !failed.empty();
    print(bot::verdict_line(nick, failed));
    _reported = 0.0;
}

}  // namespace game
