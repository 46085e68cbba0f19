#pragma once
// One bot soldier: a character body wearing the soldier figure, with a floating name label,
// hit points and vest armour and the states down, dead and respawned. The bot manager makes it
// and its brain moves it; the soldier itself takes hits, keeps its states, picks its level of
// detail about twice a second and animates its figure from the pose the manager hands it.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/node_ref.h"
#include "engine/physics/character_body.h"
#include "game/core/bot_roster.h"
#include "native/bots/bot_brain.h"

namespace game {

class Avatar;
class NickLabel;

class Trooper : public eng::CharacterBody {
public:
    static constexpr float MAX_HP = 100.0f;
    static constexpr float REVIVE_HP = 40.0f;
    static constexpr float VEST_ARMOR = 50.0f;
    static constexpr float BLEED = 60.0f;    // down this long, it dies
    static constexpr float RESPAWN = 15.0f;  // dead this long, it stands at its base again
    static constexpr float NICK_RANGE = 25.0f;
    static constexpr float ANIM_RANGE = 220.0f;
    static constexpr float SHOW_RANGE = 900.0f;
    static constexpr float SHADOW_RANGE = 45.0f;
    static constexpr float LABEL_Y = 2.05f;
    static constexpr float RADIUS = 0.3f;
    static constexpr float HEIGHT = 1.8f;
    static constexpr uint32_t LAYER = 8;
    static constexpr uint32_t MASK = 1 | 4;

    Trooper();
    ~Trooper() override;

    int id = -1;  // its index in the manager's list and its id in the brain
    int side = 0;
    int number = 1;  // within its side, from 1
    int squad = 1;   // 0: out of every squad
    int role = native::ROLE_RIFLE;

    float hp = MAX_HP;
    float armor = 0.0f;
    bool down = false, dead = false;
    float down_t = 0.0f, dead_t = 0.0f;
    std::string last_by;
    int last_by_slot = 0;  // -1 the local player offline; 0 a bot or a blast
    std::string last_kind = "bullet";

    eng::NodeRef<Avatar> avatar;
    eng::NodeRef<NickLabel> label;

    std::string weapon = "pistol";
    int grenades = 0;
    bool binoculars = false;
    int medkits = 0;
    bool defib = false;

    bool net_puppet = false;  // another peer simulates it
    uint64_t eid = 0;

    // The vehicle it rides and its seat there (a seat id, or "cabin%d" for a place in a cabin).
    eng::NodeRef<eng::Node3D> seat_vehicle;
    std::string seat;
    bool seated() const { return seat_vehicle.valid() && !seat.empty(); }
    // Under a canopy (drawn by the figure once parachutes reach the bots).
    bool chute = false;

    // Names it, shapes its body, makes the figure (sleeves of its side, blood marks) and the label.
    void build(int side, int number);
    void seated_physics(bool on);
    std::string nick() const;
    // The label's text and colour: its side's own colour for the player's side, else the enemy's.
    void refresh_label();
    bool alive() const { return !down && !dead; }

    // The share of a hit the vest takes, by kind.
    static float armor_share(const std::string& kind);
    void hit(float amount, const eng::Vec3& from, const std::string& kind = "bullet", const std::string& by = "",
             int by_slot = 0);
    void revive();
    void die();
    void respawn(const eng::Vec3& at, float yaw);

    // The state this soldier shows the other peers, and a received one shown on a puppet:
    // a puppet is down or standing, never dead.
    BotNetState net_state() const;
    void net_apply(const BotNetState& s);

    void set_pose(const native::HivePose& pose) { _pose = pose; }
    const std::optional<native::HivePose>& pose() const { return _pose; }

    // What a figure at this distance from the camera does.
    struct Lod {
        bool shown = true, shadows = true, animated = true;
        bool operator==(const Lod&) const = default;
    };
    static Lod lod_at(float distance, bool lying);
    // Applies the level of detail for a camera at that distance now.
    void apply_lod(float distance);
    const Lod& lod() const { return _lod; }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void lie(bool on);
    float rand01();
    float camera_distance() const;

    std::optional<native::HivePose> _pose;
    float _lod_t = 0.0f;
    Lod _lod;
    int _label_local_side = -3;  // the player's side the label's colour was chosen for
    uint32_t _rng = 1;
};

}  // namespace game
