/*
 * Plays voices through a fixed pool of OpenAL sources and keeps time for those without one.
 * start() lists a voice, acquire() finds or frees a slot, and bind() uploads the samples, sets up
 * the source and plays it. update() then moves the listener, refreshes levels and collects the
 * voices that ended. The playing list and the slots hold raw voice pointers, so a voice must be
 * stopped before it is destroyed. A slot's voice and that voice's source index refer to each other
 * and have to be kept in step.
 */
#include "engine/audio/audio_server.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <unordered_map>

#include "engine/audio/audio_buffer.h"
#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"

namespace eng {

// 20 dB gives 10 and -6 dB about 0.5. NaN fails the db > 0 test, so it ends up as 0 along with
// -infinity.
float db_to_linear(float db) { return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : (db > 0 ? 1e9f : 0.0f); }

float linear_to_db(float linear) {
    return linear > 0 ? 20.0f * std::log10(linear) : -std::numeric_limits<float>::infinity();
}

// With the default space and a volume of 0 dB, a distance of 20 against a reference of 10 gives 20
// * log10(0.5), about -6 dB, or -12 dB for InverseSquare. At distance 5 the sum is +6 dB and the
// ceiling cuts it to 3. An infinite or NaN volume or distance counts as silent.
float positional_level_db(float volume_db, float distance, const SoundSpace& space) {
    const float silent = -std::numeric_limits<float>::infinity();
    if (!std::isfinite(volume_db) || !std::isfinite(distance)) return silent;
    if (space.silent_distance > 0 && distance > space.silent_distance) return silent;
    float level = volume_db;
    if (space.attenuation != Attenuation::Disabled) {
        // Keeps the ratio above zero, so log10 stays finite even for a reference distance of 0.
        float ref = std::max(space.reference_distance, 0.001f);
        // Right at the source the fade would be infinite: the ceiling holds it anyway.
        float ratio = ref / std::max(distance, 0.001f);
        float k = space.attenuation == Attenuation::InverseSquare ? 40.0f : 20.0f;
        level += k * std::log10(ratio);
    }
    // The ceiling holds for Disabled too: a volume of 6 dB plays at 3 dB by default.
    return std::min(level, space.max_db);
}

namespace {

constexpr float MAX_GAIN = 64.0f;  // +36 dB: above any ceiling the game uses

// Reading the error also clears it, so the next check starts fresh.
bool al_ok(const char* what) {
    ALenum e = alGetError();
    if (e == AL_NO_ERROR) return true;
    Log::warnf("звук: ошибка OpenAL 0x%x (%s)", unsigned(e), what);
    return false;
}

// Filter calls belong to an extension and are looked up at run time. Unless all four are found,
// slots get no filter and low-pass settings have no effect.
struct Efx {
    LPALGENFILTERS gen = nullptr;
    LPALDELETEFILTERS del = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    bool ok() const { return gen && del && filteri && filterf; }
};

// OpenAL's low-pass is set by its gain at 5 kHz; a one-pole response maps a cutoff to it.
float gainhf_for_cutoff(float hz) {
    // A cutoff of 5000 Hz gives r = 1 and a gain of 0.707; 1000 Hz gives r = 5 and about 0.196.
    if (hz <= 0) return 1.0f;
    float r = 5000.0f / hz;
    return std::clamp(1.0f / std::sqrt(1.0f + r * r), 0.0f, 1.0f);
}

// Scale is removed so that the axes update() reads from the result are plain directions.
Transform listener_of(const Node3D* n) {
    return n ? n->global_transform().orthonormalized() : Transform();
}

// Used both for AL_PITCH and for timekeeping without a source, so a voice runs at the same speed
// either way.
float safe_pitch(float p) { return std::isfinite(p) ? std::clamp(p, 0.01f, 16.0f) : 1.0f; }

}  // namespace

struct AudioServer::Impl {
    Options options;
    Output output = Output::None;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render_samples = nullptr;
    Efx efx;
    int rate = 0;

    // A null voice marks a free slot; filter 0 means this slot cannot do low-pass.
    struct Slot {
        ALuint source = 0;
        ALuint filter = 0;
        AudioVoice* voice = nullptr;
    };
    std::vector<Slot> slots;
    // Started voices that have neither ended nor been stopped, with or without a source. Not
    // owned.
    std::vector<AudioVoice*> playing;
    uint64_t start_counter = 0;

