#pragma once
// The hit points of a vehicle: a child "Damage" of the vehicle body, also kept in the body's
// meta "damage" (which makes the body a vehicle). It turns hard knocks and crashes into
// damage, takes every weapon's hits, smokes as the vehicle weakens and at zero turns it into a
// burning wreck that is removed a minute later.
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/math.h"

#include "engine/render/particles.h"
#include "game/core/damageable.h"

namespace eng {
class RigidBody;
}  // namespace eng

namespace game {

class Damage : public eng::Node, public Damageable {
public:
    // Which crash rules apply: the vertical one is for aircraft, the simple mode spares the plane.
    enum class Kind { Vehicle, Plane, Heli };

    static constexpr float IMPACT = 3.0f;
    static constexpr float CRASH_DV = 30.0f;
    static constexpr float CRASH_DV_SIMPLE_PLANE = 60.0f;
    static constexpr float VERT_CRASH = 7.0f;
    static constexpr float VERT_CRASH_SIMPLE = 9.0f;
    static constexpr int CRASH_WIN = 15;
    static constexpr float FLIP_SEC = 30.0f;
    static constexpr float GONE = 60.0f;
    static constexpr int SKIP_START = 10;
    static constexpr int SKIP_FORGET = 3;

    Damage();

    eng::NodeRef<eng::RigidBody> body;
    float max_hp = 100.0f;
    float hp = 100.0f;
    float k_impact = 0.0f;
    bool dead = false;
    int last_by = 0;
    std::string last_why = "shot";
    Kind kind = Kind::Vehicle;

    // Joins the body as its child and its meta "damage", with full hit points; turns the
    // body's contact reports on (at least 4).
    static Damage* setup(eng::RigidBody* body, float hp_max, float k);
    // A hit of `amount` at a point: nothing on a wreck, for 0 or less, or for a non-finite
    // amount.
    void hit(float amount, const eng::Vec3& at, const std::string& why = "shot");
    // The relay's word on the hit points; on a wreck it only records who and why.
    // found: the hit points of a body met on entering a room; a wreck then lies burning
    // without blowing up again.
    void apply_remote(float hp_value, bool is_dead, int by = 0, const std::string& why = "", bool found = false);
    // No knock or crash checks for the next 3 ticks (after a teleport, respawn, stowing...).
    void forget();
    static bool wrecked(const eng::Node* node);
    static Damage* of(const eng::Node* node);

    // The vehicle as something weapons hurt: its body is its own entry in the world's damage
    // registry while it is in the world.
    Damageable::Kind damage_kind() const override { return Damageable::Kind::Vehicle; }
    void take_hit(const Hit& h) override { hit(h.amount, h.at, h.cause == Cause::Blast ? "blast" : "shot"); }

    int smoke_stage() const { return _smoke_stage; }
    eng::Particles* smoke_emitter() const { return _smoke.get(); }
    eng::Particles* fire_emitter() const { return _fire.get(); }
    float wreck_time() const { return _wreck_time; }
    float flip_time() const { return _flip_time; }

    eng::Signal<> destroyed;

    // One physics tick's checks (the tree calls it; tests may too).
    void step(double dt);

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _ready() override;
    void _physics_process(double delta) override;

private:
    void set_hp(float value);
    void die();
    void remove_wreck();
    bool simple_mode() const;

    eng::Vec3 _prev_v{0.0f};
    int _skip = SKIP_START;
    std::vector<eng::Vec3> _history;
    float _flip_time = 0.0f;
    float _wreck_time = 0.0f;
    bool _removal_sent = false;
    bool _found = false;
    int _smoke_stage = 0;
    eng::NodeRef<eng::Particles> _smoke, _fire;
};

}  // namespace game
