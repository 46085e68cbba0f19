#pragma once
// The twin anti-aircraft gun on whatever carries it (an emplacement, a truck): it turns its
// yaw and pitch nodes toward the aim at fixed rates within its elevation limits, fires its two
// muzzles in turn, 16 rounds a second at any tick rate, flashes them, plays its loop, and gives
// its gunner an optical sight with a narrow view. Online a puppet mount follows the owner's
// movers and fires harmless rounds while he fires. The carrier decides who may aim (its seats)
// and calls set_trigger every tick for that seat, as a bot will.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"

namespace eng {
class AudioPlayer3D;
class MeshInstance;
}  // namespace eng

namespace game {

class AARounds;

class AAMount : public eng::Node3D {
public:
    static constexpr float YAW_SPEED = 1.9f;    // rad/s
    static constexpr float PITCH_SPEED = 1.3f;  // rad/s
    static constexpr float RATE = 16.0f;        // rounds a second, both barrels together
    static constexpr float DMG = 12.0f;
    static constexpr float SPREAD = 0.004f;
    static constexpr float SIGHT_FOV = 24.0f;  // degrees
    static constexpr float AIM_LIFE = 0.2f;    // an aim is good this long
    static constexpr float HOLD_LIFE = 0.35f;  // a gunner's word from another peer lasts this
    static constexpr float FLASH_TIME = 0.035f;
    static constexpr const char* WEAPON = "WPN_AA";

    AAMount();
    ~AAMount() override;

    eng::NodeRef<eng::Node3D> body;  // the carrier
    eng::NodeRef<eng::Node3D> yaw_node, pitch_node, sight_node;
    std::vector<eng::NodeRef<eng::Node3D>> muzzles;  // "Muzzle_AA_L", "Muzzle_AA_R" as found
    eng::Vec2 elevation{-5.0f * eng::PI / 180.0f, 85.0f * eng::PI / 180.0f};
    float yaw = 0.0f;    // 0 the carrier's +Z, positive toward +X, in -pi..pi
    float pitch = 0.0f;  // up, within the elevation
    bool firing = false;
    bool remote = false;
    bool sight_on = false;
    bool sight_toggle = false;
    int rounds = 0;  // fired here; also which barrel is next

    // Finds the nodes under `model` and reads the model sheet's "sight" {"node"} and "elevation_deg".
    void setup(eng::Node3D* carrier, eng::Node3D* model, const eng::Variant& spec);
    // The wish to fire (ignored on a wreck) and the aim: good for AIM_LIFE, the wish for the
    // next tick only, so the carrier repeats it every tick. A non-finite aim is refused.
    void set_trigger(bool on, const eng::Vec3& aim);
    void set_remote(bool on);
    // The trigger of a gunner on another peer: his word stands every tick until his next one,
    // or for HOLD_LIFE without one (his peer restates a held trigger more often than that).
    void hold_trigger(bool on, const eng::Vec3& aim);
    // One physics tick: aim, pose, fire, flashes, sound.
    void tick(double dt);
    // One frame of the sight. gunner_eye: the eye of the carrier's first armed seat that the
    // local player holds (none without one); first_person: he looks through his own eyes. The
    // key Z flips the toggle; the right mouse button holds the sight while the mouse is captured.
    void sight_frame(eng::Node3D* gunner_eye, bool first_person);
    // The camera's place while the sight is on: the gunner's eye, turning with the gun.
    std::optional<eng::Vec3> sight_origin() const;
    // [yaw, pitch] as shares 0..1 for the carrier's network state, and a puppet's step toward
    // received ones (fewer than two are ignored).
    std::array<float, 2> net_movers() const;
    void net_apply(const std::vector<float>& movers, bool fire);

    // Where the wished aim turns the gun, in the carrier's frame: (yaw, pitch).
    eng::Vec2 wanted(const eng::Vec3& aim) const;

protected:
    void _physics_process(double dt) override;

private:
    void pose();
    void shoot();
    void sound(bool on);

    eng::Transform _yaw_rest, _pitch_rest, _sight_rest;
    eng::Vec3 _aim{0.0f};
    float _aim_age = 1e9f;
    eng::Vec3 _held_aim{0.0f};
    bool _held = false;
    float _held_age = 1e9f;
    bool _wish = false;
    double _cooldown = 0.0;
    float _flash_t = 0.0f;
    std::vector<eng::NodeRef<eng::MeshInstance>> _flashes;
    eng::NodeRef<eng::AudioPlayer3D> _loop;
    eng::NodeRef<eng::Node3D> _eye;
    bool _z_was = false;
    std::minstd_rand _rng;
};

}  // namespace game
