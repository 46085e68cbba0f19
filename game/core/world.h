#pragma once
// The context of one built world: where the world's subsystems find each other and where every
// registry of the world lives. The main scene owns one per build, so everything here goes with
// the world and a reload starts afresh, with nothing to clear by hand.
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "game/core/bot_roster.h"
#include "game/core/fire_maker.h"
#include "game/core/local_player.h"
#include "game/core/net_link.h"
#include "game/core/role_ref.h"
#include "game/core/switches.h"

namespace eng {
class Camera;
class SceneTree;
}  // namespace eng

namespace game {

class AARounds;
class Airfield;
class Atmosphere;
class Avatar;
class Bots;
class Bullets;
class CameraRig;
class BurnMap;
class Depot;
class Hud;
class MainMenu;
class ModeScreen;
class NetSession;
class NetWorld;
class Player;
class Settings;
class SettingsMenu;
class InventoryScreen;
class Terrain;
class TouchControls;
class Vegetation;
class Vitals;
class VitalsUI;

class World;

// The node a world hangs under (the app's main scene, or a test's): what lets any node of the
// world find its context, without the world knowing what built it.
class WorldScene : public eng::Node3D {
public:
    using eng::Node3D::Node3D;
    // Null while the world is being torn down (its nodes must not reach into it then).
    virtual World* world_if_alive() const = 0;
};

class World {
public:
    World(WorldScene& scene, const Switches& switches);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world a node belongs to: that of the nearest main scene among the node and its
    // ancestors; null for a node outside any world (or one whose world is being torn down).
    static World* of(const eng::Node* node);

    // The node the world's objects hang under.
    WorldScene& scene() const { return _scene; }
    eng::SceneTree* tree() const;
    const Switches& switches() const;
    // The run's settings (a service of the tree); null in bare test trees.
    Settings* settings() const;

    // The world's subsystems, one ref each; empty until their stage has built them.
    eng::NodeRef<Atmosphere> atmosphere;
    eng::NodeRef<Terrain> terrain;
    eng::NodeRef<Airfield> airfield, jungle;
    eng::NodeRef<Vegetation> vegetation;
    eng::NodeRef<eng::Camera> camera;  // the current view's camera
    eng::NodeRef<Player> player;
    RoleRef<LocalPlayer> local_player;  // the same node, as the subsystems below him see him
    eng::NodeRef<CameraRig> rig;
    eng::NodeRef<Vitals> vitals;
    eng::NodeRef<Avatar> avatar;  // the local player's body
    eng::NodeRef<VitalsUI> vitals_ui;
    eng::NodeRef<Hud> hud;
    eng::NodeRef<NetSession> session;
    eng::NodeRef<NetWorld> net;
    RoleRef<NetLink> net_link;  // the same node, as the subsystems below it see it
    const FireMaker* fire_maker = nullptr;  // the effects' fires; none in a world without them
    eng::NodeRef<ModeScreen> mode_screen;
    eng::NodeRef<SettingsMenu> settings_menu;
    eng::NodeRef<MainMenu> main_menu;
    eng::NodeRef<InventoryScreen> inventory_screen;
    eng::NodeRef<TouchControls> touch_controls;  // only while playing by touch
    eng::NodeRef<Bullets> bullets;
    eng::NodeRef<BurnMap> burn_map;
    eng::NodeRef<Depot> depot;
    eng::NodeRef<Bots> bots;  // none with the switch "nobots"
    eng::NodeRef<AARounds> aa_rounds;
    RoleRef<BotRoster> bot_roster;  // the same node, as the network world sees it

    // The parsed airfield layouts (the jungle's even when its buildings are left out).
    eng::Variant airfield_layout = eng::Variant::dict();
    eng::Variant jungle_layout = eng::Variant::dict();

    // Per-world state by type: made on first use, destroyed with the world. A subsystem keeps
    // its registries here (a struct of its own), never in statics.
    template <class T>
    T& get() {
        auto it = _state.find(std::type_index(typeid(T)));
        if (it == _state.end()) {
            auto made = std::make_shared<T>();
            T* raw = made.get();
            _state.emplace(std::type_index(typeid(T)), std::move(made));
            _order.push_back(std::type_index(typeid(T)));
            return *raw;
        }
        return *static_cast<T*>(it->second.get());
    }
    // The state of type T if some stage made it, else null.
    template <class T>
    T* find() const {
        auto it = _state.find(std::type_index(typeid(T)));
        return it == _state.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    size_t state_count() const { return _state.size(); }

    // The fleet's lists; the vehicle factories fill them in making order.
    using VehicleRef = eng::NodeRef<eng::Node3D>;
    VehicleRef jeep, plane;
    std::vector<VehicleRef> jeeps, enemy_jeeps, helis, launchers, air_defense, armor, enemies;
    // The world's objects by network identity: a removed vehicle leaves an empty entry, so
    // every later index still names the same object on every peer.
    std::vector<VehicleRef> spawn_list;
    // The flying bodies the anti-aircraft rounds' fuse bursts beside (their factories add them).
    std::vector<VehicleRef> aircraft;

    // Takes a vehicle out of the game: out of every list (its spawn-list entry emptied), the
    // next base jeep becomes `jeep`, `vehicle_removed` tells its holders (seats, holds, winch,
    // carried items) to let go, and it is freed at the end of the frame. Nothing for none or
    // a vehicle already on its way out.
    void remove_vehicle(eng::Node3D* v);
    eng::Signal<eng::Node3D*> vehicle_removed;
    // A vehicle became a wreck here: its body, the slot the relay named as the attacker (0 for
    // none) and the hit kind. Whoever sits in it here dies with it.
    eng::Signal<eng::Node3D*, int, std::string> vehicle_destroyed;

    // Once the world is built and the view is ready (test scenes of the switches start here).
    eng::Signal<> started;
    // The mode screen's choice, once its side is chosen too (both are in the settings then):
    // the chosen mode.
    eng::Signal<std::string> mode_chosen;

private:
    WorldScene& _scene;
    const Switches& _switches;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _state;
    std::vector<std::type_index> _order;  // destroyed newest first
};

}  // namespace game
