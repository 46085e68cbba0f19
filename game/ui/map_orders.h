#pragma once
// The map's order panel: tabs for the rocket trucks and the heavy missile (and the squads when
// the bot orders grant them), the list of the side's launchers with their status, the salvo
// and spread choices, and firing the selection at a point with the reason of any refusal.
// It knows launchers only through their role (game/combat/launcher.h).
#include <array>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class Launcher;
struct LauncherHud;
class World;

class MapOrders {
public:
    static constexpr std::array<const char*, 3> TABS{"ART_TAB_ROCKETS", "ART_TAB_MISSILE", "SQ_TAB"};
    static constexpr int TAB_SQUADS = 2;
    static constexpr float PANEL_W = 360.0f, PANEL_Y = 164.0f, ROW_H = 38.0f, M = 18.0f;
    static constexpr float SPREAD_MAX = 200.0f, SPREAD_STEP = 10.0f;
    // What a truck without a launcher stands in with.
    static constexpr float ROCKET_MIN = 160.0f, ROCKET_MAX = 2400.0f;
    static constexpr float MISSILE_MIN = 800.0f, MISSILE_MAX = 7000.0f;

    struct Rect {
        eng::Vec2 pos{0.0f}, size{0.0f};
        bool contains(eng::Vec2 p) const {
            return size.x > 0.0f && p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.x && p.y < pos.y + size.y;
        }
    };
    // Where the panel's controls stand for this many units (empty rects for absent controls).
    struct Layout {
        std::vector<Rect> tabs;
        Rect all;
        std::vector<Rect> rows;
        std::array<Rect, 4> salvos{};
        Rect spread, bar;
        Rect panel;
    };
    Layout layout(size_t units) const;

    int tab = 0;
    std::vector<eng::NodeRef<eng::Node3D>> selection;  // truck bodies, in order of selection
    int salvo = 1;
    float spread = 0.0f;  // metres, multiples of SPREAD_STEP
    bool target_mode = false;
    bool squads = false;  // the bot orders grant the player's side its squads

    int tab_count() const { return squads ? 3 : 2; }
    // The units the panel lists: the selection in target mode, none on the squad tab, else the
    // side's launchers of the tab's kind by unit number.
    std::vector<Launcher*> units(World& w) const;

    bool selected(const eng::Node3D* body) const;
    void toggle(eng::Node3D* body);
    // Drops freed trucks from the selection.
    void prune();
    size_t live_selection() const;

    // A tap on one of the panel's controls; false when it hit none.
    bool tap(World& w, eng::Vec2 p);
    // A press on the spread control starts sliding; each position while sliding sets it.
    bool on_spread(World& w, eng::Vec2 p) const;
    void slide(World& w, float x);

    // Fires the selection at a world point (x, z); the message line's text either way.
    struct Fired {
        bool ok = false;
        std::string message;
    };
    Fired fire(World& w, eng::Vec2 xz);
    // Why the last order was refused, from the selection.
    std::string refusal(World& w) const;

    // A launcher's status line: its status, then the reload seconds while it reloads.
    static std::string status_text(const LauncherHud& hud);
};

}  // namespace game
