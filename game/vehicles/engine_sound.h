#pragma once
// A layered engine: looping recordings, each made at one engine speed, cross-faded and
// pitched by the present speed and load. A positioned node the vehicle places at its engine
// and feeds every frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_player.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class EngineSound : public eng::Node3D {
public:
    struct Layer {
        eng::NodeRef<eng::AudioPlayer3D> player;
        float rpm = 0.0f;
    };
    // What one layer does at an engine speed and load.
    struct LayerMix {
        float weight = 0.0f;
        float pitch = 1.0f;
        float db = 0.0f;
        bool plays() const { return weight >= 0.02f; }
    };
    static constexpr float SILENT_RPM = 50.0f;

    explicit EngineSound(std::string name = "EngineSound") : eng::Node3D(std::move(name)) {}

    std::vector<Layer> layers;  // by rising rpm
    float volume_db = 0.0f;

    // One layer per name ("assets/sounds/<name>.ogg", else ".wav"); a missing sound gives a
    // warning and a silent layer, so the others still play.
    void setup(const std::vector<std::string>& files, const std::vector<float>& rpms, float unit_size = 8.0f,
               float max_db = 6.0f);
    void update(float rpm, float load, bool on);

    // The mix over layers recorded at rpms (rising), for a running engine at rpm and load.
    // The starter's one-shot sound on the vehicle at a point of its frame (pitch 1: a car's).
    static void ignition(eng::Node3D* vehicle, const eng::Vec3& at, float pitch = 1.0f);

    static std::vector<LayerMix> mix(const std::vector<float>& rpms, float rpm, float load, float volume_db);

private:
    float random_offset(double length);
    uint32_t _rng = 0x2545F491u;
};

}  // namespace game
