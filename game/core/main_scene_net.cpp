// The main scene's side of online play: the hooks the world replication calls, room entry,
// and room requests that wait for a fresh world.
#include <algorithm>

#include "engine/core/log.h"
#include "engine/physics/rigid_body.h"
#include "engine/io/translation.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/core/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/player/player_spawn.h"
#include "game/player/player_stages.h"
#include "game/ui/hud.h"
#include "game/ui/main_menu.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep_scenes.h"
#include "game/world/tree_break.h"

namespace game {

// The spot alone decides what is made; the sub name is not used.
eng::Node3D* MainScene::net_spawn_at(const std::string& /*sub*/, int spot) {
    Depot* depot = _world->depot.get();
    return depot ? depot->net_make(spot) : nullptr;
}

void MainScene::net_roles(bool online, bool host) {
    if (Depot* depot = _world->depot.get()) {
        depot->set_roles(online, host);
        NetWorld* net = _world->net.get();
        eng::NodeRef<NetWorld> ref(net);
        // The depot keeps this hook, so it goes through a NodeRef and does nothing once the net
        // world is gone.
        depot->hooks.request_spawn = [ref](int spot, const std::string& sub) {
            if (NetWorld* n = ref.get()) n->request_spawn(sub, spot);
        };
    }
}

// Writes one line to the feed, the first case that fits: a named bot, another player, then the
// cause alone. With slot 2, by 2 and why "fall" the killer is the victim himself, so the line is
// FEED_DIED with FEED_FALL. An unlisted why reads as FEED_SHOT.
void MainScene::net_died(int slot, int by, const std::string& why, const std::string& bot) {
    Hud* hud = _world->hud.get();
    NetSession* session = _world->session.get();
    if (!hud) return;
    auto nick = [session](int s) {
        std::string n = session ? session->nick_of(s) : std::string();
        return n.empty() ? std::string("?") : n;
    };
    std::string who = nick(slot);
    if (!bot.empty()) return hud->feed_line(eng::trf("FEED_KILLED", {bot, who}));
    if (by > 0 && by != slot) return hud->feed_line(eng::trf("FEED_KILLED", {nick(by), who}));
    const char* cause = why == "blast" ? "FEED_BLAST" : why == "nuke" ? "FEED_NUKE" : why == "fall" ? "FEED_FALL"
                        : why == "other" ? "FEED_WRECK" : "FEED_SHOT";
    hud->feed_line(eng::trf("FEED_DIED", {who, eng::tr(cause)}));
}

// One sign of use is enough: a changed structure, a fallen tree that still exists, or a wreck
// among the player's vehicles.
bool MainScene::world_changed() const {
    if (auto* structures = _world->find<Structures>(); structures && structures->changed()) return true;
    if (auto* trees = _world->find<TreeBreak::State>())
        for (const auto& t : trees->fallen)
            if (t.valid()) return true;
    if (Player* p = _world->player.get())
        for (const auto& v : p->vehicles)
            if (Damage::wrecked(v.get())) return true;
    return false;
}

void MainScene::send_room_request(const eng::Variant& req) {
    NetSession* session = _world->session.get();
    if (!session) return;
    // Any op other than "create" is taken as a join.
    if (req.get("op").as_string() == "create")
        session->create_room(req.get("name").as_string(), req.get("pass").as_string(), int(req.get("max").as_int(8)));
    else
        session->join_room(int(req.get("room").as_int()), req.get("pass").as_string());
}

// Sends the request at once from an unused world. Otherwise it stores the request, leaves the
// current room and rebuilds the scene, where resume_room() picks the request up. Storing comes
// first because the reload may end this scene.
void MainScene::enter_room(const eng::Variant& req) {
    if (!req.is_dict()) return;
    if (!_was_in_room && !world_changed()) return send_room_request(req);
    // A used world is built afresh first; the request waits in the settings across the reload.
    if (Settings* s = Settings::of(this)) s->pending_room = req;
    NetSession* session = _world->session.get();
    if (session && session->in_game()) session->leave_room();
    if (_hooks.reload) return _hooks.reload();
    eng::Node* parent = this->parent();
    if (!parent) return;
    // Copied to locals because this node is already queued for deletion when the deferred call
    // runs, so the lambda must not touch its members.
    Switches sw = _switches;
    Hooks h = _hooks;
    queue_free();
    parent->call_deferred([parent, sw, h] { parent->add<MainScene>(sw, h); });
}

void MainScene::resume_room() {
    Settings* settings = Settings::of(this);
    NetSession* session = _world->session.get();
    if (!settings || !session) return;
    eng::Variant req = settings->pending_room;
    // Cleared before any check, so a request is tried once: without a token, or after a failed
    // sign-in, it is dropped and does not come back at the next reload.
    settings->pending_room = eng::Variant::dict();
    std::string token = settings->token_for(settings->net_server);
    if (req.size() == 0 || token.empty()) return;
    eng::NodeRef<MainScene> self(this);
    // The signal can fire many times and the lambda outlives this call, so the flag is shared; it
    // lets the request go out only once.
    auto done = std::make_shared<bool>(false);
    session->changed.connect([self, session, req, done] {
        MainScene* main = self.get();
        if (*done || !main) return;
        if (session->phase == "online") {
            *done = true;
            main->send_room_request(req);
        } else if (session->phase == "offline" && !session->error_text.empty()) {
            *done = true;
            eng::Log::warn("GAME: the room could not be entered again: " + session->error_text);
            // The player signs in by hand from the network page.
            if (MainMenu* menu = main->world().main_menu.get()) menu->open("net");
        }
    }, this);
    // Called after the connect, so a phase change raised during the call itself is not missed.
    session->sign_in_token(settings->net_server, token);
}

void MainScene::on_room_entered(const eng::Variant& world) {
    // From now on enter_room() rebuilds the world even if nothing in it looks changed.
    _was_in_room = true;
    Player* p = _world->player.get();
    // A seated player leaves the vehicle before being placed, so that he is moved on foot.
    if (p && p->seated()) JeepScenes::leave_seat(*_world);
    int slot = int(world.get("slot").as_int());
    // The offset comes from the slot the room gave, so it differs by slot rather than by who
    // arrives first.
    PlayerStages::place_at_side(*_world, PlayerSpawn::slot_offset(slot));
    if (Hud* hud = _world->hud.get()) hud->chat_line(eng::trf("TOAST_NET_ENTERED", {world.get("room").get("name").as_string()}));
}

}  // namespace game
