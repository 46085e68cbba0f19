#pragma once
// One door leaf of a building: a body moved by code that swings about a vertical hinge
// ("Door_" nodes) or slides ("Slide_" nodes), pushing what stands in its way. Local to each
// peer; the player finds doors through the group "doors".
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/rigid_body.h"
#include "game/core/box_record.h"

namespace game {

class Door : public eng::AnimatableBody {
public:
    static constexpr float SWING = 1.7453293f;  // 100 degrees
    static constexpr float TIME = 0.9f;

    explicit Door(std::string name) : eng::AnimatableBody(std::move(name)) {}

    bool sliding = false;
    float width = 1.0f;
    eng::Vec3 leaf_dir{1.0f, 0.0f, 0.0f};  // in the building's frame
    bool open = false;

    // Takes the leaf node into a new door; the caller adds the door to the building model.
    static std::unique_ptr<Door> from_node(eng::Node3D* node, const std::vector<BoxRecord>& boxes,
                                           eng::Node3D* model);

    // Opens toward the side the operator stands on; a second toggle turns the leaf back.
    void toggle(const eng::Vec3& from);
    // The middle of the closed leaf, 1 m above the door's origin.
    eng::Vec3 handle_point() const;
    // The point of the closed leaf's middle line (1 m up) nearest to a point: where a hand
    // standing there reaches the door.
    eng::Vec3 reach_point(const eng::Vec3& from) const;

    const eng::Transform& rest() const { return _rest; }
    float target() const { return _target; }
    float position() const { return _pos; }
    // One step of motion (the physics tick calls it).
    void advance(float dt);

protected:
    void _physics_process(double delta) override;

private:
    float speed() const { return sliding ? 0.95f * width : SWING; }
    void place();

    eng::Transform _rest;
    float _target = 0.0f;
    float _pos = 0.0f;
};

}  // namespace game
