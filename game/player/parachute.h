#pragma once
// The local player's long fall: a short free fall, then a canopy that opens by itself or on the
// interact action, glides, sinks slowly, turns and brakes on the movement input, and ends when
// the player touches the ground. A child of the player while it runs; the player's tick steps
// it instead of walking.
#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/render/resources.h"

namespace eng {
class MeshInstance;
}

namespace game {

class Player;
class World;

class Parachute : public eng::Node3D {
public:
    static constexpr float OPEN_AFTER = 1.5f;
    static constexpr float OPEN_TIME = 1.2f;
    static constexpr float TERMINAL = 50.0f;
    static constexpr float GLIDE = 9.0f;
    static constexpr float GLIDE_FAST = 11.5f;
    static constexpr float GLIDE_SLOW = 4.5f;
    static constexpr float SINK = 4.5f;
    static constexpr float SINK_FAST = 5.8f;
    static constexpr float SINK_SLOW = 3.3f;
    static constexpr float TURN = 0.9f;
    static constexpr float LAND_SAFE = 8.0f;
    static constexpr float CANOPY_Y = 5.6f;

    enum State { FREEFALL, OPENING, CANOPY };

    Parachute();
    ~Parachute() override;

    // Makes the sky one of the player's movement owners: a long fall starts a parachute, the
    // player's tick steps it, a seat or a hook ends it, and its touchdown speed reaches the
    // vitals as a landing.
    static void attach(Player* player);
    // The running parachute of a player (none once it has landed or been released).
    static Parachute* of(const Player* player);
    // Frees the player's parachute without a landing (a seat, a hook, death).
    static void release(Player* player);
    // The "drop" test scene: once the world stands, the player is lifted H metres (default 300)
    // and his fall, the canopy and the touchdown are logged.
    static void drop_scene(World& world);

    eng::NodeRef<Player> player;
    State state = FREEFALL;
    float t = 0.0f;
    float heading = 0.0f;  // glide direction (sin, 0, cos): 0 glides along +Z
    eng::Vec3 wind{0.0f};
    eng::MeshInstance* canopy = nullptr;
    // The velocity of the last step and the speed the touchdown counted.
    eng::Vec3 touchdown_velocity{0.0f};
    float touchdown_speed = 0.0f;

    eng::Signal<bool> landed;  // hurt

    // Begins in free fall; with opened the canopy opens at the first step. Adds itself under
    // the player.
    static Parachute* start(Player* player, const eng::Vec3& velocity, const eng::Vec3& wind = eng::Vec3(0.0f),
                            bool opened = false);
    bool is_open() const { return state != FREEFALL; }
    void deploy();
    // One physics tick; false once landed, after which the parachute has freed itself.
    bool step(double dt, eng::Vec2 steer);
    // The touchdown speed of a velocity in a state.
    static float touchdown(State s, const eng::Vec3& v);

    // The canopy, built once and shared by everyone who shows one (any node names its world).
    static eng::MeshPtr mesh(const eng::Node* any = nullptr);
    static eng::MaterialPtr material(const eng::Node* any = nullptr);
    // The canopy's triangles in the canopy node's frame (tests read them).
    static eng::MeshArrays canopy_arrays();

private:
    void place_canopy(eng::Vec2 steer);
    void finish();
    bool _done = false;
};

}  // namespace game
