// The main scene's side of online play: room entry, and room requests that wait for a fresh
// world.
#include <algorithm>

#include "engine/core/log.h"
#include "engine/physics/rigid_body.h"
#include "engine/io/translation.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/player/player_spawn.h"
#include "game/player/player_stages.h"
#include "game/ui/main_menu.h"
#include "game/player/player_seats.h"
#include "game/world/tree_break.h"

namespace game {

// A world without a main menu has nobody to send requests, so nothing is connected. Otherwise each
// request the menu emits goes through enter_room, which decides between sending it now and
// rebuilding first.
void MainScene::follow_room_requests() {
    MainMenu* menu = _world->main_menu.get();
    if (!menu) return;
    menu->room_requested.connect([this](const eng::Variant& req) { enter_room(req); }, this);
}

// Any one of three signs is enough: altered structures, a felled trunk whose node still exists, or
// a wreck among the player's vehicles. A fallen entry whose node is gone doesn't count.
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

// Any op other than "create" is taken as a join. A create request without "max" asks for 8 places.
// With no session the request is dropped silently.
void MainScene::send_room_request(const eng::Variant& req) {
    NetSession* session = _world->session.get();
    if (!session) return;
    if (req.get("op").as_string() == "create")
        session->create_room(req.get("name").as_string(), req.get("pass").as_string(), int(req.get("max").as_int(8)));
    else
        session->join_room(int(req.get("room").as_int()), req.get("pass").as_string());
}

// A scene that has been in a room once counts as used even if nothing in it is broken, so its next
// request goes through the rebuild. The request is stored before the old room is left and the
// scene replaced, because resume_room in the new scene reads it from the settings.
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
    // The switches and hooks are copied, and the deferred call captures the copies and the parent
    // rather than this scene, which is already queued for deletion by the time the new one is
    // added.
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
    // The stored request is cleared before any check, so it gets one try: without a token for the
    // server it is dropped, and a later start doesn't find it again.
    settings->pending_room = eng::Variant::dict();
    std::string token = settings->token_for(settings->net_server);
    if (req.size() == 0 || token.empty()) return;
    eng::NodeRef<MainScene> self(this);
    auto done = std::make_shared<bool>(false);
    // The signal can fire many times during a sign-in. The shared flag is set before the request
    // goes out, so a change signalled during the send can't send it twice, and self guards against
    // a scene that has gone meanwhile.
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
    session->sign_in_token(settings->net_server, token);
}

// From here on enter_room treats this world as used. A seated player leaves the seat before being
// placed, and the slot number picks the offset that keeps members from standing on one spot.
void MainScene::on_room_entered(const eng::Variant& world) {
    _was_in_room = true;
    Player* p = _world->player.get();
    if (p && p->seated()) PlayerSeats::leave_seat(*_world);
    int slot = int(world.get("slot").as_int());
    PlayerStages::place_at_side(*_world, PlayerSpawn::slot_offset(slot));
}

}  // namespace game
