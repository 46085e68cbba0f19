#pragma once
// Takes vehicles along in a carrier's hold. A free body cannot ride a moving, tilting floor
// reliably, so a jeep that comes to rest in the hold (or drives in while the carrier moves)
// leaves the simulation: it is frozen and pinned to the carrier at its pose in the hold, can
// still be driven slowly inside it by a kinematic model that stops at the walls, and goes
// back to the simulation with the carrier's velocity when it drives out, when its engine
// runs while the carrier stands, or when the carrier goes. Online, the peer that pushes a
// vehicle decides whether it is stowed; the others see it attached to the carrier.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

namespace eng {
class Node3D;
class RigidBody;
}  // namespace eng

namespace game {

class Stowage : public eng::Node {
public:
    static constexpr float MOVING = 4.0f;      // m/s: above this the carrier counts as moving
    static constexpr float SETTLED = 0.6f;     // m/s relative: an engine-off body at rest is taken
    static constexpr float TOP_FWD = 6.0f, TOP_REV = 3.0f;
    static constexpr float ACCEL = 3.0f, BRAKE = 6.0f, HANDBRAKE = 12.0f, COAST = 3.6f;
    static constexpr float WHEELBASE = 2.2f;
    static constexpr int PRIORITY = -10;       // after the network and the bots, before the vehicles

    struct Entry {
        eng::NodeRef<eng::RigidBody> body;
        eng::Transform rel;   // in the carrier's frame
        float speed = 0.0f;   // along its own forward axis, relative to the carrier
        bool fixed = true;    // came in without engine
    };

    Stowage();
    ~Stowage() override;

    // Names the node "Stowage", hangs it under the carrier and fixes the candidates.
    static Stowage* setup(eng::RigidBody* carrier, const std::vector<eng::NodeRef<eng::Node3D>>& vehicles);
    void release_all();
    // One physics tick (the node's own tick calls it).
    void step(float dt);

    bool stowed(const eng::Node* body) const;
    const std::vector<Entry>& entries() const { return _entries; }
    eng::RigidBody* carrier() const { return _carrier.get(); }

protected:
    void _physics_process(double delta) override;

private:
    bool in_hold(const eng::RigidBody& b) const;
    void stow(eng::RigidBody& b, const eng::Transform& t, const eng::Vec3& rel_vel, bool engine);
    void release(Entry& e);
    void drop(Entry& e);
    // False when the body left the hold floor.
    bool drive(Entry& e, float dt);
    float free_fraction(const eng::RigidBody& b, const eng::Transform& from, const eng::Vec3& move) const;
    eng::Vec3 carrier_velocity() const;
    eng::Vec3 carrier_spin() const;
    eng::Transform predicted() const;

    eng::NodeRef<eng::RigidBody> _carrier;
    std::vector<eng::NodeRef<eng::RigidBody>> _vehicles;
    std::vector<Entry> _entries;
};

}  // namespace game
