/*
 * Throws building chunks and glass shards into a world's scene, and makes nothing when the world
 * is missing or a position, velocity, direction or size is unusable. spawn enters each chunk in
 * the world's State list and trims that list to MAX, and a chunk takes itself off when its life
 * ends; shard bursts stay outside the list and free themselves on a timer. Chunk shapes and spins
 * and the pitch of the glass sound draw on one generator kept in the world, so the order of calls
 * decides which values each gets.
 */
#include "game/combat/debris.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/audio/audio_server.h"
#include "engine/core/log.h"
#include "engine/io/paths.h"
#include "engine/physics/shape.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

namespace {

struct DebrisRng {
    std::mt19937 rng{0xdeb1};
};

float rnd(std::mt19937& g, float a, float b) { return std::uniform_real_distribution<float>(a, b)(g); }

// Frees itself once its burst has played.
class ShardBurst : public eng::Particles {
public:
    ShardBurst() : eng::Particles("Glass") {}
    // Seconds until the burst is freed. It must outlast the 1.6 s particle lifetime set in glass,
    // or the last shards would vanish in flight.
    double left = 2.0;

protected:
    void _process(double delta) override {
        eng::Particles::_process(delta);
        left -= delta;
        if (left <= 0.0) queue_free();
    }
};

}  // namespace

Debris* Debris::spawn(eng::Node* world, const eng::Vec3& at, float size, const eng::Vec3& vel,
                      std::shared_ptr<eng::Material> mat) {
    World* w = World::of(world);
    if (!w || !finite(at) || !finite(vel) || !std::isfinite(size) || size <= 0.0f) return nullptr;
    auto& g = w->get<DebrisRng>().rng;
    eng::Vec3 dims(size, size * rnd(g, 0.4f, 0.9f), size * rnd(g, 0.6f, 1.1f));
    auto* d = w->scene().add<Debris>();
    d->add_shape(eng::Shape::box(dims));
    d->add<eng::MeshInstance>("Chunk", eng::Mesh::box(dims, std::move(mat)));
    // Volume times 1800, kept within 2 to 900. A size of 0.5 with factors 0.5 and 1.0 gives 0.5 x
    // 0.25 x 0.5 = 0.0625, so 112.5; large chunks stop at 900.
    d->set_mass(std::clamp(dims.x * dims.y * dims.z * 1800.0f, 2.0f, 900.0f));
    d->set_collision_layer(LAYER);
    d->set_collision_mask(MASK);
    eng::Vec3 rot(rnd(g, 0.0f, 6.2831853f), rnd(g, 0.0f, 6.2831853f), rnd(g, 0.0f, 6.2831853f));
    d->set_global_transform(eng::Transform(glm::mat3_cast(eng::Quat(rot)), at));
    d->set_linear_velocity(vel);
    d->set_angular_velocity(eng::Vec3(rnd(g, -6, 6), rnd(g, -6, 6), rnd(g, -6, 6)));
    d->set_physics_process(true);

    // Handles, never pointers: a reload or a collapse may have freed some already.
    auto& all = w->get<State>().all;
    // Dead handles go first, so they don't use up places under MAX and push out live chunks.
    std::erase_if(all, [](const eng::NodeRef<Debris>& r) { return !r.alive(); });
    all.push_back(d);
    while (all.size() > size_t(MAX)) {
        // Freeing is only queued, so the handle is erased at once; otherwise the loop would not
        // get shorter.
        if (auto* old = all.front().get()) old->queue_free();
        all.erase(all.begin());
    }
    return d;
}

void Debris::_physics_process(double delta) {
    eng::RigidBody::_physics_process(delta);
    _t += delta;
    // A chunk still moving at 25 s is tested again each tick and freezes as soon as it slows down.
    // Freezing does not stop its age, so it still goes at LIFE.
    if (_t > FREEZE_AFTER && !freeze() && glm::length(linear_velocity()) < REST_SPEED) set_freeze(true);
    if (_t > LIFE && !is_queued_for_deletion()) {
        if (World* w = World::of(this)) {
            auto& all = w->get<State>().all;
            // Leaves the list before the queued free takes effect, so spawn no longer counts this
            // chunk.
            std::erase_if(all, [this](const eng::NodeRef<Debris>& r) { return r.get() == this; });
        }
        queue_free();
    }
}

// A 1 m pane gives 30 shards; 0.2 m would give 6 and is raised to 10, and from 2 m up it stays at
// 60.
int Debris::glass_count(float size) { return int(std::clamp(30.0f * size, 10.0f, 60.0f)); }

int Debris::live_count(eng::Node* world) {
    World* w = World::of(world);
    if (!w) return 0;
    int n = 0;
    for (auto& r : w->get<State>().all) n += r.alive();
    return n;
}

void Debris::glass(eng::Node* world, const eng::Vec3& at, float size, const eng::Vec3& dir, bool sound) {
    World* w = World::of(world);
    if (!w || !finite(at) || !finite(dir) || !std::isfinite(size) || size <= 0.0f) return;
    auto* p = w->scene().add<ShardBurst>();
    auto& s = p->settings;
    s.amount = glass_count(size);
    s.lifetime = 1.6f;
    s.one_shot = true;
    s.explosiveness = 0.9f;
    // Normalizing a zero vector would give NaN, so a burst without a direction flies straight up.
    s.direction = glm::length(dir) > 1e-6f ? glm::normalize(dir) : eng::Vec3(0, 1, 0);
    s.spread = 60.0f;
    s.speed_min = 1.0f;
    s.speed_max = 4.5f;
    s.gravity = eng::Vec3(0, -9.8f, 0);
    s.scale_min = 0.03f;
    s.scale_max = 0.09f;
    s.spin_min = -400.0f;
    s.spin_max = 400.0f;
    s.emission_box = eng::Vec3(0.4f * size, 0.4f * size, 0.05f);
    s.billboard = false;
    s.lit = true;
    s.color_start = eng::Color(0.82f, 0.9f, 0.95f, 0.75f);
    s.color_end = s.color_start;
    p->set_global_position(at);
    if (!sound) return;
    const char* file = "assets/sounds/glass_break.wav";
    std::string path = eng::Paths::resource(file);
    auto buf = path.empty() ? nullptr : eng::AudioBuffer::load_file(path);
    // A missing or unreadable sound costs only the sound: the shards are already in the scene by
    // now.
    if (!buf) {
        eng::Log::warn(std::string("нет звука ") + file);
        return;
    }
    auto* a = w->scene().add<eng::AudioPlayer3D>("GlassSound");
    a->set_stream(buf);
    a->set_attenuation(eng::Attenuation::InverseSquare);
    a->set_reference_distance(6.0f);
    a->set_silent_distance(70.0f);
    a->set_pitch(rnd(w->get<DebrisRng>().rng, 0.85f, 1.15f));
    // Nothing here keeps the player, so it has to free itself when the sound ends.
    a->set_free_when_done(true);
    a->set_global_position(at);
    a->play();
}

}  // namespace game
