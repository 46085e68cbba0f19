#pragma once
// The panel the player commands his side's bots from: squads and their soldiers, ticks on
// single soldiers, and orders, roles, vehicles and squad changes for the ticked ones (or the
// squad shown, or everybody). Orders that need a place wait for a ground point from the host
// (the map's squad tab, the satellite view's order mode). Every change goes through the bot
// manager's BotOrders, which saves it offline and shares it with the side online.
//
// The model is plain state and actions; draw() lays it out as a widget window at the host's
// logical position, scaled by the host's factor times the panel's own ("squad_ui").
#include <map>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {
class Ui;
}

namespace game {

class BotOrders;
class Trooper;
class World;

class SquadPanel {
public:
    static constexpr float UI_MIN = 0.8f, UI_MAX = 2.0f, UI_STEP = 0.2f;
    static constexpr int NEW_ID = 9999;  // the target entry that makes a new squad
    static constexpr float MOVE_R = 25.0f, GUARD_R = 35.0f, PATROL_R = 20.0f;
    static constexpr double REFRESH_S = 1.0;
    static constexpr float MIN_W = 380.0f;

    explicit SquadPanel(World& w);

    // The bot manager's orders; null without bots.
    BotOrders* orders() const;

    int squad = 1;      // shown; -1 every squad
    int picking = -1;   // the order type waiting for a point, or -1
    std::map<int, bool> ticks;        // by bot number
    std::vector<eng::Vec2> patrol;    // world (x, z) of the route picked so far
    std::map<int, bool> vehicle_on;   // by depot spot index
    bool allow = true;                // the vehicles switch
    std::string hint;                 // shown text (already translated)
    size_t target = 0;                // chosen entry of targets()
    bool visible = false;
    eng::Vec2 pos{18.0f, 70.0f};      // in the host's logical units
    float host_scale = 1.0f;

    // The panel's own scale from the settings, clamped.
    float scale() const;

    // The soldiers an action applies to, by ascending number: the ticked ones, else the shown
    // squad's (every one of the side with squad -1).
    std::vector<int> acted_on() const;
    std::vector<Trooper*> side_bots() const;

    struct Row {
        int number = 0;
        std::string text;
        bool ticked = false;
    };
    std::vector<Row> rows() const;
    // One soldier's line: nick, role, state and, where this peer knows it, health.
    std::string row_text(const Trooper& t) const;

    struct VehicleToggle {
        int spot = 0;
        std::string key;  // the icon's class key
        std::string tip;
        bool on = false;
    };
    std::vector<VehicleToggle> vehicle_grid() const;

    struct Target {
        int id = 0;
        std::string label;
    };
    std::vector<Target> targets() const;

    // The controls.
    void resize_by(float step);  // A- / A+
    void show_squad(int s);
    void add_squad();
    void tick(int number, bool on);
    void start_pick(int type);
    void wait();
    void set_role(int role);
    void set_allow(bool on);
    void toggle_vehicle(int spot);
    void clear_vehicles();
    void move_to_target();
    void exclude();
    void clear_all();
    void show_all();
    // A ground point (x, z) for the pending order; ignored without one.
    void point(eng::Vec2 w, bool shift);
    void end_pick();
    // Squads, rows, vehicle switch and toggles, target list, anew.
    void refresh();

    // The panel's rectangle in the host's logical units (for passing mouse events to it).
    struct Rect {
        eng::Vec2 pos{0.0f}, size{0.0f};
        bool contains(eng::Vec2 p) const {
            return size.x > 0.0f && p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.x && p.y < pos.y + size.y;
        }
    };
    Rect hit_rect() const;

    // Lays the panel out for this frame (every second its rows are rebuilt).
    void draw(eng::Ui& ui, double delta);

    // The icon rectangles of a vehicle class key (x, y, w, h in a 28 x 20 image), wheels last.
    struct IconRect {
        float x, y, w, h;
        bool wheel = false;
    };
    static std::vector<IconRect> icon_of(const std::string& key);
    static std::string class_key(const std::string& sub);

private:
    World& _world;
    std::vector<int> _squads;
    std::vector<Row> _rows;
    double _refresh_t = 0.0;
    eng::Vec2 _size{MIN_W, 200.0f};  // drawn size in panel units
};

}  // namespace game
