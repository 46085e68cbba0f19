/*
 * Plays an engine as a set of looping recordings, of which at most two sound together. setup makes
 * one player per recording; update, called each frame, hands the layers' rpms to mix and applies
 * the returned pitch and volume, starting and stopping players as their weights cross the
 * threshold. mix keeps no state and relies on rising rpms, an order setup takes from its caller
 * without sorting.
 */
#include "game/vehicles/engine_sound.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/audio/audio_server.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"

namespace game {

void EngineSound::setup(const std::vector<std::string>& files, const std::vector<float>& rpms, float unit_size,
                        float max_db) {
    for (Layer& l : layers)
        if (auto* p = l.player.get()) p->queue_free();
    layers.clear();
    // Mixes in the node's own id, so engines with the same recordings start their loops at
    // different points.
    _rng ^= uint32_t(instance_id() * 2654435761u);
    // The shorter list decides; names or rpms beyond it are ignored.
    const size_t n = std::min(files.size(), rpms.size());
    for (size_t i = 0; i < n; ++i) {
        auto* p = add<eng::AudioPlayer3D>(files[i]);
        std::string path = "assets/sounds/" + files[i] + ".ogg";
        if (eng::Paths::resource(path).empty()) path = "assets/sounds/" + files[i] + ".wav";
        if (!eng::Paths::is_plain_name(files[i]) || !p->load(path))
            eng::Log::warnf("engine sound: no sound \"%s\"", files[i].c_str());
        p->set_loop(true);
        p->set_reference_distance(unit_size);
        p->set_max_db(max_db);
        p->set_lowpass_hz(12000.0f);
        layers.push_back({p, rpms[i]});
    }
}

std::vector<EngineSound::LayerMix> EngineSound::mix(const std::vector<float>& rpms, float rpm, float load,
                                                    float volume_db) {
    std::vector<LayerMix> out(rpms.size());
    if (rpms.empty()) return out;
    size_t k = 0;
    while (k + 1 < rpms.size() && rpm > rpms[k + 1]) ++k;
    if (k + 1 == rpms.size()) {
        out[k].weight = 1.0f;
    } else {
        // With layers at 1000, 2000 and 4000 and rpm 3000, k is 1 and t is 0.5: both weights are
        // 0.707 and the pitches 1.5 and 0.75.
        const float a = rpms[k], b = rpms[k + 1];
        // Below the first layer t clamps to 0, so that layer plays alone; two equal rpms also give
        // 0 instead of a division by zero.
        const float t = b > a ? std::clamp((rpm - a) / (b - a), 0.0f, 1.0f) : 0.0f;
        // Equal power: the sum of the squares stays 1 across the fade.
        out[k].weight = std::cos(t * 1.5707963f);
        out[k + 1].weight = std::sin(t * 1.5707963f);
    }
    const float gain = 0.65f + 0.35f * std::clamp(load, 0.0f, 1.0f);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].pitch = rpms[i] > 0.0f ? std::clamp(rpm / rpms[i], 0.3f, 2.5f) : 1.0f;
        // Layers outside the fading pair have weight 0; update stops them without using their db.
        out[i].db = eng::linear_to_db(out[i].weight * gain) + volume_db;
    }
    return out;
}

// A draw of 1.8 s for a loop of 1.5 s gives a start at 0.3 s.
float EngineSound::random_offset(double length) {
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    const double at = double(_rng % 2000u) / 1000.0;  // 0..2 s
    // A loop shorter than that starts within itself.
    return length > 0.0 ? float(std::fmod(at, length)) : 0.0f;
}

void EngineSound::update(float rpm, float load, bool on) {
    // Written as a negation so that a NaN rpm also silences the engine.
    if (!on || !(rpm >= SILENT_RPM)) {
        for (Layer& l : layers)
            if (auto* p = l.player.get(); p && p->is_playing()) p->stop();
        return;
    }
    std::vector<float> rpms;
    rpms.reserve(layers.size());
    for (const Layer& l : layers) rpms.push_back(l.rpm);
    const std::vector<LayerMix> m = mix(rpms, rpm, std::isfinite(load) ? load : 0.0f, volume_db);
    for (size_t i = 0; i < layers.size(); ++i) {
        eng::AudioPlayer3D* p = layers[i].player.get();
        if (!p) continue;
        if (!m[i].plays()) {
            if (p->is_playing()) p->stop();
            continue;
        }
        // The offset applies only when a layer starts; one already playing just gets its new pitch
        // and volume.
        if (!p->is_playing() && p->stream()) p->play(random_offset(p->stream()->length_seconds()));
        p->set_pitch(m[i].pitch);
        p->set_volume_db(m[i].db);
    }
}

void EngineSound::ignition(eng::Node3D* vehicle, const eng::Vec3& at, float pitch) {
    auto* ign = vehicle->add<eng::AudioPlayer3D>("Ignition");
    ign->set_position(at);
    if (!ign->load("assets/sounds/car_ignition.ogg")) {
        // Freeing on completion is set only further down, so a failed load has to remove the node
        // here.
        ign->queue_free();
        return;
    }
    if (pitch != 1.0f) ign->set_pitch(pitch);
    ign->set_free_when_done(true);
    ign->play();
}

}  // namespace game
