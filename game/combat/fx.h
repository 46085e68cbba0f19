#pragma once
// The effects of fire and impact: explosions, the heavy missile's blast cloud, bullet impacts,
// blood, smoke and fire, tracers, light flashes and the screen flash, and the building blocks
// other weapons use directly (emitter pools by key, the particle recipe, the light budget, the
// shared textures). It draws and plays sounds only: no damage, nothing sent.
//
// "world" is any node of the world the effect belongs to (the main scene, a vehicle...):
// pools, lamps and the light budget are kept per world and go with it. Effects given a
// non-finite position or size are dropped.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/render/resources.h"
#include "game/core/fire_maker.h"

namespace eng {
class Node;
class Node3D;
class Particles;
}  // namespace eng

namespace game {

class FxState;

class Fx {
public:
    static constexpr int LIGHTS = 6;        // long-lived lights at once
    static constexpr int BIG = 6;           // full explosions at once, then light ones
    static constexpr int BIG_BLASTS = 4;    // blast clouds at once; the oldest gives way
    static constexpr int HOLDERS = 64;      // explosion sounds at once; the oldest gives way
    static constexpr int TRACERS = 256;     // streaks in flight; the oldest gives way
    static constexpr float BLAST_LIFE = 4.0f;
    static constexpr float FLAME_ENERGY = 2.0f;  // fire and sparks glow above the sunlit ground
    static constexpr const char* EXPLOSION_SND = "assets/sounds/explosion.wav";
    static constexpr const char* BIG_BLAST_SND = "assets/sounds/big_blast.wav";

    using Make = std::function<std::unique_ptr<eng::Particles>()>;

    // One row of the recipes: the arguments of `make_particles`.
    struct Recipe {
        const char* kind;
        int amount;
        float life;
        eng::Color a, b;
        float size, speed, spread;
        eng::Vec3 gravity;
    };
    // A pooled effect: its pool's life and cap and its emitter recipe.
    struct Pooled {
        float pool_life;
        int cap;
        Recipe recipe;
    };
    // Explosion rows scale size and speed by the explosion's size.
    static Pooled explosion_fire(float size, bool full);
    static Pooled explosion_smoke(float size, bool full);
    static Pooled explosion_sparks(float size, bool full);
    static const Pooled IMPACT_METAL, IMPACT_DUST, BLOOD;
    static const Recipe SMOKE_LIGHT, SMOKE_HEAVY;
    static Recipe fire_recipe(float size);
    // "%d_%s" of round(size * 10) and "f" or "l".
    static std::string pool_tag(float size, bool full);

    // ---- building blocks ----
    // An emitter of pool `key`, busy for `life` s: a free one, else a new one from `make`
    // while fewer than `cap`, else the one that frees soonest. None outside a world.
    static eng::Particles* take(const std::string& key, eng::Node* world, double life, int cap, const Make& make);
    // Places the emitter at (basis, pos) and starts it afresh.
    static void fire_at(eng::Particles* emitter, const eng::Vec3& pos, const eng::Mat3& basis = eng::Mat3(1.0f));
    // A warm point light that fades out, from a pooled lamp.
    static void flash(eng::Node* world, const eng::Vec3& pos, float energy, float range, float time);
    // The budget of long-lived lights: take one before making a light, and bind the light so
    // its place comes back when it leaves the world (`light_bind` does both halves' second).
    static bool light_take(eng::Node* world);
    static void light_done(eng::Node* world);
    static void light_bind(eng::Node* light);
    // A new emitter by the recipe, not yet placed (it takes the puff texture on entering).
    static std::unique_ptr<eng::Particles> make_particles(const std::string& kind, int amount, float life,
                                                      const eng::Color& colour_a, const eng::Color& colour_b,
                                                      float size, float speed, float spread,
                                                      const eng::Vec3& gravity, bool one_shot);
    static std::unique_ptr<eng::Particles> make_particles(const Recipe& r, bool one_shot);
    // Blood drops: the blood row with small cut-out drops.
    static std::unique_ptr<eng::Particles> _drops();
    // The world's shared soft puff and cloud textures.
    static eng::TexturePtr puff_texture(eng::Node* world);
    static eng::TexturePtr cloud_tex(eng::Node* world);
    static eng::TexturePtr ring_tex(eng::Node* world);
    // The pictures themselves (CPU), for the caches and tests.
    static eng::Image puff_image();
    static eng::Image cloud_image();
    static eng::Image ring_image();
    // A cloud material of its own: unshaded, blended, facing the camera, the cloud texture.
    static eng::MaterialPtr cloud_mat(FxState& st, const eng::Color& colour);

    // ---- effects ----
    // Continuous smoke and fire under parent at `at` (its frame), emitting; the caller owns
    // them. A fire with a granted light keeps it in its meta "light" (eng::NodeRef<eng::Node3D>).
    static eng::Particles* smoke(eng::Node3D* parent, const eng::Vec3& at, bool heavy);
    static eng::Particles* fire(eng::Node3D* parent, const eng::Vec3& at, float size);
    // A fire that burns out: fire and a light smoke one size higher under parent; after
    // `seconds` the fire stops and its light goes, 6 s later the smoke stops.
    static void burn_for(eng::Node3D* parent, const eng::Vec3& at, float size, float seconds);
    // The same as the world's fire maker (it holds nothing).
    static const FireMaker& fire_maker();
    static void explosion(eng::Node* world, const eng::Vec3& pos, float size);
    static void impact(eng::Node* world, const eng::Vec3& pos, const eng::Vec3& normal, bool metal);
    static void blood(eng::Node* world, const eng::Vec3& pos, const eng::Vec3& normal);
    static void tracer(eng::Node* world, const eng::Vec3& a, const eng::Vec3& b);
    static void big_explosion(eng::Node* world, const eng::Vec3& pos);
    static void warm_big(eng::Node* parent);
    static void screen_flash(eng::Node* world, float alpha, float time);

    // The emission basis of an impact: +Y along the surface normal.
    static eng::Mat3 impact_basis(const eng::Vec3& normal);
    // The blast cloud's screen-flash opacity and sound level at a camera distance.
    static float big_flash_alpha(float dist) { return 0.5f * eng::clampf(1.0f - dist / 9000.0f, 0.0f, 1.0f); }
    static float big_sound_db(float dist) { return 8.0f - 10.0f * eng::clampf(dist / 6000.0f, 0.0f, 1.0f); }

private:
    static FxState* state(eng::Node* world);
    static void shared(FxState& st);
};

}  // namespace game
