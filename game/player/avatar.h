#pragma once
// The animated body every soldier wears: the player seen from outside, bots, other players,
// the inventory figure and the test figures. Its owner adds it under its own body and drives
// it with a few calls (what it holds, aim pitch and stance, facing and ground speed each tick,
// one-shots, seats, death, first person); it picks the model's clips by name, bends the spine
// toward the aim, curls the right hand round the held gear, draws the left hand onto the gear's
// fore-grip, and in first person leaves only the body's shadow.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"

namespace eng {
class AnimationPlayer;
class BoneAttachment;
class MeshInstance;
class Skeleton;
}  // namespace eng

namespace game {

class World;

class Avatar : public eng::Node3D {
public:
    static constexpr const char* MODEL = "soldier";

    Avatar();
    ~Avatar() override;

    eng::NodeRef<eng::Node3D> model;
    eng::NodeRef<eng::AnimationPlayer> anim;
    // What the owner holds (gear id, aiming) each tick on foot; the hand weapons fill it in.
    std::function<std::pair<std::string, bool>()> holding;
    float aim_pitch = 0.0f;
    int stance = 0;
    bool lying = false;

    void build();
    void hold(const std::string& id, bool aiming = false);
    // yaw in the player's convention (look yaw); the body's front turns toward yaw + pi.
    void walking(const eng::Vec3& origin, float yaw, float hv, bool on_floor);
    void act(const std::string& action);
    void seated(const eng::Transform& eye, const std::string& pose);
    void stand();
    void lie(bool on);
    void set_first_person(bool first_person, bool seated = false);

    // The clip a requested name resolves to ("" for none): the exact name, else the first clip
    // whose lower-cased name ends with the request.
    std::string anim_name(const std::string& name) const;
    eng::Skeleton* skeleton() const;
    eng::Node3D* held_model() const { return _gun.get(); }
    const std::string& held_id() const { return _gun_id; }
    const std::string& current() const { return _current; }
    const std::string& once() const { return _once; }
    float once_left() const { return _once_t; }
    bool aiming() const { return _aiming; }
    bool first_person() const { return _fp; }
    const eng::Vec3& eye_sit() const { return _eye_sit; }
    float walk_speed() const { return _walk_speed; }
    float run_speed() const { return _run_speed; }
    // The held gear's pose in the hand bone's frame: the gear's own grip in soldier.json, else its kind's, else none.
    eng::Transform grip_for(const std::string& id) const;
    // The looping clip's playback speed as last asked.
    float speed() const { return _speed; }
    int mesh_count() const { return int(_meshes.size()); }
    // Runs the after-mix edits now (tests, and owners that read bones in the same frame).
    void refresh_pose();
    // The one-shot clock: the per-frame update's share.
    void advance(double delta);

    // The sleeves wear the settings' side from now on, and change with it.
    void dress_sleeves();

    // The local player's body: made under the player, his `avatar`, and driven by him.
    static Avatar* build_for_player(World& w);
    // His walk each tick: origin, the body's heading (look yaw + pi), horizontal speed, on the
    // floor, stance, look pitch.
    void player_walk(const eng::Vec3& origin, float heading, float hv, bool floor, int stance, float pitch);
    // He lies down dead, with empty hands, or gets up again without the last life's blood.
    // Virtual as a test seam: a fake body counts it.
    virtual void player_lie(bool on);

protected:
    void _process(double delta) override;

private:
    std::string held_stance() const;
    bool _play(const std::string& name, float speed = 1.0f, float blend = 0.25f);
    bool _low(float hv);
    void _lean();
    void _left_hand();
    std::vector<std::pair<int, eng::Quat>> _finger_pose(const std::string& clip) const;
    void apply_first_person();
    float anim_speed(const std::string& requested, float def) const;
    void tween_model(const eng::Transform& to, double seconds, bool ease_in);

    eng::Variant _sheet;
    float _walk_speed = 1.4f, _run_speed = 5.0f;
    eng::Vec3 _eye_sit{0.0f, 1.22f, 0.12f};
    eng::NodeRef<eng::Skeleton> _skel;
    eng::NodeRef<eng::BoneAttachment> _hand;
    std::vector<std::pair<int, float>> _aim_b;
    std::vector<eng::NodeRef<eng::MeshInstance>> _meshes;
    std::string _gun_id;
    eng::NodeRef<eng::Node3D> _gun;
    bool _aiming = false;
    std::vector<std::pair<int, eng::Quat>> _fingers;
    std::string _tube;
    std::string _current, _once;
    float _once_t = 0.0f;
    float _speed = 1.0f;
    bool _fp = false;
    bool _has_death = false;
    float _prone_up = 0.14f, _prone_down = 0.035f;
    // The left hand on the held gear: the gear in the right hand's frame, the marker, the grip.
    eng::Transform _gun_in_hand;
    eng::Vec3 _grip_l{0.0f};
    eng::Quat _support_rot{1.0f, 0.0f, 0.0f, 0.0f};
    eng::Vec3 _support_palm{0.0f};
    int _bones[7] = {-1, -1, -1, -1, -1, -1, -1};  // upper_arm.L, forearm.L, hand.L, chest, hand.R
    // The model's tip-over when there is no death clip.
    eng::Transform _tw_from, _tw_to;
    double _tw_t = 0.0, _tw_len = 0.0;
    bool _tw_in = false;
    bool _seated = false;
    bool _player_body = false;  // the local player's: follows his seat and his drawn position
    bool _in_seat = false;
    void follow_player();
    static constexpr int NO_SLEEVES = -3;
    int _sleeve_side = NO_SLEEVES;  // the side on the sleeves; NO_SLEEVES: not dressed by the settings
};

}  // namespace game
