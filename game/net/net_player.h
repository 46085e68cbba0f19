#pragma once
// Another room member's body here: a kinematic capsule on the people's layer that the world
// replication places from the member's states, wearing the shared soldier (stance, weapon,
// aim, acts, death, seat pose, the side's sleeve flags); without the soldier model a plain
// figure in its side's colour stands in. It sits in vehicle seats and follows them.
#include <string>

#include "engine/core/node_ref.h"
#include "engine/physics/character_body.h"
#include "game/vehicles/seat_record.h"
#include "net_protocol/codec.h"

namespace game {

class Avatar;

class NetPlayer : public eng::CharacterBody {
public:
    static constexpr uint32_t LAYER = 8;
    static constexpr float RADIUS = 0.3f, HEIGHT = 1.8f;
    static constexpr float JUMP = 6.0f;
    static constexpr float EYE = 1.66f;

    NetPlayer(int slot, std::string nick);

    int slot = 0;
    std::string nick;
    int side = -1;
    bool dead = false;
    eng::NodeRef<eng::Node3D> seat_vehicle;
    std::string seat_id;
    int anim = 0;
    float yaw = 0.0f, pitch = 0.0f, speed = 0.0f;
    int acts = 0;  // the action bits of the last applied state
    eng::NodeRef<Avatar> avatar;

    // Takes one state resolved to the world frame.
    void apply(const netp::State& s);
    // Into a vehicle seat (the capsule off) and out again.
    void sit(eng::Node3D* vehicle, const std::string& seat);
    void unseat();
    bool seated() const { return seat_vehicle.valid(); }
    // Hidden and out of the way while no states come.
    void set_stale(bool on);
    bool stale() const { return _stale; }

protected:
    void _ready() override;
    void _process(double delta) override;
    void _physics_process(double delta) override;

private:
    void paint(int side);
    eng::NodeRef<eng::Node3D> _figure;
    bool _stale = false;
    bool _applied = false;
    int _painted = -2, _sleeves = -2;
};

}  // namespace game