    // 0 means not uploaded. Positional voices use mono, plain ones native.
    struct Upload {
        ALuint native = 0;
        ALuint mono = 0;
    };
    // Keyed by serial rather than address, so a new buffer in reused memory cannot pick up an old
    // upload. Entries stay until close().
    std::unordered_map<uint64_t, Upload> uploads;
    std::unordered_map<std::string, std::shared_ptr<const AudioBuffer>> cache;

    struct Bus {
        float db = 0.0f;
        bool mute = false;
    };
    // Master has to exist from the start: apply() reads it with at(), which throws on a missing
    // key.
    std::map<std::string, Bus> buses{{"Master", {}}};

    NodeRef<Node3D> listener;
    std::function<Node3D*()> provider;

    // Several servers may exist (one per tree); calls go to this one's context.
    bool al() const {
        if (!context) return false;
        if (alcGetCurrentContext() != context) alcMakeContextCurrent(context);
        return true;
    }

    void open();
    void close();
    ALuint buffer_for(const AudioBuffer& b, bool mono);
    int acquire(AudioVoice* v);
    void release(AudioVoice* v);
    void bind(int slot, AudioVoice* v, double from);
    void apply(AudioVoice* v, const Vec3& listener_pos);
    const Node3D* listener_node() const {
        if (auto* n = listener.get()) return n;
        return provider ? provider() : nullptr;
    }
};

// Any early return leaves output at None and context null. The server still works then: al() is
// false and update() only keeps time.
void AudioServer::Impl::open() {
    const Output want = options.output;
    if (want == Output::None) return;
    if (want == Output::Loopback) {
        auto open_loop = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_samples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open_loop || !render_samples) {
            Log::warn("звук: OpenAL без ALC_SOFT_loopback");
            return;
        }
        device = open_loop(nullptr);
        if (!device) return;
        rate = options.loopback_rate;
        // Stereo floats are the layout render() hands out. HRTF and the limiter are off so that
        // they do not alter the computed levels.
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
        context = alcCreateContext(device, attrs);
    } else {
        // The null backend is chosen by the driver list, read once when OpenAL starts up.
        if (want == Output::Null) setenv("ALSOFT_DRIVERS", "null", 1);
        device = alcOpenDevice(nullptr);
        if (!device) {
            Log::warn("звук: нет устройства вывода, звук выключен");
            return;
        }
        context = alcCreateContext(device, nullptr);
        // The device chooses its own rate here, so it is read back for mix_rate().
        ALCint r = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &r);
        rate = r;
    }
    if (!context || !alcMakeContextCurrent(context)) {
        Log::warn("звук: не удалось создать контекст OpenAL");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        return;
    }
    output = want;
    // Drops any stale error, which the first alGenSources check would otherwise take for its own
    // and leave the pool empty.
    alGetError();
    alDistanceModel(AL_NONE);  // levels are ours; OpenAL only pans
    alDopplerFactor(0.0f);

    if (alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
        efx.gen = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
        efx.del = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        efx.filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
        efx.filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
    }
    const int cap = std::max(options.max_sources, 1);
    for (int i = 0; i < cap; ++i) {
        Slot s;
        alGenSources(1, &s.source);
        if (alGetError() != AL_NO_ERROR) break;  // the device may offer fewer
        // A source's maximum gain starts at 1, which would cut off everything above 0 dB.
        alSourcef(s.source, AL_MAX_GAIN, MAX_GAIN);
        if (efx.ok()) {
            efx.gen(1, &s.filter);
            if (alGetError() == AL_NO_ERROR) {
                efx.filteri(s.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            } else {
                // The slot stays usable without its filter.
                s.filter = 0;
            }
        }
        slots.push_back(s);
    }
    if (int(slots.size()) < cap) Log::warnf("звук: только %d источников из %d", int(slots.size()), cap);
}

