/*
 * Plays clips on a skeleton's bones and on plain nodes, cross-fading from older clips to the
 * newest. Each clip is bound once to a shared list of targets, so sampling works by index instead
 * of by name. Every frame the times move on, then the mix is built from the rest pose: the stack
 * of playing clips from oldest to newest, then an optional blend clip, then an optional layer on
 * part of the skeleton. The result is written to the targets, and only after that are listeners
 * told that a clip has finished.
 */
#include "engine/anim/animation_player.h"

#include <cmath>

#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/core/node3d.h"

namespace eng {

namespace {
// Limits the fading stack when clips are started faster than they fade in; play drops the oldest
// beyond it.
constexpr size_t MAX_STATES = 8;
}

AnimationPlayer::AnimationPlayer(std::string name) : Node(std::move(name)) { set_process(true); }

// A clip with a known name replaces the old one inside the same Entry, so states, blend and layer
// that point to it stay valid. The loop setting returns to the clip's default, and clearing
// bound_to makes bind match the new tracks.
void AnimationPlayer::add_clip(std::shared_ptr<const AnimationClip> clip) {
    if (!clip) return;
    if (Entry* e = find(clip->name)) {
        e->clip = std::move(clip);
        e->loop = e->clip->loop;
        e->bound_to = 0;
        return;
    }
    auto e = std::make_unique<Entry>();
    // Must be read before the clip is moved from on the next line.
    e->loop = clip->loop;
    e->clip = std::move(clip);
    _clips.push_back(std::move(e));
}

AnimationPlayer::Entry* AnimationPlayer::find(const std::string& name) {
    for (auto& e : _clips)
        if (e->clip->name == name) return e.get();
    return nullptr;
}
const AnimationPlayer::Entry* AnimationPlayer::find(const std::string& name) const {
    for (auto& e : _clips)
        if (e->clip->name == name) return e.get();
    return nullptr;
}

bool AnimationPlayer::has_clip(const std::string& name) const { return find(name) != nullptr; }

const AnimationClip* AnimationPlayer::clip(const std::string& name) const {
    const Entry* e = find(name);
    return e ? e->clip.get() : nullptr;
}

std::vector<std::string> AnimationPlayer::clip_names() const {
    std::vector<std::string> out;
    for (auto& e : _clips) out.push_back(e->clip->name);
    return out;
}

void AnimationPlayer::set_loop(const std::string& name, bool loop) {
    if (Entry* e = find(name)) e->loop = loop;
}

bool AnimationPlayer::is_looping(const std::string& name) const {
    const Entry* e = find(name);
    return e && e->loop;
}

void AnimationPlayer::set_skeleton(Skeleton* skeleton) {
    _skeleton = skeleton;
    // Only marks the targets as stale. The next bind or apply rebuilds them, so several changes in
    // a row cost one rebuild.
    _targets_ready = false;
}

void AnimationPlayer::set_root(Node* root) {
    _root = root;
    _targets_ready = false;
}

// Bones are entered first, so a bone's index is also its target index, which bind relies on. Nodes
// are added behind them as clips need them. The new version number makes every earlier binding
// stale.
void AnimationPlayer::rebuild_targets() {
    _targets.clear();
    _owned.clear();
    if (Skeleton* sk = _skeleton.get())
        for (int i = 0; i < sk->bone_count(); ++i) {
            Target t;
            t.bone = i;
            t.rest = sk->bone_rest_pose(i);
            _targets.push_back(t);
        }
    ++_targets_version;
    _targets_ready = true;
}

// Gives each track of the clip the index of its target, or -1 for a track that is invalid or finds
// nothing. It returns at once when already bound to the current targets, so apply can call it
// every frame.
void AnimationPlayer::bind(Entry& e) {
    if (!_targets_ready) rebuild_targets();
    if (e.bound_to == _targets_version) return;
    e.bound_to = _targets_version;
    e.binding.assign(e.clip->tracks.size(), -1);
    Skeleton* sk = _skeleton.get();
    Node* root = _root.get() ? _root.get() : parent();
    for (size_t k = 0; k < e.clip->tracks.size(); ++k) {
        const AnimationTrack& tr = e.clip->tracks[k];
        if (!tr.valid()) continue;
        if (tr.bone) {
            if (sk) e.binding[k] = sk->find_bone(tr.target);
            continue;
        }
        Node* n = root;
        for (int idx : tr.node_path) {
            n = n ? n->child(size_t(idx)) : nullptr;
        }
        auto* n3 = dynamic_cast<Node3D*>(n);
        // A path that leads to a node of another name is not trusted. An empty path means the root
        // itself, whose name may differ from the track's.
        if (!n3 || (!tr.node_path.empty() && n3->name() != tr.target)) {
            // The tree was changed since loading: fall back to the name.
            n3 = root ? dynamic_cast<Node3D*>(root->find_child(tr.target)) : nullptr;
        }
        if (!n3) continue;
        // A node another track or clip has already entered is used again, so that all of them mix
        // into one pose.
        for (size_t t = 0; t < _targets.size(); ++t)
            if (_targets[t].node.get() == n3) e.binding[k] = int(t);
        if (e.binding[k] < 0) {
            Target t;
            t.node = n3;
            // The rest pose of a plain node is its transform at the moment it is first bound, not
            // one from the model file.
            t.rest = BonePose::from_transform(n3->transform());
            _targets.push_back(t);
            e.binding[k] = int(_targets.size()) - 1;
        }
    }
}

// Brings t into the clip: with a length of 2, 5 becomes 1 and -0.5 becomes 1.5. An empty clip
// gives 0, since fmod by zero would give NaN.
float AnimationPlayer::wrap(float t, float len) {
    if (len <= 0.0f) return 0.0f;
    t = std::fmod(t, len);
    return t < 0.0f ? t + len : t;
}

bool AnimationPlayer::play(const std::string& name, float blend_time, float speed) {
    Entry* e = find(name);
    if (!e) {
        Log::warn("animation player " + this->name() + ": no clip \"" + name + "\"");
        return false;
    }
    // Asking again for the clip that is already running changes only its speed. It neither
    // restarts nor clears the queue, so callers may ask every frame.
    if (!_states.empty() && _states.back().entry == e && !_states.back().done) {
        _states.back().speed = speed;
        return true;
    }
    bind(*e);
    State s;
    s.entry = e;
    s.speed = speed;
    // Played backwards, a clip starts at its end.
    s.time = speed < 0.0f ? e->clip->length : 0.0f;
    // The first clip has nothing to fade from and shows at once. A negative blend time selects the
    // default.
    s.fade_len = _states.empty() ? 0.0f : (blend_time < 0.0f ? _default_blend : blend_time);
    _states.push_back(s);
    if (_states.size() > MAX_STATES) _states.erase(_states.begin());
    // Starting a clip directly cancels what was queued; advance saves the queue around its own
    // call for this reason.
    _queue.clear();
    return true;
}

void AnimationPlayer::queue(const std::string& name) {
    if (!is_playing() || _states.back().done) {
        play(name);
        return;
    }
    _queue.push_back(name);
}

void AnimationPlayer::stop() {
    _states.clear();
    _queue.clear();
}

// Moves the newest clip and writes the pose at once, without waiting for the next frame. Clearing
// done lets a finished clip run on and end again.
void AnimationPlayer::seek(float time) {
    if (_states.empty()) return;
    State& s = _states.back();
    float len = s.entry->clip->length;
    s.time = s.entry->loop ? wrap(time, len) : std::clamp(time, 0.0f, len);
    s.done = false;
    apply();
}

const std::string& AnimationPlayer::current() const {
    // The function returns a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return _states.empty() ? none : _states.back().entry->clip->name;
}

float AnimationPlayer::position() const { return _states.empty() ? 0.0f : _states.back().time; }

float AnimationPlayer::current_length() const { return _states.empty() ? 0.0f : _states.back().entry->clip->length; }

bool AnimationPlayer::set_blend(const std::string& name, float weight) {
    Entry* e = find(name);
    if (!e) {
        Log::warn("animation player " + this->name() + ": no clip \"" + name + "\"");
        return false;
    }
    bind(*e);
    _blend = e;
    _blend_weight = std::clamp(weight, 0.0f, 1.0f);
    return true;
}

void AnimationPlayer::clear_blend() { _blend = nullptr; }

bool AnimationPlayer::set_layer(const std::string& name, const std::string& root_bone, float weight) {
    Entry* e = find(name);
    Skeleton* sk = _skeleton.get();
    int root = sk ? sk->find_bone(root_bone) : -1;
    if (!e || root < 0) {
        Log::warn("animation player " + this->name() + ": cannot layer \"" + name + "\" from bone \"" + root_bone + "\"");
        return false;
    }
    bind(*e);
    // The time restarts only when the layer's clip changes, so the weight can be altered every
    // frame without a jump.
    if (_layer != e) _layer_time = 0.0f;
    _layer = e;
    _layer_root = root;
    _layer_weight = std::clamp(weight, 0.0f, 1.0f);
    return true;
}

void AnimationPlayer::clear_layer() { _layer = nullptr; }

// The share of each clip in the final mix, worked from the newest down: each takes its weight of
// what the newer ones left. Weights 1, 0.5 and 0.25 from oldest to newest give 0.375, 0.375 and
// 0.25. The oldest counts as fully weighted, so the shares add up to 1.
std::vector<std::pair<std::string, float>> AnimationPlayer::mix_weights() const {
    std::vector<std::pair<std::string, float>> out(_states.size());
    float remaining = 1.0f;
    for (size_t i = _states.size(); i-- > 0;) {
        float w = i == 0 ? 1.0f : _states[i].weight();
        out[i] = {_states[i].entry->clip->name, w * remaining};
        remaining *= 1.0f - w;
    }
    return out;
}

// Moves every state on, drops the hidden ones, applies the pose and then reports an end. A blend
// clip alone does not keep this running, since its time comes from the newest state.
void AnimationPlayer::advance(float delta) {
    if (_states.empty() && !_layer) return;
    bool ended = false;
    for (size_t i = 0; i < _states.size(); ++i) {
        State& s = _states[i];
        float len = s.entry->clip->length;
        s.fade += delta;
        s.time += delta * s.speed * _speed_scale;
        if (s.entry->loop) {
            s.time = wrap(s.time, len);
        } else if (s.time >= len || s.time <= 0.0f) {
            // The direction decides which edge is the end: a forward clip still at 0 has not
            // finished. Only the newest state can finish, and older ones are held at their edge
            // while they fade out.
            bool forward = s.speed * _speed_scale >= 0.0f;
            s.time = std::clamp(s.time, 0.0f, len);
            if (i + 1 == _states.size() && !s.done && ((forward && s.time >= len) || (!forward && s.time <= 0.0f))) {
                s.done = true;
                ended = true;
            }
        }
    }
    // A clip fully faded in hides everything older.
    for (size_t i = _states.size(); i-- > 1;)
        if (_states[i].weight() >= 1.0f) {
            // The search runs from the newest down, and the state found stays as the new bottom of
            // the stack.
            _states.erase(_states.begin(), _states.begin() + long(i));
            break;
        }
    // The layer keeps its own time, scaled by the player's speed but not by a state's. Without
    // looping it holds its last pose.
    if (_layer) _layer_time = _layer->loop ? wrap(_layer_time + delta * _speed_scale, _layer->clip->length)
                                           : std::min(_layer_time + delta * _speed_scale, _layer->clip->length);
    apply();
    if (ended) {
        // Copied before the signal, because a listener may start or stop clips and so change what
        // current refers to.
        std::string name = current();
        finished.emit(name);
        // Checked again after the signal: if a listener has started another clip, the queue waits
        // for that one.
        if (!_queue.empty() && _states.size() && _states.back().done) {
            std::string next = _queue.front();
            _queue.erase(_queue.begin());
            // play empties the queue, so the remaining names are put aside and restored
            // afterwards.
            std::vector<std::string> rest = std::move(_queue);
            play(next);
            _queue = std::move(rest);
        }
    }
}

// Overwrites only the channels the clip has tracks for and leaves the others as out held them. The
// caller therefore prepares out, with rest poses for a state and with the mix so far for the
// layer.
void AnimationPlayer::sample(const State& s, float t, std::vector<BonePose>& out, std::vector<char>* touched) const {
    const auto& tracks = s.entry->clip->tracks;
    for (size_t k = 0; k < tracks.size(); ++k) {
        int idx = k < s.entry->binding.size() ? s.entry->binding[k] : -1;
        if (idx < 0) continue;
        Vec4 v = tracks[k].sample(t);
        BonePose& p = out[size_t(idx)];
        switch (tracks[k].path) {
            case TrackPath::Translation: p.position = Vec3(v); break;
            case TrackPath::Rotation: p.rotation = quat_from_xyzw(v); break;
            case TrackPath::Scale: p.scale = Vec3(v); break;
        }
        if (touched) (*touched)[size_t(idx)] = 1;
    }
}

void AnimationPlayer::apply() {
    if (_states.empty() && !_layer) return;
    if (!_targets_ready) rebuild_targets();
    // All binding must come before the target count is read, because bind may add nodes and the
    // buffers are sized from that count.
    for (auto& s : _states) bind(*s.entry);
    if (_blend) bind(*_blend);
    if (_layer) bind(*_layer);
    const size_t n = _targets.size();
    _pose.resize(n);
    _tmp.resize(n);
    // Once a clip moved a target, the mix keeps setting it (to rest when nothing animates it).
    _owned.resize(n, 0);
    _touched = _owned;
    for (size_t i = 0; i < n; ++i) _pose[i] = _targets[i].rest;

    for (size_t si = 0; si < _states.size(); ++si) {
        const State& s = _states[si];
        if (si == 0) {
            // The oldest state is laid down at full strength whatever its own fade. Each newer one
            // is sampled over rest poses and blended on top by its weight.
            sample(s, s.time, _pose, &_touched);
            continue;
        }
        for (size_t i = 0; i < n; ++i) _tmp[i] = _targets[i].rest;
        sample(s, s.time, _tmp, &_touched);
        float w = s.weight();
        for (size_t i = 0; i < n; ++i) _pose[i] = blend_pose(_pose[i], _tmp[i], w);
    }
    if (_blend && _blend_weight > 0.0f && !_states.empty()) {
        const State& main = _states.back();
        float main_len = main.entry->clip->length;
        // The blend clip follows the newest clip by fraction, not by seconds: at 0.5 s of a 1 s
        // clip, a 2 s blend clip is sampled at 1 s.
        float phase = main_len > 0.0f ? main.time / main_len : 0.0f;
        State b;
        b.entry = _blend;
        for (size_t i = 0; i < n; ++i) _tmp[i] = _targets[i].rest;
        sample(b, phase * _blend->clip->length, _tmp, &_touched);
        for (size_t i = 0; i < n; ++i) _pose[i] = blend_pose(_pose[i], _tmp[i], _blend_weight);
    }
    if (_layer && _layer_weight > 0.0f && _skeleton) {
        Skeleton* sk = _skeleton.get();
        std::vector<char> layer_touched(n, 0);
        State l;
        l.entry = _layer;
        // Starts from the current mix, so channels the layer does not animate blend with
        // themselves and stay as they are.
        _tmp = _pose;
        sample(l, _layer_time, _tmp, &layer_touched);
        for (size_t i = 0; i < n; ++i) {
            int bone = _targets[i].bone;
            // The layer changes only bones it has tracks for that also lie under its root bone.
            // Plain nodes have a negative bone index and are skipped.
            if (!layer_touched[i] || bone < 0 || bone >= sk->bone_count() || !sk->is_in_subtree(bone, _layer_root)) continue;
            _pose[i] = blend_pose(_pose[i], _tmp[i], _layer_weight);
            _touched[i] = 1;
        }
    }

    // Remembered for the next call, so a target let go by one clip returns to rest instead of
    // freezing in its last pose.
    _owned = _touched;
    Skeleton* sk = _skeleton.get();
    for (size_t i = 0; i < n; ++i) {
        // Targets that no clip has moved are not written, which leaves them free for other code to
        // place.
        if (!_touched[i]) continue;
        const Target& t = _targets[i];
        if (t.bone >= 0) {
            if (sk && t.bone < sk->bone_count()) sk->set_bone_pose(t.bone, _pose[i]);
        } else if (Node3D* node = t.node.get()) {
            node->set_transform(_pose[i].to_transform());
        }
    }
    // Emitted after the poses are written and before attachments are updated, so bone changes made
    // by a listener are in place for the attachments.
    mixer_applied.emit();
    if (sk) sk->update_attachments();
}

void AnimationPlayer::_process(double delta) {
    if (_active) advance(float(delta));
}

}  // namespace eng
