#pragma once
// The rocket truck's launcher: takes a fire order for a map point, lowers its jacks, raises
// and turns its rack, fires the ordered rockets one after another on a ballistic solution
// with a little aim noise and an optional spread, holds, stows, and refills every tube after
// a stowed pause. It moves the model's turret, launcher, lift rods, outriggers and jacks,
// shows the loaded rockets as cones, plays a motor while it moves, and puts its moving parts
// into the truck's network state so that the truck's copies on other peers move alike.
#include <array>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "game/combat/launcher.h"

namespace eng {
class AudioPlayer3D;
class MultiMeshInstance;
class RigidBody;
}  // namespace eng

namespace game {

class RocketLauncher : public eng::Node3D, public Launcher {
public:
    static constexpr float RANGE_MIN = 160.0f;
    static constexpr float RANGE_MAX = 2400.0f;
    static constexpr float JACK_TIME = 2.6f;
    static constexpr float RAISE_SPEED = 0.32f;
    static constexpr float YAW_SPEED = 0.45f;
    static constexpr float FIRE_GAP = 0.25f;
    static constexpr float HOLD_TIME = 4.0f;
    static constexpr float RELOAD = 90.0f;
    static constexpr float G = 9.8f;
    static constexpr float SPREAD_MAX = 200.0f;
    static constexpr float SLOW_SPEED = 300.0f;  // an aim point the tube cannot reach
    static constexpr const char* MOTOR_SND = "assets/sounds/engine_car_idle.ogg";

    RocketLauncher() : eng::Node3D("RocketLauncher") {}
    ~RocketLauncher() override = default;

    // "Muzzle_01".."Muzzle_99": the tube mouths, found in order up to the first one missing.
    static std::string muzzle_name(int i);

    // Per-launcher tunables.
    float range_min_m = RANGE_MIN, range_max_m = RANGE_MAX, reload_s = RELOAD, raise_speed = RAISE_SPEED,
          fire_gap = FIRE_GAP, hold_time = HOLD_TIME, jack_time = JACK_TIME, spread_max = SPREAD_MAX;
    float jack_travel = 0.45f, outrigger_travel = 0.0f;
    eng::Vec2 el_limits{10.0f * eng::PI / 180.0f, 55.0f * eng::PI / 180.0f};
    // The aim noise (rad of heading, share of speed; standard deviations): tests set them to 0.
    float yaw_noise = 0.004f, speed_noise = 0.003f;
    // The unit's number and the translation key of its name ("ART_UNIT" filled with it).
    int unit_number = 1;
    std::string title_key = "ART_UNIT";

    // Once, after the truck's model is built: the body it rides on, its model and the model's
    // sheet. Registers with the world's launchers.
    virtual void setup(eng::RigidBody* body, eng::Node3D* model, const eng::Variant& sheet);

    // The launch velocity from a to b at elevation el (at least 5 degrees) under G alone;
    // SLOW_SPEED along that line when b cannot be reached so.
    static eng::Vec3 ballistic(const eng::Vec3& a, const eng::Vec3& b, float el);
    // The elevation an order at horizontal distance d raises the rack to.
    virtual float elevation_for(float d) const;
    float distance_to(const eng::Vec3& p) const;

    // The four movers (jacks, yaw share, elevation share, share loaded), each 0..1.
    std::array<float, 4> net_movers() const;
    // A copy keeps the movers its owner sent and follows them tick by tick.
    void net_apply(const std::vector<float>& movers);
    std::string status_key() const;

    // The launcher role.
    eng::Node3D* body() const override;
    int number() const override { return unit_number; }
    std::string title() const override;
    float range_min() const override { return range_min_m; }
    float range_max() const override { return range_max_m; }
    float reload_time() const override { return reload_s; }
    State state() const override { return _state; }
    eng::Vec3 target() const override { return _target; }
    float spread() const override { return _spread; }
    int salvo_index() const override { return _salvo; }
    void set_salvo_index(int i) override;
    // A wreck is never busy: nothing of its old order is to be drawn or waited for.
    bool busy() const override;
    bool ready_to_fire() const override;
    int rockets_left() const override;
    int total() const override { return int(_loaded.size()); }
    bool order(const eng::Vec3& point, int count, float spread) override;
    LauncherHud hud() const override;

    // One physics tick (the tick calls it; tests step it too).
    virtual void tick(double delta);

    // The moving parts, open to the scenes that pose a truck for a picture.
    float jack = 0.0f;  // 0 up .. 1 down
    float yaw = 0.0f;   // rad about the vertical, 0 along the body's +Z, positive toward +X
    float el = 0.0f;    // rad
    // Tubes in firing order; the loaded flags.
    const std::vector<bool>& loaded() const { return _loaded; }
    eng::MultiMeshInstance* rack() const;
    // Whether the motor sound plays now.
    bool motor_on() const { return _motor_on; }
    virtual void pose();

protected:
    void _physics_process(double delta) override;

    // What a launcher of another kind changes: its moving node, its tube mouths, the loaded
    // rounds it shows, the first round's wait once aimed, and one launch.
    virtual const char* launcher_node() const { return "Launcher"; }
    virtual void find_muzzles(eng::Node3D* model);
    virtual void make_rack();
    virtual void update_rack();
    virtual float first_shot_t() const { return fire_gap; }
    virtual void launch_next();
    bool puppet() const;
    bool wrecked() const;


    struct Part {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        float side = 1.0f;
    };
    struct Rod {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        eng::Vec3 pivot{0.0f}, eye{0.0f};
    };

    float wanted_yaw() const;
    void step_state(float dt);
    void follow_movers(float dt);
    void set_motor(bool on);

protected:
    eng::NodeRef<eng::RigidBody> _body;
    Part _turret, _launcher;
    std::vector<eng::NodeRef<eng::Node3D>> _muzzles;
    std::vector<bool> _loaded;
    State _state = State::Stowed;
    eng::Vec3 _target{0.0f};
    float _t = 0.0f;
    float _reload_t = 0.0f;

private:
    std::vector<Part> _jacks, _outriggers;
    std::vector<Rod> _rods;
    eng::Vec3 _hinge{0.0f};
    eng::NodeRef<eng::MultiMeshInstance> _rack;
    eng::NodeRef<eng::AudioPlayer3D> _motor;
    bool _motor_on = false;

    float _spread = 0.0f;
    int _salvo = 1;
    int _to_fire = 0;
    float _want_el = 0.0f;
    std::vector<float> _movers;
};

}  // namespace game
