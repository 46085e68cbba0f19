#pragma once
// The tank cannon's shell: fast, under full gravity; it stops in the first trunk, vehicle,
// wall or ground its ray meets and bursts there, and is dropped unburst after 7 s.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"

namespace game {

class TankShell : public eng::Node3D {
public:
    static constexpr float SPEED = 520.0f;
    static constexpr float LIFE = 7.0f;
    static constexpr float RADIUS = 6.0f;
    static constexpr float BLAST_DMG = 240.0f;
    static constexpr float DIRECT_DMG = 700.0f;
    static constexpr float GRAVITY = 9.8f;
    static constexpr float TREE_DMG = 400.0f;
    static constexpr float FLOOR = -20.0f;

    TankShell() : eng::Node3D("TankShell") {}

    // None (with a warning) for a non-finite or zero shot.
    static TankShell* fire(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, const eng::Vec3& carrier_vel,
                           const std::vector<uint64_t>& exclude, bool remote = false);

    eng::Vec3 vel{0.0f};
    std::vector<uint64_t> exclude;
    bool remote = false;
    float time = 0.0f;

    bool step(double dt);

protected:
    void _ready() override;
    void _physics_process(double dt) override;

private:
    void burst(const eng::Vec3& at, const eng::Vec3& normal);
};

}  // namespace game
