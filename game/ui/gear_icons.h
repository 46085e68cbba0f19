#pragma once
// Gear pictures for the inventory: each gear model is rendered once off screen (its own small
// world, a transparent background, an orthographic camera fitted to the model) and the picture
// copied into a texture that stays for the whole run, across reloads of the world. One icon
// takes three frames; ids are queued and rendered one after another.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace eng {
class SceneTree;
class Viewport;
class Node3D;
}  // namespace eng

namespace game {

class GearIcons : public eng::Node {
public:
    static constexpr int PX_PER_CELL = 64;

    // Lights an off-screen view as a small studio: clear background, no fog or post effects,
    // flat ambient and an unshadowed sun.
    static void light_studio(eng::Viewport* vp, const eng::Color& ambient, float ambient_energy,
                             const eng::Vec3& sun_rotation, float sun_energy);

    // The icons of the run: a service of the tree, so they outlive every world.
    struct Cache {
        std::map<std::string, eng::TexturePtr> tex;
        static Cache& of(eng::SceneTree& tree);
    };

    GearIcons();
    ~GearIcons() override;

    // Queues the id unless its icon is cached, queued or being rendered.
    void want(const std::string& id);
    // The icon, null until it is rendered.
    eng::TexturePtr icon(const std::string& id) const;
    size_t queued() const { return _queue.size(); }
    // The id's icon is on its way (queued or being rendered, on a renderer that draws): the
    // screen shows an empty cell meanwhile rather than the title.
    bool pending(const std::string& id) const;
    const std::string& rendering() const { return _current; }

    // The orthographic view height that fits a box of this size into a picture of these cells
    // both ways, with a 15 % margin.
    static float view_height(eng::Vec2 box, eng::Vec2 cells);

    // One frame of the renderer (the node's process calls it; tests step it).
    void step();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void start(const std::string& id);
    Cache* cache() const;

    std::deque<std::string> _queue;
    std::string _current;
    int _frame = 0;
    eng::NodeRef<eng::Viewport> _view;
};

}  // namespace game
