#pragma once
// The local player's hand weapon: which slot is in hand, aiming and optic zoom, firing by gear
// kind (knife, grenade, guns, launchers), reloading from the bag, med kits and the
// defibrillator, binoculars, the guided launcher's lock, the weapon model in front of the view
// and the gun sounds. The weapon step runs in the player's physics tick; the model is placed
// late in the frame, once the camera of the frame is final.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "game/items/gear_def.h"
#include "game/items/gear_entry.h"

namespace eng {
class Camera;
struct InputEvent;
}  // namespace eng

namespace game {

class Inventory;
class Player;
class World;

class Arms : public eng::Node3D {
public:
    static constexpr float LOCK_RANGE = 2500.0f;
    static constexpr float LOCK_GRACE = 0.5f;
    static constexpr int PRIORITY = 1000;
    static constexpr uint32_t AIM_MASK = 1 | 4 | 8;
    // The knife meets the static world too: a wall stops the blade.
    static constexpr uint32_t KNIFE_MASK = 1 | 2 | 4 | 8;
    static constexpr uint32_t LOCK_SIGHT_MASK = 1 | 4;
    static const eng::Vec3 LAUNCHER_FP_SHIFT;

    Arms();
    ~Arms() override;

    // Becomes the player's child "Arms", placed in world space, late in the frame, and follows
    // the player's inventory; death puts the weapon away.
    void setup(Player* p);
    // The world-build stage: the player's inventory and hand weapon (his `arms`), the
    // player's tick, the gun report of remote bullets, and the gear test scenes.
    static void build(World& world);
    // The world's hand weapon, or null.
    static Arms* of(const eng::Node* any);

    eng::NodeRef<Player> player;
    std::shared_ptr<Inventory> inv;
    std::string slot;
    bool aiming = false;
    bool aim_toggle = false;
    bool binoculars = false;
    float bino_mag = 4.0f, bino_to = 4.0f;
    float scope_mag = 0.0f, scope_to = 0.0f;
    float reload_t = -1.0f;
    float use_t = -1.0f;
    double shot_t = -10.0;
    eng::NodeRef<eng::Node3D> lock_target;

    GearEntryPtr held() const;
    std::string held_id() const;
    const GearDef& held_def() const;
    void select(const std::string& slot_name);
    // Takes the slot in hand unless it is in hand already (a weapon placed from the inventory
    // screen is taken up, never put away).
    void take(const std::string& slot_name);
    void tick(double dt);
    void reload();
    void heal(const GearEntryPtr& entry = nullptr);
    void revive(eng::Node3D* body);
    void toggle_binoculars();
    // True when binoculars or an aimed optic took the factor.
    bool zoom_by(float factor);
    float view_zoom() const;
    bool scoped() const;
    float lock_progress() const;
    float reload_progress() const;
    float use_progress() const;
    int net_act() const;
    // Death: the reload and the use end, the weapon goes away whatever runs.
    void holster_dead();
    // The on-foot weapon keys (1-5, R, B, H, Z); true when taken.
    bool key(const eng::InputEvent& e);

    // What the ammunition readout shows, read-only.
    struct Readout {
        std::string id;         // in hand ("" for empty hands)
        std::string title;
        bool magazine = false;  // "rounds / spare" applies
        int rounds = 0;
        int spare = 0;          // the inventory's count of its ammunition
        bool grenade = false;   // "×count" applies
        int count = 0;
        bool binoculars = false;
        std::string bino_title;
    };
    Readout readout() const;

    // The gun report of a gear (catalogue ids only; anything else gets the default report).
    static void shot_sound(eng::Node* world, const eng::Vec3& at, const std::string& gear_id);
    // One positional one-shot sound "assets/sounds/<name>.wav"; a name of anything but
    // [a-z0-9_] plays nothing.
    static void play_sound(eng::Node* world, const eng::Vec3& at, const std::string& name, float pitch, float ref_distance);
    static std::string shot_sound_name(const std::string& gear_id, float* ref_distance = nullptr);
    static bool stance_long(const std::string& gear_id);
    static bool is_optic(const std::string& gear_id);
    static eng::Transform view_pose(const std::string& gear_id, bool aiming, float reload_p, float kick = 0.0f);
    // The bullet's cone half-angle in radians.
    static float spread_angle(const GearDef& def, const std::string& kind, float burst, bool aiming, bool moving,
                              int stance);
    // Deviates d by up to a within the cone, evenly over its disc; u, v in [0, 1).
    static eng::Vec3 spread_dir(const eng::Vec3& d, float a, float u, float v);
    // The rounds a second a gear fires, and the cooldown of one action.
    static float action_cooldown(const GearDef& def, const std::string& kind);

    eng::Signal<> changed;
    // A one-shot move of the soldier body: "knife", "throw", "reload" (long guns), "heal".
    eng::Signal<std::string> act;

    // Counters for the network state and for tests.
    int acts() const { return _acts; }
    int shots() const { return _shots; }
    float burst() const { return _burst; }
    eng::Vec2 pending_recoil() const { return _rec_in; }
    eng::Vec2 drift_back() const { return _rec_back; }
    float kick() const { return _kick; }
    eng::Node3D* view_model() const { return _view.get(); }
    void seed(uint32_t s) { _rng = s ? s : 1u; }
    double cooldown() const { return std::max(0.0, _cool); }

protected:
    void _process(double delta) override;

private:
    void step(double dt);
    void _fire(const GearEntryPtr& e);
    void _melee(const GearDef& def);
    void _throw(const GearEntryPtr& e);
    void _bullet(const GearEntryPtr& e, const GearDef& def, const std::string& kind);
    void _finish_reload();
    void _finish_use();
    void _track_lock(double dt, float need);
    eng::Node3D* _lock_candidate() const;
    static float _lock_radius(eng::Node3D* body);
    eng::Vec3 _aim_point() const;
    eng::Vec3 _muzzle_world() const;
    void _refresh_model();
    void _inventory_changed();
    void _ease_zoom(double dt);
    void _place_model(double dt);
    eng::Camera* camera() const;
    eng::Vec3 look_dir() const;
    eng::Node* world_node() const;
    void own_sound(const char* name, float up);
    bool moving() const;
    float rnd();

    // The projectile launches: the player's body is the one they never hit.
    static bool launch_rocket(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to, eng::Node* shooter);
    static bool launch_missile(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to, eng::Node3D* target,
                               eng::Node* shooter);
    static bool throw_grenade(eng::Node* world, const std::string& id, const eng::Vec3& from, const eng::Vec3& vel,
                              eng::Node* shooter);
    static eng::Vec3 center_of(eng::Node3D* body);

    GearEntryPtr _use_what;
    eng::NodeRef<eng::Node3D> _use_target;
    double _cool = 0.0;
    bool _fired = false;
    double _tick_dt = 1.0 / 60.0;
    GearEntryPtr _reload_of;
    float _burst = 0.0f;
    int _acts = 0;
    bool _trig_was = false;
    int _shots = 0;
    float _kick = 0.0f, _kick_to = 0.0f;
    eng::Vec2 _rec_in{0.0f}, _rec_back{0.0f};
    eng::NodeRef<eng::Node3D> _view;
    std::string _view_id;
    float _lock_t = 0.0f;
    float _lock_lost = 0.0f, _lock_share = 0.0f, _beep_t = 0.0f;
    std::optional<eng::Quat> _sway_b;
    std::optional<eng::Vec3> _off_s;
    eng::Transform _last_model{};
    bool _model_placed = false;
    uint32_t _rng = 0x9E3779B9u;
};

}  // namespace game
