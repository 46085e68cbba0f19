#pragma once
// The heavy-missile alarm over the whole screen: while a heavy missile is ordered or flies
// anywhere, the picture greys and flickers in step with its launcher's siren, more as the burst
// nears, and jolts at the siren's marked moments; a burst floods it with a flash that fades
// over about eleven seconds under a radiation crackle. Quiet (hidden, its shader not run)
// otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"
#include "engine/render/render_nodes.h"
#include "game/combat/siren_marks.h"

namespace eng {
class AudioPlayer;
}

namespace game {

class World;

class ZizoAlarm : public eng::ScreenOverlay {
public:
    static constexpr int LAYER = 4;
    static constexpr float BLAST_RISE = 0.3f;
    static constexpr float BLAST_HOLD = 1.8f;
    static constexpr float BLAST_FADE = 9.0f;
    static constexpr float BLAST_END = BLAST_RISE + BLAST_HOLD + BLAST_FADE;
    static constexpr float SHAKE_MAX = 0.03f;
    static constexpr int WARM_FRAMES = 10;
    // Shown above these levels.
    static constexpr float SHOW_LEVEL = 0.003f;
    static constexpr float SHOW_SHAKE = 0.0003f;
    static constexpr const char* RADIATION_SND = "assets/sounds/radiation.wav";
    static constexpr const char* SHADER = "zizo_alarm";

    // What the sounding launcher tells the overlay in a frame.
    struct Siren {
        float progress = 0.0f;  // 0..1 toward the burst
        float time = 0.0f;      // seconds into the siren's sound
        bool flying = false;    // its missile is in the air
    };

    explicit ZizoAlarm(SirenMarks marks = {}, uint32_t seed = 0x5eed);

    // Stage: the world's overlay, with the marks of the data file.
    static void build(World& w);
    // The overlay of the world a node belongs to, or null.
    static ZizoAlarm* of(const eng::Node* n);

    // A burst seen from dist metres: the flash starts.
    void blast(float dist);
    // Shown for the next frames so its shader is built before play.
    void warm() { _warm = WARM_FRAMES; }
    // One drawn frame of delta seconds; siren: the sounding launcher's, none when quiet.
    void advance(float delta, const std::optional<Siren>& siren);

    // The siren followed; by default the world's first sounding missile launcher. Test seam.
    std::function<std::optional<Siren>()> siren_source;

    float grey() const { return _grey; }
    float noise() const { return _noise; }
    eng::Vec2 shake() const { return _shake; }
    float blast_clock() const { return _blast; }
    float last_crack() const { return _crack; }
    bool showing() const { return visible; }
    int shots() const { return _shots; }
    const SirenMarks& marks() const { return _marks; }
    eng::AudioPlayer* radiation() const;

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    std::optional<Siren> world_siren() const;
    float uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng); }
    eng::Vec2 unit2();
    void shot_check(float before);

    SirenMarks _marks;
    std::mt19937 _rng;
    float _grey = 0.0f, _noise = 0.0f;
    eng::Vec2 _shake{0.0f};
    float _last_siren = -1.0f, _crack = 0.0f;
    float _blast = -1.0f, _blast_from = 0.0f;
    int _warm = 0;
    double _clock = 0.0, _shot_at = -1e9;
    int _shots = 0;
    std::string _shot_path;
    eng::NodeRef<eng::AudioPlayer> _radiation;
};

}  // namespace game
