#pragma once
// A thrown hand grenade: a small ball that bounces off the ground, buildings and vehicles
// (it passes through people) until its fuse burns down; then, by its gear id, it bursts
// (fragmentation), lays a smoke cloud or blinds whoever looks at it (flash-bang).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/physics/rigid_body.h"

namespace game {

class Grenade : public eng::RigidBody {
public:
    // The fuse, radii, damage and times of each grenade are its gear definition's.
    static constexpr float FUSE = 3.0f;
    static constexpr float MASS = 0.6f, BALL = 0.05f;
    static constexpr uint32_t MASK = 1 | 4;  // the static world and vehicles
    static constexpr const char* SWISH_SND = "assets/sounds/throw_swish.wav";
    static constexpr const char* BANG_SND = "assets/sounds/flash_bang.wav";

    Grenade() : eng::RigidBody("Grenade") {}

    // `throw` of the game: `world` is any node of the world; exclude only names the shooter
    // in the record other peers get (the grenade itself ignores no bodies). None (with a
    // warning) for a non-finite throw.
    static Grenade* throw_(eng::Node* world, const std::string& id, const eng::Vec3& from, const eng::Vec3& vel,
                           const std::vector<uint64_t>& exclude, bool remote = false);

    std::string id;
    bool remote = false;
    float time = 0.0f;  // since the throw
    float fuse = FUSE;

    // The flash-bang's blinding for the local player: eye distance d, range, longest
    // blinding and the facing factor (1 without a camera).
    static float blind_time(float d, float range, float blind, float facing);
    // The facing factor from the camera's forward and the way from the eye to the grenade.
    static float facing(const eng::Vec3& forward, const eng::Vec3& to_grenade);
    // The flash-bang at a point (every peer, for its own player).
    static void flash_bang(eng::Node* world, const eng::Vec3& at, float range, float blind);
    // What the fuse does at its end; the grenade is freed after.
    void go_off();

protected:
    void _ready() override;
    void _physics_process(double dt) override;

private:
    eng::Vec3 _prev_vel{0.0f};  // before the world's last step
};

}  // namespace game
