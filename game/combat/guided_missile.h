#pragma once
// The player's homing missile: it speeds up to 150 m/s, turns toward its target at most
// 2.2 rad/s, climbs over distant targets, warns the target's crew, and may be lured for good
// to a burning flare near the target.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class GuidedMissile : public eng::Node3D {
public:
    static constexpr float SPEED = 150.0f;
    static constexpr float START = 30.0f;
    static constexpr float BOOST = 160.0f;  // m/s gained per second
    static constexpr float TURN = 2.2f;
    static constexpr float LIFE = 14.0f;
    static constexpr float DIRECT = 650.0f;
    static constexpr float RADIUS = 7.0f, BLAST_DMG = 380.0f;
    static constexpr float HOLD = 0.4f;      // flies straight this long
    static constexpr float LOFT_FROM = 120.0f;
    static constexpr float DECOY_REACH = 180.0f, DECOY_NEAR = 80.0f, DECOY_CHANCE = 0.04f;
    static constexpr float FLOOR = -5.0f;
    static constexpr float TRAIL_AFTER = 4.0f;
    static constexpr const char* LAUNCH_SND = "assets/sounds/launch_guided.wav";

    GuidedMissile() : eng::Node3D("GuidedMissile") {}

    // None (with a warning) for a non-finite or zero launch. A target that is freed in flight
    // leaves the missile flying on without one.
    static GuidedMissile* launch(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, eng::Node3D* target,
                                 const std::vector<uint64_t>& exclude, bool remote = false);
    // The aim point of a target: the volume-weighted mean of its direct child box colliders'
    // world positions, or its origin 1 m up without any.
    static eng::Vec3 center_of(const eng::Node3D* node);
    // The point flown at for a target centre seen from the missile: raised over far ones.
    static eng::Vec3 aim_at(const eng::Vec3& missile, const eng::Vec3& centre);
    // The direction turned from `cur` toward `want` by at most rate x dt along the great circle.
    static eng::Vec3 turn(const eng::Vec3& cur, const eng::Vec3& want, float rate, float dt);

    eng::Vec3 vel{0.0f};
    std::vector<uint64_t> exclude;
    bool remote = false;
    eng::NodeRef<eng::Node3D> target;
    float t = 0.0f;
    std::optional<eng::Vec3> decoy;
    eng::NodeRef<eng::Node3D> trail;
    uint32_t seed = 0x2545F491u;

    bool step(double dt);

protected:
    void _ready() override;
    void _physics_process(double dt) override;

private:
    float rnd();
};

}  // namespace game
