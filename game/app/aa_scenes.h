#pragma once
// The anti-aircraft gun's test scenes of the command line: "aa" seats the player at the first
// base emplacement's gun ("aa=truck": at the first base anti-aircraft truck's), "aafire" makes
// it fire on its own at a fixed point in the sky with the view following the gun, and
// "aasight" turns its optical sight on.
namespace game {

class World;

class AAScenes {
public:
    // Stage "aa_scenes": starts the scene the switches ask for, a tick after the world stands.
    static void run(World& w);
};

}  // namespace game
