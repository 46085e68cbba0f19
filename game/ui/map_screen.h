#pragma once
// The full-screen world map (layer 50): the world's picture with live marks over it, panned by
// dragging and zoomed by the wheel or two fingers, a mark to teleport to or fire at, and the
// order panel of the side's launchers (MapOrders). M opens it when no other screen is up; a
// launcher truck's driver opens it in target mode, where one tap fires that truck.
//
// The whole layer is drawn at the touch factor `ui`: every position here is in logical
// pixels, window pixels divided by `ui`.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/input/input_map.h"
#include "game/combat/launcher.h"
#include "game/ui/map_orders.h"
#include "game/ui/map_view.h"

struct ImDrawList;

namespace eng {
struct InputEvent;
}

namespace game {

class SquadPanel;
class World;

class MapScreen : public eng::Node, public TargetPicker {
public:
    static constexpr int LAYER = 50;
    static constexpr float TAP_SLOP = 8.0f;
    static constexpr float ZOOM_STEP = 1.5f;
    static constexpr float WHEEL_STEP = 1.15f;
    static constexpr float MARK_NEAR = 24.0f;   // a tap this close to the mark clears it
    static constexpr float UNIT_NEAR = 14.0f;   // a tap this close to a listed truck toggles it
    static constexpr float PINCH_MIN = 4.0f;
    static constexpr double MESSAGE_S = 3.0;
    // The heavy missile's certain and outer blast radii (its own constants once it flies).
    static constexpr float MISSILE_KILL = 100.0f, MISSILE_HURT = 150.0f;
    // The two place labels.
    struct Place {
        const char* key;
        eng::Vec2 at;
    };
    static constexpr Place PLACES[2] = {{"MAP_DESERT_FIELD", {-150.0f, -260.0f}}, {"MAP_JUNGLE_FIELD", {4700.0f, -100.0f}}};

    MapScreen();
    ~MapScreen() override;

    // The world-build stage: the map over the world's vehicles, its teleport, and "--map".
    static void build(World& w);

    void open();
    // Target mode for these trucks (the first is the one whose driver pressed fire).
    void open_target(const std::vector<eng::Node3D*>& trucks) override;
    void close();
    bool is_open() const { return _open; }

    MapView view;
    MapOrders orders;
    std::optional<eng::Vec2> mark;  // world (x, z); kept across closing
    float ui = 1.0f;
    // The vehicles it shows: the world's at build, then each the depot spawns.
    std::vector<eng::NodeRef<eng::Node3D>> vehicles;

    // (mark x, 0, mark z) when the teleport button is tapped.
    eng::Signal<eng::Vec3> teleport_requested;

    // The message line and its seconds left.
    const std::string& message() const { return _message; }
    double message_left() const { return _message_t; }
    void say(std::string text);

    enum class ButtonId { ZoomIn, ZoomOut, Me, Close, Teleport, Fire };
    struct Button {
        ButtonId id;
        const char* label;
        MapOrders::Rect rect;
    };
    // The screen buttons present now, in the order taps test them.
    std::vector<Button> buttons() const;

    // What a tap at a logical point did, first match wins.
    enum class Tap { Button, Panel, Squad, Fire, Unit, MarkCleared, MarkSet };
    Tap tap(eng::Vec2 p, bool shift = false);

    bool on_input(const eng::InputEvent& e);
    // A launcher's status line (the rows and the heads-up display share it).
    static std::string status_text(const LauncherHud& hud);

    // Shown exactly while the squad tab is up (made on first need); hidden, its pick ends.
    void update_squad_panel();
    // The squad tab's panel (null until first shown).
    SquadPanel* squad_panel() const { return _squad_panel.get(); }

    // Fingers now down (for tests of the pinch).
    size_t fingers() const { return _fingers.size(); }
    bool pressing() const { return _pressing; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void opening();
    void center_on_player();
    std::optional<eng::Vec3> player_pos() const;
    // The bot orders grant the squad tab where the side's bots take the player's orders.
    bool squads_granted() const;
    void fire_at(eng::Vec2 xz);
    void draw();
    void draw_panel(ImDrawList* dl, World& w);
    void draw_reach(ImDrawList* dl, World& w);
    void draw_missile_marks(ImDrawList* dl, World& w);

    bool _open = false;
    std::unique_ptr<SquadPanel> _squad_panel;
    double _last_delta = 0.0;
    std::string _message;
    double _message_t = 0.0;
    double _clock = 0.0;

    // Press state.
    eng::Vec2 _press{0.0f};
    bool _pressing = false, _dragged = false, _sliding = false;
    struct Finger {
        int index;
        eng::Vec2 at;
    };
    std::vector<Finger> _fingers;  // in order of going down

    eng::InputMap::MouseMode _pointer_mode = eng::InputMap::MouseMode::Captured;
    int _layer = 0;
    int _handler = 0;
};

}  // namespace game
