#pragma once
// Sound players are nodes. AudioPlayer plays without position (music, wind, interface sounds);
// AudioPlayer3D follows its node and fades with distance from the listener.
#include <memory>
#include <string>

#include "engine/audio/audio_server.h"
#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/signal.h"

namespace eng {

template <class Base>
class AudioPlayerBase : public Base {
public:
    explicit AudioPlayerBase(std::string name = {});
    ~AudioPlayerBase() override;

    void set_stream(std::shared_ptr<const AudioBuffer> stream);
    // Through the audio server's cache; false (and nothing to play) when the sound is missing.
    bool load(const std::string& name);
    const std::shared_ptr<const AudioBuffer>& stream() const { return _voice.stream; }

    void set_volume_db(float db) { _voice.volume_db = db; }
    float volume_db() const { return _voice.volume_db; }
    void set_pitch(float p) { _voice.pitch = p; }
    float pitch() const { return _voice.pitch; }
    // Loops forward over the whole stream.
    void set_loop(bool on) { _voice.loop = on; }
    bool loop() const { return _voice.loop; }
    void set_bus(std::string bus) { _voice.bus = std::move(bus); }
    const std::string& bus() const { return _voice.bus; }
    // A low-pass cutoff in Hz on the sound (0 turns it off).
    void set_lowpass_hz(float hz) { _voice.lowpass_hz = hz; }
    float lowpass_hz() const { return _voice.lowpass_hz; }
    // Frees the node once a sound that does not loop has played to its end.
    void set_free_when_done(bool on) { _free_when_done = on; }

    // Starts (or restarts) at from_seconds. Called outside the tree, it starts on entering.
    void play(float from_seconds = 0.0f);
    void stop();
    bool is_playing() const { return _voice.playing || _pending; }
    double playback_position() const { return _voice.position; }
    // Whether the sound holds one of the pool's OpenAL sources right now.
    bool has_source() const { return _voice.source >= 0; }

    // After a sound that does not loop has played to its end (not after stop()).
    Signal<> finished;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    AudioServer* server() const;

    AudioVoice _voice;

private:
    bool _pending = false;
    float _pending_from = 0.0f;
    bool _free_when_done = false;
};

class AudioPlayer : public AudioPlayerBase<Node> {
public:
    explicit AudioPlayer(std::string name = {}) : AudioPlayerBase<Node>(std::move(name)) {}
};

class AudioPlayer3D : public AudioPlayerBase<Node3D> {
public:
    explicit AudioPlayer3D(std::string name = {});

    // Where the sound plays at its own level (a "unit size").
    void set_reference_distance(float m) { _voice.space.reference_distance = m; }
    float reference_distance() const { return _voice.space.reference_distance; }
    // The level ceiling in dB: nearer than the reference distance it grows up to this.
    void set_max_db(float db) { _voice.space.max_db = db; }
    float max_db() const { return _voice.space.max_db; }
    // Silent beyond this distance; 0 never.
    void set_silent_distance(float m) { _voice.space.silent_distance = m; }
    float silent_distance() const { return _voice.space.silent_distance; }
    void set_attenuation(Attenuation a) { _voice.space.attenuation = a; }
    Attenuation attenuation() const { return _voice.space.attenuation; }
    const SoundSpace& space() const { return _voice.space; }
};

extern template class AudioPlayerBase<Node>;
extern template class AudioPlayerBase<Node3D>;

}  // namespace eng
