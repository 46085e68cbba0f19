#pragma once
// The account and room side of online play: sign-in (password, registration or stored token),
// the room list, creating, joining and leaving rooms, kicks, the room chat and entering a room's
// world. It consumes the session messages and hands every other one on through `message`.
#include <deque>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/variant.h"

namespace eng {
class CredentialStore;
}

namespace game {

class NetClient;

struct RoomListing {
    int id = 0;
    std::string name;
    int players = 0;
    int max = 0;
    bool locked = false;
    std::string host;
};

struct RoomMember {
    int slot = 0;
    std::string nick;
    int rtt = 0;
    bool udp = true;
};

struct RoomInfo {
    std::string name;
    int players = 0;
    int max = 0;
    int host_slot = 0;
    std::vector<RoomMember> list;
    bool empty() const { return name.empty() && list.empty(); }
    static RoomInfo from(const eng::Variant& v);
};

struct ChatLine {
    std::string from;
    std::string text;
};

class NetSession : public eng::Node {
public:
    static constexpr size_t CHAT_KEEP = 200;

    NetSession();
    ~NetSession() override;

    std::string phase = "offline";  // "offline", "connecting", "online" or "game"
    std::string status;
    std::string error_text;
    std::string error_code;  // the relay's code of the last error ("login_taken"...)
    std::string login, nick;
    eng::Variant stats;
    int online = 0;
    std::vector<RoomListing> rooms;
    RoomInfo room;
    int my_slot = 0;
    int my_eid = 0;
    std::deque<ChatLine> chat;
    int udp_port = 0;
    std::string version;  // the game version text; the welcome must not name another
    // Where the token lives, with the address that issued it ("net_token", "net_token_server"):
    // the run's one credential store (Settings::credentials); none keeps it in memory only.
    eng::CredentialStore* credentials = nullptr;

    eng::Signal<> changed;
    eng::Signal<> rooms_changed;
    eng::Signal<std::string, std::string> chat_received;
    eng::Signal<std::string> notice;
    eng::Signal<const eng::Variant&> joined;
    eng::Signal<std::string> left;
    eng::Signal<const eng::Variant&> message;

    NetClient* client() const { return _client; }

    void sign_in(const std::string& address, const std::string& login, const std::string& password);
    void sign_up(const std::string& address, const std::string& login, const std::string& nick,
                 const std::string& password);
    void sign_in_token(const std::string& address, const std::string& token);
    void sign_out();
    void refresh_rooms();
    void create_room(const std::string& name, const std::string& password, int max_players);
    void join_room(int room_id, const std::string& password);
    void leave_room();
    void kick(int slot);
    void say(const std::string& text);
    void send(const eng::Variant& message);

    bool in_game() const { return phase == "game"; }
    bool is_host() const { return my_slot != 0 && my_slot == room.host_slot; }
    int rtt() const;
    std::string nick_of(int slot) const;
    // The stored token, only when it was issued by this address.
    std::string stored_token(const std::string& address) const;

private:
    void open_for(const std::string& address, eng::Variant pending);
    void on_connected();
    void on_disconnected(const std::string& reason);
    void on_received(const eng::Variant& msg);
    void on_error(const eng::Variant& msg);
    void leave_world(const std::string& reason);
    void store_token(const std::string& token);

    NetClient* _client = nullptr;
    eng::Variant _pending;
    std::string _pending_address;
};

}  // namespace game
