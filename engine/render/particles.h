#pragma once
// A pool of CPU-simulated particles in world space, drawn as camera-facing quads in one
// instanced call.
#include <cstdint>
#include <vector>

#include "engine/render/render_nodes.h"

namespace eng {

struct ParticleSettings {
    // Cut: drawn solid where the texture's alpha reaches alpha_cut, nothing elsewhere.
    enum class Blend { Alpha, Additive, Cut };
    int amount = 16;             // particles per cycle (the pool size)
    float lifetime = 1.0f;
    bool one_shot = false;
    float explosiveness = 0.0f;  // 0 spreads a cycle's births over it, 1 births all at once
    Vec3 direction{0, 1, 0};     // in the node's space
    float spread = 45.0f;        // degrees; 180 is a whole sphere
    float speed_min = 1.0f;
    float speed_max = 1.0f;
    Vec3 gravity{0, -9.8f, 0};
    float damping_min = 0.0f;    // m/s^2 against the motion
    float damping_max = 0.0f;
    float scale_min = 1.0f;      // quad edge in metres
    float scale_max = 1.0f;
    float size_start = 1.0f;     // times the scale, over the life (linear)
    float size_end = 1.0f;
    Color color_start{1.0f};
    Color color_end{1.0f, 1.0f, 1.0f, 0.0f};
    // A colour ramp over the life (0..1, rising offsets); when set it replaces start and end.
    std::vector<std::pair<float, Color>> color_ramp;
    Vec3 emission_box{0.0f};     // half extents; zero births at the node's origin
    float spin_min = 0.0f;       // degrees per second
    float spin_max = 0.0f;
    Blend blend = Blend::Alpha;
    float alpha_cut = 0.5f;      // Blend::Cut only
    bool lit = false;            // lit by the sun and ambient light, else unshaded
    float energy = 1.0f;         // unshaded colour multiplier: above 1 glows in the HDR view
    bool billboard = true;       // else each quad keeps a random orientation (shards)
    TexturePtr texture;          // none: a soft round puff
    // Pools of one batch (equal non-zero keys) are drawn together in one instanced call, with
    // the look of the first; their particles are sorted as one.
    uint64_t batch = 0;
};

class Particles : public VisualInstance {
public:
    struct Particle {
        Vec3 pos;
        Vec3 vel;
        float age;
        float life;
        float scale;
        float damping;
        float rot;
        float spin;
        Vec3 axis;  // non-billboard quads
    };

    explicit Particles(std::string name = {});
    ParticleSettings settings;
    bool emitting = true;

    void set_emitting(bool on);
    // Kills every particle and starts a new cycle (one-shot pools emit again).
    void restart();
    int alive_count() const { return int(_alive.size()); }
    const std::vector<Particle>& particles() const { return _alive; }
    // Advances the simulation; the tree calls it every frame.
    void simulate(float dt);
    Color color_at(const Particle& p) const;
    float size_at(const Particle& p) const;
    Aabb world_aabb() const;

protected:
    void _ready() override;
    void _process(double delta) override;
    int kind() const override;

private:
    // shift: from where the emitter is now to where it was at the birth; age: how long ago
    // within this step the birth was.
    void spawn(const Vec3& shift = Vec3(0.0f), float age = 0.0f);
    float rnd();

    std::vector<Particle> _alive;
    float _cycle_time = 0.0f;
    int _emitted_in_cycle = 0;
    // Where the emitter stood at the last step, so births spread along its path.
    Vec3 _last_origin{0.0f};
    bool _has_last = false;
    uint64_t _rng;
    Aabb _aabb;
};

}  // namespace eng
