#pragma once
// The heavy missile in flight: it climbs straight out of its erector under thrust, turns over
// toward its target, falls on a ballistic arc and bursts with a blast that wrecks the vehicles
// and brings down the buildings within KILL and harms out to HURT. A missile launched here is
// announced to the other peers as "msl"; theirs fly here as copies that hurt only this peer's
// own people.
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "engine/render/render_nodes.h"
#include "game/combat/smoke_ribbon.h"

namespace eng {
class Particles;
}

namespace game {

// A received "msl", checked: launch and target points on the map, the side in range and the
// missile truck's entity id.
struct MslRecord {
    eng::Vec3 from{0.0f}, target{0.0f};
    int side = -1;
    int eid = 0;
    static std::optional<MslRecord> decode(const eng::Variant& fx);
};

class BigMissile : public eng::Node3D {
public:
    static constexpr float BOOST = 3.0f;
    static constexpr float TURN = 2.0f;
    static constexpr float CLIMB_EL = 65.0f * eng::PI / 180.0f;
    static constexpr float KILL = 100.0f;
    static constexpr float HURT = 150.0f;
    static constexpr float LIFE = 150.0f;
    static constexpr float STORM_LO = 250.0f;
    static constexpr float THRUST = 45.0f;  // m/s² along the flight while boosting
    static constexpr float FLOOR = -3.0f;

    // The world's missiles in flight, in launch order.
    struct Flying {
        std::vector<eng::NodeRef<BigMissile>> all;
    };

    BigMissile() : eng::Node3D("BigMissile") {}

    // A missile from `from` (its +Z the launch axis) toward `target`. `look`: the model node
    // copied as its body (none: a plain cylinder). Holds the launch lock; online and not
    // remote, the other peers are sent an "msl". None (with a warning) for a start or target
    // off the map.
    static BigMissile* launch(eng::Node* world, eng::Node3D* look, const eng::Transform& from, const eng::Vec3& target,
                              const std::vector<uint64_t>& exclude, int side, bool remote = false, int from_eid = 0);
    // One smoke column and one bolt ahead of play, so their shaders are built (start-up).
    static void warm(eng::Node3D* parent, const eng::Vec3& at);
    // The missiles in flight (freed ones dropped).
    static std::vector<BigMissile*> flying(eng::Node* world);

    // Seconds from a launch at `from` to a burst at `to`.
    static float flight_guess(const eng::Vec3& from, const eng::Vec3& to);
    // Seconds left to the burst.
    float eta() const;

    // What the blast does at distance d: to a person (hit points), to a vehicle of max_hp and
    // to a building of hp out of max_hp (its box's nearest point d away); 0 beyond HURT.
    static float person_hit(float d);
    static float vehicle_hit(float d, float max_hp);
    static float building_hit(float d, float hp, float max_hp);
    // Milliseconds a blast spent on each of its parts.
    struct BlastTimes {
        double effect = 0.0, burn = 0.0, people = 0.0, bodies = 0.0, buildings = 0.0, trees = 0.0;
        double total() const { return effect + burn + people + bodies + buildings + trees; }
    };
    // The blast at pos: the explosion, the burn mark and people on every peer; the vehicles,
    // buildings and trees only where it is not a remote copy's.
    static BlastTimes big_blast(eng::Node* world, const eng::Vec3& pos, bool remote = false);

    eng::Vec3 vel{0.0f};
    eng::Vec3 target{0.0f};
    std::vector<uint64_t> exclude;
    int side = -1;
    bool remote = false;
    float clock = 0.0f;  // the flight clock, s
    float base_y = 0.0f;

    // One flight tick; false once it has burst.
    bool step(double dt);
    // One drawn frame: the smoke column follows, the storm light dies down and, high in the
    // sky, lightning plays around the missile.
    void frame(double dt);
    SmokeRibbon* ribbon() const { return _ribbon.get(); }
    eng::OmniLight* storm_light() const { return _storm.get(); }

protected:
    void _ready() override;
    void _physics_process(double dt) override;
    void _process(double dt) override;
    void _exit_tree() override;

private:
    void build_parts(eng::Node* world, eng::Node3D* look);
    void burst(const eng::Vec3& at);

    eng::Vec3 _turn_from{0.0f}, _turn_to{0.0f};
    bool _turning = false, _ballistic = false;
    float _log_t = 0.0f;
    float _storm_cool = 0.0f;
    eng::NodeRef<eng::Particles> _trail;
    eng::NodeRef<SmokeRibbon> _ribbon;
    eng::NodeRef<eng::OmniLight> _storm;
    std::mt19937 _rng{std::random_device{}()};
};

}  // namespace game
