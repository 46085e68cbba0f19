#pragma once
// The audio server on OpenAL Soft: one device and context, a capped pool of sources shared by
// every player, named buses with their own volume, the listener, and the sound cache.
// Levels are computed here (not by OpenAL's distance models) so positional fades, ceilings and
// silent distances are exact and testable; OpenAL only pans and mixes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"

namespace eng {

class AudioBuffer;
class Node;
class Node3D;
class SceneTree;

enum class Attenuation { InverseDistance, InverseSquare, Disabled };

// How a positional sound fades. At reference_distance it plays at its own level; nearer it is
// louder, never above max_db; beyond a silent_distance above 0 it is silent.
struct SoundSpace {
    float reference_distance = 10.0f;
    float max_db = 3.0f;
    float silent_distance = 0.0f;
    Attenuation attenuation = Attenuation::InverseDistance;
};

float db_to_linear(float db);
float linear_to_db(float linear);
// The level in dB of a sound of volume_db heard at distance metres; -infinity when silent.
float positional_level_db(float volume_db, float distance, const SoundSpace& space);

// One playing sound's state. Players embed one; the server keeps the ones that are playing.
struct AudioVoice {
    std::shared_ptr<const AudioBuffer> stream;
    float volume_db = 0.0f;
    float pitch = 1.0f;
    bool loop = false;
    std::string bus = "Master";
    float lowpass_hz = 0.0f;  // 0: no low-pass filter
    const Node3D* spatial = nullptr;  // the node a positional sound follows; null: plain
    SoundSpace space;

    // Run state, written by the server.
    bool playing = false;
    double position = 0.0;     // seconds into the stream
    int source = -1;           // pool slot, -1 while the sound has no OpenAL source
    uint64_t started = 0;      // start order, for choosing which sound loses its source
    std::function<void()> on_finished;
};

class AudioServer {
public:
    enum class Output {
        Device,    // the system's default output
        Null,      // OpenAL Soft's null backend: mixes and discards (headless runs)
        Loopback,  // mixed on demand by render() (tests)
        None,      // no OpenAL at all: sounds keep time but make no sound
    };
    struct Options {
        Output output = Output::Device;
        int max_sources = 64;
        int loopback_rate = 48000;
    };

    explicit AudioServer(Options options);
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // Makes a server the tree's audio service and updates it at the end of every frame.
    static AudioServer* install(SceneTree& tree, Options options);
    static AudioServer* of(const SceneTree* tree);

    Output output() const;
    bool has_device() const;

    // Sounds by name: a resource path ("assets/sounds/x.wav", found through Paths::resource)
    // or an absolute path. Decoded once; a missing or broken file is cached as nothing.
    std::shared_ptr<const AudioBuffer> load(const std::string& name);
    void clear_cache();

    // Buses: every bus feeds "Master"; a bus named for the first time starts at 0 dB.
    void set_bus_volume_db(const std::string& bus, float db);
    float bus_volume_db(const std::string& bus) const;
    void set_bus_mute(const std::string& bus, bool mute);
    float bus_gain(const std::string& bus) const;  // linear, Master included

    // The listener follows this node; without one, the provider's node (the active camera);
    // without either, it stays at the origin looking along -Z.
    void set_listener(Node3D* node);
    void set_listener_provider(std::function<Node3D*()> provider);
    Transform listener_transform() const;

    int max_sources() const;
    int sources_in_use() const;
    size_t playing_count() const;

    // Players call these.
    void start(AudioVoice* voice, double from_seconds);
    void stop(AudioVoice* voice);

    // Listener, then every playing sound: levels, positions, ends. Runs once a frame.
    void update(double delta);

    // Loopback only: mixes `frames` stereo frames of floats into out. False on other outputs.
    bool render(float* out, int frames);
    int mix_rate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _m;
};

}  // namespace eng
