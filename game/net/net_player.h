#pragma once
// Another room member's body here: a kinematic capsule on the people's layer that shots and
// bots hit, the shared animated soldier showing his stance, weapon, aim, acts, death, seat pose
// and parachute, and his nick over his head in his side's colour. It simulates nothing: the
// world replication hands it his sampled states every physics tick and seats it in vehicles
// when the relay says so. A state that does not make sense moves nothing.
#include <string>

#include "engine/core/node_ref.h"
#include "engine/physics/character_body.h"
#include "game/vehicles/seat_record.h"
#include "net_protocol/codec.h"

namespace eng {
class MeshInstance;
}

namespace game {

class Avatar;
class NickLabel;

class NetPlayer : public eng::CharacterBody {
public:
    static constexpr uint32_t LAYER = 8;
    static constexpr float RADIUS = 0.3f, HEIGHT = 1.8f;
    static constexpr float JUMP = 6.0f;
    static constexpr float EYE = 1.66f;
    static constexpr float LABEL_Y = 2.05f;
    // Name-label colours: a soldier of the player's side, and of the enemy's.
    static const eng::Color COL_OWN, COL_ENEMY;
    static constexpr float CANOPY_Y = 0.9f;
    // What a received state may hold before it counts as broken.
    static constexpr float MAX_COORD = 100000.0f;
    static constexpr float MAX_SPEED = 2000.0f;

    NetPlayer(int slot, std::string nick);
    ~NetPlayer() override;

    int slot = 0;
    std::string nick;
    int side = -1;
    bool dead = false;
    float yaw = 0.0f, pitch = 0.0f;
    int anim = 0;
    float speed = 0.0f;
    eng::NodeRef<eng::Node3D> seat_vehicle;
    SeatPtr seat;
    std::string seat_id;
    eng::NodeRef<Avatar> avatar;
    int acts = 0;  // the action bits of the last applied state

    // Shows one state resolved to the world frame; false (with a warning) when it is broken.
    bool apply(const netp::State& s);
    // Into a vehicle seat (the capsule off) and out again.
    void sit(eng::Node3D* vehicle, const std::string& seat);
    void unseat();
    bool seated() const { return seat_vehicle.valid() && seat; }
    // Hidden and out of the way while no states come.
    void set_stale(bool on);
    bool stale() const { return _stale; }

    NickLabel* label() const;
    eng::MeshInstance* canopy() const;
    bool capsule_on() const;
    // Whether the last move was put there without smoothing.
    bool jumped() const { return _jumped; }
    // Why a state would be refused ("" when it is fine).
    static std::string fault_of(const netp::State& s);

protected:
    void _ready() override;
    void _process(double delta) override;
    void _physics_process(double delta) override;

private:
    void paint(int side);
    void set_capsule(bool on);
    void show_canopy(bool on, float yaw);
    void place_body(const eng::Vec3& at);

    eng::NodeRef<eng::Node3D> _look;  // avatar, label and canopy, smoothed between ticks
    eng::NodeRef<NickLabel> _label;
    eng::NodeRef<eng::MeshInstance> _canopy;
    bool _stale = false;
    bool _capsule = true;
    int _painted_side = -100, _painted_local = -100;
    bool _had_state = false;
    bool _jumped = false;
    bool _warned = false;
    eng::Vec3 _prev{0.0f}, _cur{0.0f};
};

}  // namespace game
