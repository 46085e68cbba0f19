#pragma once
// A side's command post: a marker at the post building of an airfield. A player standing at
// it opens the satellite view, from which it drops strike rockets from high above a point,
// five per reload. The world keeps its posts in the order they were made.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "game/core/role_ref.h"

namespace game {

class World;

class CommandPost : public eng::Node3D {
public:
    static constexpr float REACH = 2.8f;   // horizontal
    static constexpr float HEIGHT = 2.5f;  // vertical
    static constexpr int SHOTS = 5;
    static constexpr float RELOAD = 90.0f;
    static constexpr float DROP_HEIGHT = 900.0f;
    static constexpr float DROP_ASIDE = 6.0f;
    static constexpr float DROP_SPEED = 320.0f;

    // The world's posts in making order.
    struct Registry {
        std::vector<eng::NodeRef<CommandPost>> all;
    };

    CommandPost() : eng::Node3D("CommandPost") {}

    // A post of the side named, placed and added under the world's scene.
    static CommandPost* make(World& w, const eng::Transform& at, int side);
    // The posts of the world that still exist.
    static std::vector<CommandPost*> all(World& w);
    // The first intact post of either side with p strictly within reach; null for none.
    static CommandPost* near(World& w, const eng::Vec3& p);

    int side = -1;
    int shots = SHOTS;

    // The building round the post has collapsed (a post without a building never is).
    bool destroyed() const;
    // Seconds until the shots come back (0 while some are left).
    float reload_left() const;
    // One strike rocket of the player's side from above the target; false with no shots left.
    bool fire(const eng::Vec3& target);
    // One reload tick (the physics tick calls it).
    void tick(double delta);

protected:
    void _physics_process(double delta) override { tick(delta); }

private:
    float _reload_t = 0.0f;
};

// The view a player opens at a post (what the player's interact key sees of it). The world's
// view registers here.
class PostView {
public:
    virtual ~PostView() = default;
    virtual bool open_at(CommandPost& post) = 0;
    virtual bool is_open() const = 0;
};
struct PostViews {
    RoleRef<PostView> view;
    // The world's view is open now.
    bool open() const { return view && view->is_open(); }
};

}  // namespace game