// Voices belong to their players and may outlive the server, so they are reset first, even when
// there is no context. on_finished is not called for them.
void AudioServer::Impl::close() {
    for (AudioVoice* v : playing) {
        v->playing = false;
        v->source = -1;
    }
    playing.clear();
    if (!al()) return;
    for (auto& s : slots) {
        alSourceStop(s.source);
        // OpenAL refuses to delete a buffer still attached to a source, so sources go before the
        // uploads.
        alSourcei(s.source, AL_BUFFER, 0);
        alDeleteSources(1, &s.source);
        if (s.filter) efx.del(1, &s.filter);
    }
    slots.clear();
    for (auto& [id, u] : uploads) {
        if (u.native) alDeleteBuffers(1, &u.native);
        if (u.mono) alDeleteBuffers(1, &u.mono);
    }
    uploads.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

// Returns 0 for an empty sound or a failed upload.
ALuint AudioServer::Impl::buffer_for(const AudioBuffer& b, bool mono) {
    if (b.frames() == 0) return 0;
    Upload& u = uploads[b.serial()];
    if (b.channels() == 1) mono = false;  // one upload serves both
    // A reference into the uploads map: generating or zeroing the id below changes the stored
    // entry, so a failed upload is tried again at the next bind.
    ALuint& id = mono ? u.mono : u.native;
    if (id) return id;
    alGenBuffers(1, &id);
    if (mono) {
        auto m = b.mono_samples();
        alBufferData(id, AL_FORMAT_MONO16, m.data(), ALsizei(m.size() * sizeof(int16_t)), b.rate());
    } else {
        alBufferData(id, b.channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, b.samples().data(),
                     ALsizei(b.samples().size() * sizeof(int16_t)), b.rate());
    }
    if (!al_ok("alBufferData")) {
        alDeleteBuffers(1, &id);
        id = 0;
    }
    return id;
}

// A free slot, else the oldest sound that does not loop gives up its source (it plays on in
// silence and ends on time). Loops never lose theirs; with nothing to take, -1.
int AudioServer::Impl::acquire(AudioVoice* v) {
    // With all slots taken by a loop started 1st and one-shots started 2nd and 5th, the 2nd loses
    // its source. A free slot found later in the scan still wins over a victim already noted.
    int victim = -1;
    for (int i = 0; i < int(slots.size()); ++i) {
        AudioVoice* o = slots[size_t(i)].voice;
        if (!o) return i;
        if (!o->loop && (victim < 0 || o->started < slots[size_t(victim)].voice->started)) victim = i;
    }
    (void)v;
    if (victim < 0) return -1;
    AudioVoice* o = slots[size_t(victim)].voice;
    alSourceStop(slots[size_t(victim)].source);
    alSourcei(slots[size_t(victim)].source, AL_BUFFER, 0);
    // The loser stays in the playing list; with source -1, update() advances it by delta instead.
    o->source = -1;
    slots[size_t(victim)].voice = nullptr;
    return victim;
}

// Gives back only the source. Clearing playing and leaving the list is up to the caller.
void AudioServer::Impl::release(AudioVoice* v) {
    if (v->source < 0 || !al()) {
        v->source = -1;
        return;
    }
    Slot& s = slots[size_t(v->source)];
    alSourceStop(s.source);
    alSourcei(s.source, AL_BUFFER, 0);
    s.voice = nullptr;
    v->source = -1;
}

// Needs a free slot and a voice with a stream. If the upload fails, slot and voice stay unlinked
// and the sound runs on silently.
void AudioServer::Impl::bind(int slot, AudioVoice* v, double from) {
    Slot& s = slots[size_t(slot)];
    ALuint buf = buffer_for(*v->stream, v->spatial != nullptr);
    if (!buf) return;
    s.voice = v;
    v->source = slot;
    alSourcei(s.source, AL_BUFFER, ALint(buf));
    alSourcei(s.source, AL_LOOPING, v->loop ? AL_TRUE : AL_FALSE);
    // A plain sound sits at zero relative to the listener, so it stays centred wherever the
    // listener goes. A positional one uses world coordinates.
    alSourcei(s.source, AL_SOURCE_RELATIVE, v->spatial ? AL_FALSE : AL_TRUE);
    alSource3f(s.source, AL_POSITION, 0, 0, 0);
    alSource3f(s.source, AL_VELOCITY, 0, 0, 0);
    // Level, pitch and position are set before playing, so the first samples mixed already have
    // them.
    apply(v, listener_of(listener_node()).origin);
    if (from > 0) alSourcef(s.source, AL_SEC_OFFSET, float(from));
    alSourcePlay(s.source);
    al_ok("alSourcePlay");
}

void AudioServer::Impl::apply(AudioVoice* v, const Vec3& listener_pos) {
    if (v->source < 0) return;
    const Slot& s = slots[size_t(v->source)];
    float gain;
    if (v->spatial) {
        Vec3 p = v->spatial->global_position();
        alSource3f(s.source, AL_POSITION, p.x, p.y, p.z);
        gain = db_to_linear(positional_level_db(v->volume_db, glm::length(p - listener_pos), v->space));
    } else {
        // Any non-finite volume is silent here, including +infinity, for which db_to_linear would
        // return 1e9.
        gain = std::isfinite(v->volume_db) ? db_to_linear(v->volume_db) : 0.0f;
    }
    auto it = buses.find(v->bus);
    const Bus master = buses.at("Master");
    float bus = master.mute ? 0.0f : db_to_linear(master.db);
    // A voice at -20 dB on a bus at -20 dB, with Master at 0, gets 0.1 * 0.1 = 0.01. An unknown
    // bus leaves Master's gain alone, and a voice on Master is not scaled by it twice.
    if (it != buses.end() && v->bus != "Master") bus *= it->second.mute ? 0.0f : db_to_linear(it->second.db);
    alSourcef(s.source, AL_GAIN, std::clamp(gain * bus, 0.0f, MAX_GAIN));
    alSourcef(s.source, AL_PITCH, safe_pitch(v->pitch));
    if (s.filter) {
        if (v->lowpass_hz > 0) {
            efx.filterf(s.filter, AL_LOWPASS_GAIN, 1.0f);
            efx.filterf(s.filter, AL_LOWPASS_GAINHF, gainhf_for_cutoff(v->lowpass_hz));
            // A source takes a copy of the filter's settings when it is attached, so it must be
            // attached again after each change.
            alSourcei(s.source, AL_DIRECT_FILTER, ALint(s.filter));
        } else {
            alSourcei(s.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        }
    }
}

AudioServer::AudioServer(Options options) : _m(std::make_unique<Impl>()) {
    _m->options = options;
    _m->open();
}

AudioServer::~AudioServer() { _m->close(); }

AudioServer* AudioServer::install(SceneTree& tree, Options options) {
    auto* server = tree.set_service(std::make_unique<AudioServer>(options));
    // The handler holds a plain pointer and is not disconnected here, so the server must exist for
    // as long as the tree emits frame_end.
    tree.frame_end.connect([server](double delta) { server->update(delta); });
    return server;
}

AudioServer* AudioServer::of(const SceneTree* tree) { return tree ? tree->service<AudioServer>() : nullptr; }

AudioServer::Output AudioServer::output() const { return _m->output; }
bool AudioServer::has_device() const { return _m->al(); }
int AudioServer::mix_rate() const { return _m->rate; }
int AudioServer::max_sources() const { return int(_m->slots.size()); }

// Can be lower than playing_count(), which also counts voices without a source.
int AudioServer::sources_in_use() const {
    int n = 0;
    for (auto& s : _m->slots) n += s.voice != nullptr;
    return n;
}

size_t AudioServer::playing_count() const { return _m->playing.size(); }

std::shared_ptr<const AudioBuffer> AudioServer::load(const std::string& name) {
    auto it = _m->cache.find(name);
    if (it != _m->cache.end()) return it->second;
    std::string path = !name.empty() && name[0] == '/' ? name : Paths::resource(name);
    std::shared_ptr<const AudioBuffer> buf;
    if (path.empty())
        Log::warn("нет звука " + name);
    else
        buf = AudioBuffer::load_file(path);
    // A null result is stored as well, so a file that appears later is found only after
    // clear_cache().
    _m->cache[name] = buf;
    return buf;
}

// Drops only the cache's own references: players keep their streams, and uploads stay in OpenAL.
void AudioServer::clear_cache() { _m->cache.clear(); }

// Infinity of either sign and NaN are stored as -80 dB, a gain of 0.0001.
void AudioServer::set_bus_volume_db(const std::string& bus, float db) { _m->buses[bus].db = std::isfinite(db) ? db : -80.0f; }

float AudioServer::bus_volume_db(const std::string& bus) const {
    auto it = _m->buses.find(bus);
    return it == _m->buses.end() ? 0.0f : it->second.db;
}

void AudioServer::set_bus_mute(const std::string& bus, bool mute) { _m->buses[bus].mute = mute; }

// Follows the same rule as apply(): Master counts once, and an unknown bus has a gain of 1.
float AudioServer::bus_gain(const std::string& bus) const {
    auto gain = [&](const std::string& name) {
        auto it = _m->buses.find(name);
        if (it == _m->buses.end()) return 1.0f;
        return it->second.mute ? 0.0f : db_to_linear(it->second.db);
    };
    return bus == "Master" ? gain("Master") : gain("Master") * gain(bus);
}

void AudioServer::set_listener(Node3D* node) { _m->listener = NodeRef<Node3D>(node); }
void AudioServer::set_listener_provider(std::function<Node3D*()> provider) { _m->provider = std::move(provider); }
Transform AudioServer::listener_transform() const { return listener_of(_m->listener_node()); }

void AudioServer::start(AudioVoice* v, double from) {
    // A restart must leave the playing list first, or the voice would be in it twice.
    stop(v);
    if (!v->stream || v->stream->frames() == 0) return;
    double len = v->stream->length_seconds();
    if (!std::isfinite(from) || from < 0) from = 0;
    // A loop of 2 s started at 5.5 s begins at 1.5 s. A one-shot started at or past its end does
    // not play, and on_finished is not called.
    if (from >= len) {
        if (!v->loop) return;
        from = std::fmod(from, len);
    }
    v->playing = true;
    v->position = from;
    v->started = ++_m->start_counter;
    v->source = -1;
    // Listed before a source is sought, so without a device or a free slot update() still times
    // the sound.
    _m->playing.push_back(v);
    if (!_m->al()) return;
    int slot = _m->acquire(v);
    if (slot >= 0) _m->bind(slot, v, from);
}

// Does not call on_finished, which is kept for ends found by update(). A voice that is not playing
// is left alone.
void AudioServer::stop(AudioVoice* v) {
    if (!v->playing) return;
    _m->release(v);
    v->playing = false;
    std::erase(_m->playing, v);
}

void AudioServer::update(double delta) {
    if (_m->al()) {
        Transform lt = listener_of(_m->listener_node());
        // The third basis column points backwards, so forward is its negative. AL_ORIENTATION
        // takes forward, then up.
        Vec3 fwd = -lt.basis[2], up = lt.basis[1];
        const ALfloat ori[6] = {fwd.x, fwd.y, fwd.z, up.x, up.y, up.z};
        alListener3f(AL_POSITION, lt.origin.x, lt.origin.y, lt.origin.z);
        alListenerfv(AL_ORIENTATION, ori);
    }
    const Vec3 lp = listener_of(_m->listener_node()).origin;
    std::vector<AudioVoice*> done;
    // The list must not change during this loop. acquire() and bind() touch only slots and
    // sources, and ended voices wait in done.
    for (AudioVoice* v : _m->playing) {
        const double len = v->stream->length_seconds();
        if (v->source >= 0) {
            ALuint src = _m->slots[size_t(v->source)].source;
            ALint state = 0;
            alGetSourcei(src, AL_SOURCE_STATE, &state);
            // Stops made by release() or acquire() also clear the voice's source, so a stopped
            // source seen here has run out by itself.
            if (state == AL_STOPPED && !v->loop) {
                v->position = len;
                done.push_back(v);
                continue;
            }
            ALfloat off = 0;
            alGetSourcef(src, AL_SEC_OFFSET, &off);
            v->position = off;
            // set_loop() writes only to the voice; a change made during play reaches OpenAL here.
            alSourcei(src, AL_LOOPING, v->loop ? AL_TRUE : AL_FALSE);
            _m->apply(v, lp);
        } else {
            // Without a source the sound keeps its time, so it ends when it would have.
            v->position += delta * double(safe_pitch(v->pitch));
            if (v->position >= len) {
                if (!v->loop) {
                    v->position = len;
                    done.push_back(v);
                    continue;
                }
                // A 2 s loop that reaches 2.01 s goes on from 0.01 s.
                v->position = std::fmod(v->position, len);
            }
            // A loop without a source tries again each frame and joins in at the time it has kept.
            // One-shots do not retry.
            if (v->loop && _m->al()) {
                int slot = _m->acquire(v);
                if (slot >= 0) _m->bind(slot, v, v->position);
            }
        }
    }
    // Handlers may start, stop or free players: finish every voice first, then tell them.
    std::vector<std::function<void()>> calls;
    for (AudioVoice* v : done) {
        _m->release(v);
        v->playing = false;
        std::erase(_m->playing, v);
        // The callback is copied because a handler may destroy the voice that holds it.
        if (v->on_finished) calls.push_back(v->on_finished);
    }
    for (auto& c : calls) c();
}

// out needs room for two floats per frame: 512 frames fill 1024 floats.
bool AudioServer::render(float* out, int frames) {
    if (_m->output != Output::Loopback || !_m->render_samples || frames <= 0) return false;
    _m->render_samples(_m->device, out, frames);
    return true;
}

}  // namespace eng
