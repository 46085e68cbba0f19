#pragma once
// The pause menu: page "main" (resume, network, graphics, leave the room, quit) and page "net",
// the front of online play (sign-in or registration, the room list, creating and joining rooms,
// and inside a room its members, the host's kicks and the room chat). It drives the session;
// what it asks of it goes through `ops`, which setup binds to the session (tests record them).
//
// Passwords are typed into masked entries, handed to the session and wiped once signed in;
// they are never logged, shown or kept in the settings. Everything the server sends (its
// error texts, nicks, room names, chat) is drawn as plain text.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/input/input_map.h"

namespace eng {
struct InputEvent;
}

namespace game {

class NetSession;
class SettingsMenu;
class World;

// A request to enter a room: create one, or join one by its id.
struct RoomRequest {
    enum class Op { Create, Join };
    Op op = Op::Join;
    std::string name;  // create
    std::string pass;  // may be empty
    int max = 8;       // create: 2..16
    int room = 0;      // join
};

class MainMenu : public eng::Node {
public:
    static constexpr int LAYER = 61;
    static constexpr int MAX_MIN = 2, MAX_MAX = 16, MAX_START = 8;
    static constexpr size_t CHAT_KEEP = 200;

    // What the menu asks of the session and the process; each one left empty goes to the
    // session. Test seam: the menu tests set their own.
    struct Ops {
        std::function<void(const std::string& server, const std::string& login, const std::string& pass)> sign_in;
        std::function<void(const std::string& server, const std::string& login, const std::string& nick,
                           const std::string& pass)>
            sign_up;
        std::function<void(const std::string& server, const std::string& token)> sign_in_token;
        std::function<void()> sign_out, refresh_rooms, leave_room;
        std::function<void(const RoomRequest&)> enter_room;
        std::function<void(int slot)> kick;
        std::function<void(const std::string& text)> say;
        // Ends the process at once (the settings are saved and the crash log cleaned first).
        std::function<void()> quit;
    };

    MainMenu();
    ~MainMenu() override;

    // Gives the menu its session and settings screen; every op left empty goes to the session.
    void setup(NetSession* session, SettingsMenu* settings_menu);
    // The world-build stage: the settings screen and this menu, the switches "settings" and "open".
    static void build(World& world);

    // A room entry the player asked for, as a relay request ({"op": "create", "name", "pass",
    // "max"} or {"op": "join", "room", "pass"}); the game decides whether the world is built
    // afresh first.
    eng::Signal<eng::Variant> room_requested;

    void open(const std::string& page = "main");
    void close();
    bool back();
    bool is_open() const { return _open; }
    bool shown() const { return _open && !_hidden; }
    const std::string& page() const { return _page; }

    Ops ops;

    // What the buttons and entries do (the drawing calls these).
    void press_resume() { close(); }
    void press_net();
    void press_graphics();
    void press_leave_room();
    void press_quit();
    void press_back();
    void sign_in();
    void toggle_register();
    void create_account();
    void store_server();
    void select_room(int id);
    void join();
    void create();
    void send_chat();

    // The entries, as typed.
    struct Entries {
        std::string login, password, nick, server;
        std::string room_pass;                  // for the selected locked room
        std::string room_name, room_new_pass;   // create
        int max = MAX_START;
        std::string chat;
    };
    Entries entries;
    bool register_form() const { return _register; }
    int selected_room() const { return _selected; }
    // The status line: text and whether it is a warning.
    std::pair<std::string, bool> status_line() const;
    // The page's block by the session's phase: "login", "rooms" or "room".
    std::string block() const;
    // A locked room is selected: its password row shows.
    bool password_row() const;
    struct ChatEntry {
        std::string from, text;
    };
    const std::deque<ChatEntry>& chat_log() const { return _chat; }
    // The member slots whose rows carry a kick button: every other member's, for the host.
    std::vector<int> kick_slots() const;
    // Refreshes the network page from the session (fills empty entries, the one token try).
    void refresh();
    void refresh_rooms();
    // The key and action handling (the input map's handler).
    bool on_input(const eng::InputEvent& e);

    // The menu's row texts, drawn as plain text.
    static std::string room_row(const std::string& name, int players, int max, bool locked, const std::string& host);
    static std::string member_row(const std::string& nick, int rtt, bool host, bool no_udp);

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void draw();
    void draw_main();
    void draw_net();
    void draw_login();
    void draw_rooms();
    void draw_room();
    void listen();
    void show_page(const std::string& page);
    void hold(bool on);
    void restore_pointer();
    void wipe_password();
    NetSession* sess() const;
    void on_settings_closed();

    eng::NodeRef<NetSession> _session;
    eng::NodeRef<SettingsMenu> _settings_menu;
    bool _open = false, _hidden = false;
    std::string _page = "main";
    std::vector<std::string> _history;
    bool _register = false;
    bool _token_tried = false;
    bool _listening = false;
    int _selected = -1;
    std::string _local_status;  // a message of the menu's own, until the next action
    std::deque<ChatEntry> _chat;
    eng::InputMap::MouseMode _pointer = eng::InputMap::MouseMode::Captured;
    bool _focus_chat = false;
    int _layer = 0;
    int _handler = 0;
};

}  // namespace game
