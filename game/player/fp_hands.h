#pragma once
// The player's two arms in the first-person view, holding the weapon model the hand weapon
// shows in front of the camera: each hand is drawn onto a grip of the weapon by two-bone
// solving, its wrist then takes the grip's exact turn (the forearm takes part of the roll),
// the fingers take static grip poses, and a reload carries the magazine to the vest's pouch
// and back in the left hand.
#include <array>
#include <map>
#include <string>

#include "engine/anim/animation_clip.h"
#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"

namespace eng {
class Skeleton;
}

namespace game {

class World;

class FpHands : public eng::Node3D {
public:
    static constexpr const char* MODEL = "fp_arms";
    static constexpr float TWIST = 0.6f;            // the forearm's share of the hand's roll
    static constexpr float WRIST_LIMIT = 0.5235988f;  // 30 degrees
    // Where the reload puts the left hand, in the camera's frame.
    static const eng::Vec3 POUCH;

    FpHands();

    eng::Variant sheet;
    eng::NodeRef<eng::Node3D> model;
    eng::NodeRef<eng::Skeleton> skel;

    void build();
    // camera: the active camera's world transform; reload: -1 without a reload, else 0..1.
    void update(const eng::Transform& camera, eng::Node3D* weapon, const std::string& id, bool aiming, float reload);
    void reset_weapon();

    // What the last update chose, for tests and the picture.
    const std::string& pose(int side) const { return _pose[size_t(side)]; }
    eng::Transform target(int side) const;
    bool carrying_mag() const { return _carrying; }
    int shown_count() const { return _shown; }
    // The chain of a side after the last update: upper arm, forearm, hand (bone indices).
    std::array<int, 3> chain(int side) const { return _chain[size_t(side)]; }
    bool ready() const { return _ready; }

    // A left grip's transform that brings the weapon point p onto the palm point.
    static eng::Transform marker_grip(const eng::Variant& grip, const eng::Vec3& p);
    // A grip {"quaternion", "position"} as a transform (identity parts by default).
    static eng::Transform grip_of(const eng::Variant& grip);
    // The wrist limit: the hand turned about its palm point until its axis lies within 30
    // degrees of the line from the shoulder.
    static eng::Transform relax(const eng::Transform& hand, const eng::Vec3& shoulder_world, const eng::Vec3& palm);
    // x^2 (3 - 2x), x clamped to 0..1.
    static float smooth(float x);
    // The left hand's target (before the reload) and pose for a kind: the part below the reload.
    struct LeftChoice {
        eng::Transform target;
        std::string pose;
        bool relax = false;
        eng::Vec3 palm{0.0f};
    };
    LeftChoice left_choice(const eng::Transform& w, const eng::Transform& camera, const std::string& kind,
                           const std::string& id, bool aiming) const;

    // The stage: the hands under the world's hand weapon, fed from it each frame.
    static FpHands* attach(World& w);

protected:
    void _process(double delta) override;

private:
    void _set_pose(int side, const std::string& name);
    void solve(int side, const eng::Transform& target_world);
    eng::Vec3 shoulder_world(int side) const;
    const eng::Variant& left(const std::string& name) const;

    std::map<std::string, eng::AnimationClip> _anims;
    std::array<eng::NodeRef<eng::Node3D>, 2> _tgt, _poles;
    std::array<std::string, 2> _pose;
    std::array<std::array<int, 3>, 2> _chain{{{-1, -1, -1}, {-1, -1, -1}}};
    eng::NodeRef<eng::Node3D> _mag;
    eng::Transform _mag_rest;
    bool _mag_rest_set = false;
    bool _carrying = false;
    int _shown = 0;
    int64_t _last_frame = -10;
    int64_t _frames = 0;  // the count outside a tree
    bool _fresh = false;
    bool _ready = false;
    // The feed from the hand weapon.
    uint64_t _fed_view = 0;
};

}  // namespace game
