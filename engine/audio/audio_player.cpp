/*
 * Turns calls on a node into changes to one embedded voice, which is handed by address to the
 * audio server found through the tree. A play() made outside the tree is parked and replayed by
 * _enter_tree(); _exit_tree() parks a running sound the same way. When a sound ends by itself, the
 * server calls on_finished, which emits the signal and may queue the node for freeing.
 */
#include "engine/audio/audio_player.h"

#include "engine/audio/audio_buffer.h"
#include "engine/core/scene_tree.h"

namespace eng {

template <class Base>
AudioPlayerBase<Base>::AudioPlayerBase(std::string name) : Base(std::move(name)) {
    const uint64_t id = this->instance_id();
    // Looked up by id: a handler of another sound's end may have freed this one already.
    _voice.on_finished = [id] {
        auto* self = dynamic_cast<AudioPlayerBase*>(Node::from_instance_id(id));
        if (!self) return;
        self->finished.emit();
        if (self->_free_when_done) self->queue_free();
    };
}

template <class Base>
AudioPlayerBase<Base>::~AudioPlayerBase() {
    // The server lists playing voices by raw pointer, so this one must come off before its memory
    // goes.
    if (_voice.playing)
        if (auto* s = server()) s->stop(&_voice);
}

template <class Base>
AudioServer* AudioPlayerBase<Base>::server() const {
    return AudioServer::of(this->tree() ? this->tree() : SceneTree::current());
}

template <class Base>
void AudioPlayerBase<Base>::set_stream(std::shared_ptr<const AudioBuffer> stream) {
    bool was = _voice.playing;
    // A parked play() survives a change of stream, because only a playing voice goes through
    // stop().
    if (was) stop();
    _voice.stream = std::move(stream);
    _voice.position = 0;
}

template <class Base>
bool AudioPlayerBase<Base>::load(const std::string& name) {
    auto* s = server();
    set_stream(s ? s->load(name) : AudioBuffer::load_file(name));
    return _voice.stream != nullptr;
}

template <class Base>
void AudioPlayerBase<Base>::play(float from_seconds) {
    if (!this->is_inside_tree()) {
        _pending = true;
        _pending_from = from_seconds;
        return;
    }
    _pending = false;
    if (auto* s = server()) {
        s->start(&_voice, from_seconds);
    } else {
        _voice.playing = false;
    }
}

template <class Base>
void AudioPlayerBase<Base>::stop() {
    _pending = false;
    if (auto* s = server()) s->stop(&_voice);
    _voice.playing = false;
    _voice.position = 0;
}

template <class Base>
void AudioPlayerBase<Base>::_enter_tree() {
    Base::_enter_tree();
    if (_pending) play(_pending_from);
}

// Leaving the tree silences the sound; a node that comes back (a vehicle moved into a
// hold) carries on from where it was.
template <class Base>
void AudioPlayerBase<Base>::_exit_tree() {
    if (_voice.playing) {
        _pending = true;
        // A sound left at 12.5 s restarts through play(12.5f) on entering again.
        _pending_from = float(_voice.position);
        if (auto* s = server()) s->stop(&_voice);
    }
    _voice.playing = false;
    Base::_exit_tree();
}

// The member bodies live here, so these instantiations satisfy the header's extern templates.
template class AudioPlayerBase<Node>;
template class AudioPlayerBase<Node3D>;

AudioPlayer3D::AudioPlayer3D(std::string name) : AudioPlayerBase<Node3D>(std::move(name)) { _voice.spatial = this; }

}  // namespace eng
