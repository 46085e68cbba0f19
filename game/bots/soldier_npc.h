#pragma once
// A soldier standing idle in front of the player offline: a static body with the soldier model,
// wearing the player's side's sleeve flags, that bleeds where it is shot but takes no damage.
#include "engine/core/node_ref.h"
#include "engine/physics/collision_object.h"

namespace eng {
class AnimationPlayer;
class Node3D;
}  // namespace eng

namespace game {

class Player;
class World;

class SoldierNpc : public eng::StaticBody {
public:
    static constexpr float RADIUS = 0.3f;
    static constexpr float HEIGHT = 1.8f;

    SoldierNpc();

    eng::NodeRef<eng::Node3D> model;
    eng::NodeRef<eng::AnimationPlayer> anim;

    void build();
    // 3 m in front of the player at his height, turned to his heading.
    void come_to(const Player& p);
    // Offline it stands on the static layer; online it is hidden and meets nothing.
    void set_online(bool online);
    int side_worn() const { return _side; }

    // The world-build stage: the figure, brought before the player when the world runs and
    // when he has chosen a side.
    static void build_stage(World& w);

protected:
    void _process(double delta) override;

private:
    void dress();
    int _side = -2;
    bool _online = false;
};

}  // namespace game
