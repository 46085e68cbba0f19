#pragma once
// The "droptest" test scene: once the world is built, a plain test vehicle (a 2-tonne crate
// with hit points and the player's side's flags) is dropped from 40 m in front of the view;
// it crashes, explodes, and burns as a wreck. The log shows the crash and the death.
namespace game {

class World;

class DropScene {
public:
    static constexpr float HEIGHT = 40.0f;
    static constexpr float HP = 100.0f;
    static constexpr float K_IMPACT = 9.0f;
    // Starts the scene when the switch "droptest" is given, at X,Z or in front of the view.
    static void start(World& world);
};

}  // namespace game
