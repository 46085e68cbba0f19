#pragma once
// Plays clips on a skeleton's bones and on plain nodes: play by name, loop, speed, seek,
// cross-fades, a second clip blended in by weight, and a layer over one bone subtree
// (an upper body over the legs).
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"

namespace eng {

class Node3D;
class Skeleton;

class AnimationPlayer : public Node {
public:
    explicit AnimationPlayer(std::string name = "AnimationPlayer");

    // Clips, in the order added; a clip with a known name replaces the old one.
    void add_clip(std::shared_ptr<const AnimationClip> clip);
    bool has_clip(const std::string& name) const;
    const AnimationClip* clip(const std::string& name) const;
    std::vector<std::string> clip_names() const;
    void set_loop(const std::string& name, bool loop);
    bool is_looping(const std::string& name) const;

    // Bone tracks drive this skeleton; node tracks find their node from root by child index.
    void set_skeleton(Skeleton* skeleton);
    Skeleton* skeleton() const { return _skeleton.get(); }
    void set_root(Node* root);

    // Starts a clip, fading from what plays over blend_time seconds (negative: the default
    // blend). Playing the clip that already runs only changes its speed. False when unknown.
    bool play(const std::string& name, float blend_time = -1.0f, float speed = 1.0f);
    // Plays after the current one-shot finishes.
    void queue(const std::string& name);
    void stop();
    void seek(float time);
    bool is_playing() const { return !_states.empty(); }
    // The clip last started ("" when none).
    const std::string& current() const;
    float position() const;
    float current_length() const;
    void set_speed_scale(float s) { _speed_scale = s; }
    float speed_scale() const { return _speed_scale; }
    void set_default_blend(float seconds) { _default_blend = seconds; }

    // A second clip mixed over the main one by weight; it keeps the main clip's phase.
    bool set_blend(const std::string& name, float weight);
    void clear_blend();
    // A clip over the bones at and below root_bone, by weight, with its own looping time.
    bool set_layer(const std::string& name, const std::string& root_bone, float weight);
    void set_layer_weight(float weight) { _layer_weight = weight; }
    void clear_layer();

    // Current clip weights of the cross-fade, oldest first (they sum to 1).
    std::vector<std::pair<std::string, float>> mix_weights() const;

    // Moves time on and writes the mixed pose. Runs each frame while in the tree.
    void advance(float delta);
    // Writes the mixed pose at the current times.
    void apply();
    void set_active(bool on) { _active = on; }

    Signal<std::string> finished;  // a one-shot reached its end
    Signal<> mixer_applied;        // after each pose write: the place for bone edits

protected:
    void _process(double delta) override;

private:
    struct Entry {
        std::shared_ptr<const AnimationClip> clip;
        bool loop = false;
        std::vector<int> binding;  // target per track, -1 when it has none
        uint64_t bound_to = 0;
    };
    struct State {
        Entry* entry = nullptr;
        float time = 0.0f;
        float speed = 1.0f;
        float fade = 0.0f;
        float fade_len = 0.0f;
        bool done = false;
        float weight() const { return fade_len > 0.0f ? std::min(1.0f, fade / fade_len) : 1.0f; }
    };
    struct Target {
        int bone = -1;
        NodeRef<Node3D> node;
        BonePose rest;
    };

    Entry* find(const std::string& name);
    const Entry* find(const std::string& name) const;
    void bind(Entry& e);
    void rebuild_targets();
    void sample(const State& s, float t, std::vector<BonePose>& out, std::vector<char>* touched) const;
    static float wrap(float t, float len);

    std::vector<std::unique_ptr<Entry>> _clips;
    std::vector<State> _states;  // oldest first; the last is the current clip
    std::vector<std::string> _queue;
    NodeRef<Skeleton> _skeleton;
    NodeRef<Node> _root;
    std::vector<Target> _targets;
    uint64_t _targets_version = 1;
    bool _targets_ready = false;

    Entry* _blend = nullptr;
    float _blend_weight = 0.0f;
    Entry* _layer = nullptr;
    int _layer_root = -1;
    float _layer_weight = 0.0f;
    float _layer_time = 0.0f;

    float _speed_scale = 1.0f;
    float _default_blend = 0.0f;
    bool _active = true;
    std::vector<BonePose> _pose, _tmp;
    std::vector<char> _touched, _owned;
};

}  // namespace eng
