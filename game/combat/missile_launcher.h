#pragma once
// The missile truck's launcher: the rocket launcher with one heavy missile on an erector that
// stands straight up, a cap that opens over the last of the rise, a siren from the order until
// the burst, and the launch lock all heavy missiles of a peer share. Its alarm (on from the
// order until its missile has burst) drives the screen's alarm and the map's warnings.
#include <optional>
#include <string>

#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "game/combat/rocket_launcher.h"

namespace game {

class BigMissile;
struct MslRecord;

// A received "msl_lock", checked: the missile truck's entity id, and either the ordered
// target (a hold) or "off" (the order was cut short: the hold ends).
struct MslLockRecord {
    int eid = 0;
    eng::Vec3 target{0.0f};
    bool off = false;
    static std::optional<MslLockRecord> decode(const eng::Variant& fx);
};

class MissileLauncher : public RocketLauncher {
public:
    static constexpr float RANGE_MIN = 800.0f;
    static constexpr float RANGE_MAX = 7000.0f;
    static constexpr float RELOAD = 180.0f;
    static constexpr float NO_MUZZLE_HEIGHT = 20.0f;
    static constexpr const char* SIREN_SND = "assets/sounds/zizo_siren.wav";

    MissileLauncher();

    void setup(eng::RigidBody* body, eng::Node3D* model, const eng::Variant& sheet) override;

    bool is_missile() const override { return true; }
    bool ready_to_fire() const override;
    bool order(const eng::Vec3& point, int count, float spread) override;
    LauncherHud hud() const override;
    double lock_left() const override;
    float elevation_for(float d) const override;
    void tick(double delta) override;
    void pose() override;

    // The alarm: on from an accepted order until the missile has left, then while it flies.
    bool alarm_on() const;
    // 0..1 toward the burst; never falls while the alarm stays on.
    float alarm_progress();
    // Seconds into the siren sound (0 while it is quiet).
    float siren_time() const;
    // The missile in flight from this launcher (a puppet's: the copy flying here), or null.
    BigMissile* missile() const;
    void set_missile(BigMissile* m);
    eng::Node3D* missile_node() const { return _missile_node.get(); }
    bool launched() const { return _launched; }
    bool holding() const { return _holding; }
    float alarm_clock() const { return _alarm_t; }

    // The first missile launcher of the world, in making order, whose alarm is on.
    static MissileLauncher* sounding(World& w);

    // Received from the peer that runs the truck: its order's lock (the copy's target set so
    // that the alarm's estimate and the map are right), or its cut-short order's release.
    static bool receive_lock(World& w, const MslLockRecord& rec, eng::Node3D* truck);
    // Received from the peer that runs the truck: its missile, flown here as a harmless copy.
    static bool receive_missile(World& w, const MslRecord& rec, eng::Node3D* truck);

protected:
    const char* launcher_node() const override { return "Erector"; }
    void find_muzzles(eng::Node3D* model) override;
    void make_rack() override {}
    void update_rack() override;
    float first_shot_t() const override { return 0.0f; }
    void launch_next() override;

private:
    void alarm_tick(float dt);
    void send_lock(bool off);

    eng::NodeRef<eng::Node3D> _missile_node;
    struct Cap {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        eng::Vec3 axis{1, 0, 0};
        float open = 0.0f;  // rad, signed
    } _cap;
    eng::NodeRef<eng::AudioPlayer3D> _siren;
    eng::NodeRef<BigMissile> _missile;
    bool _launched = false, _holding = false, _alarm_was = false, _announce = false;
    float _alarm_t = 0.0f, _progress = 0.0f;
};

}  // namespace game
