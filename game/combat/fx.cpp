/*
 * Turns particle recipes into effects and reuses their nodes through per-world state. One-shot
 * effects get an emitter from take, by pool key, and start it with fire_at; lamps, blast holders
 * and tracers follow the same pattern in lists of their own. The scene owns the nodes and the
 * pools only refer to them, so these pools drop entries that are dead or outside the tree before
 * searching. Lasting fire and smoke are not pooled but hang under the node that burns, with fire
 * lights granted from a counted budget.
 */
#include "game/combat/fx.h"

#include "engine/core/task.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/big_blast.h"
#include "game/combat/flash_lamp.h"
#include "game/combat/fx_emitter.h"
#include "game/combat/fx_state.h"
#include "game/combat/screen_flash.h"
#include "game/combat/tracer.h"
#include "game/combat/zizo_alarm.h"
#include "game/core/noise_textures.h"
#include "game/core/switches.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

using eng::Color;
using eng::Vec3;

namespace {

const Color FIRE_A(1.0f, 0.85f, 0.5f, 1.0f), FIRE_B(0.8f, 0.2f, 0.05f, 0.0f);
const Color SMOKE_A(0.15f, 0.13f, 0.11f, 0.8f), SMOKE_B(0.35f, 0.33f, 0.3f, 0.0f);
const Color SPARK_A(1.0f, 0.8f, 0.4f, 1.0f), SPARK_B(1.0f, 0.4f, 0.1f, 0.0f);

}  // namespace

// ---- recipes ----

Fx::Pooled Fx::explosion_fire(float size, bool full) {
    // The pool life is a little longer than the particle life (0.8 against 0.7 s, 0.45 against
    // 0.35 s), so an emitter is not handed out again while its last particles show. The light
    // variant may have more emitters but fewer particles in total: 24 x 6 = 144 against 10 x 24 =
    // 240.
    if (full) return {0.8f, 10, {"fire", 24, 0.7f, FIRE_A, FIRE_B, 1.6f * size, 3.0f * size, 180, Vec3(0, 2, 0)}};
    return {0.45f, 24, {"fire", 6, 0.35f, FIRE_A, FIRE_B, 1.0f * size, 2.5f * size, 180, Vec3(0, 2, 0)}};
}

Fx::Pooled Fx::explosion_smoke(float size, bool full) {
    if (full) return {3.6f, 24, {"smoke", 20, 3.5f, SMOKE_A, SMOKE_B, 2.2f * size, 1.6f * size, 180, Vec3(0, 1.5f, 0)}};
    return {2.1f, 40, {"smoke", 9, 2.0f, SMOKE_A, SMOKE_B, 2.2f * 0.65f * size, 1.6f * size, 180, Vec3(0, 1.5f, 0)}};
}

Fx::Pooled Fx::explosion_sparks(float size, bool full) {
    // Only the speed follows the explosion's size, 16 for size 2; the spark itself stays 0.15.
    return {1.3f, 24, {"spark", full ? 40 : 18, 1.2f, SPARK_A, SPARK_B, 0.15f, 8.0f * size, 180, Vec3(0, -9.8f, 0)}};
}

// Impact rows use narrow spreads, 30 to 40 against 180 for explosions, so the direction given by
// impact_basis shows.
const Fx::Pooled Fx::IMPACT_METAL{
    0.4f, 48, {"spark", 8, 0.35f, Color(1, 0.85f, 0.5f, 1), Color(1, 0.4f, 0.1f, 0), 0.06f, 7, 35, Vec3(0, -9.8f, 0)}};
const Fx::Pooled Fx::IMPACT_DUST{
    1.0f, 48, {"dust", 8, 0.9f, Color(0.6f, 0.52f, 0.4f, 0.7f), Color(0.6f, 0.52f, 0.4f, 0), 0.6f, 2.5f, 30, Vec3(0, -1, 0)}};
const Fx::Pooled Fx::BLOOD{
    0.6f, 32, {"dust", 7, 0.32f, Color(0.17f, 0, 0.025f, 1), Color(0.14f, 0, 0.02f, 1), 0.025f, 1.0f, 40, Vec3(0, -6, 0)}};
const Fx::Recipe Fx::SMOKE_LIGHT{
    "smoke", 18, 4.0f, Color(0.4f, 0.4f, 0.4f, 0.45f), Color(0.3f, 0.3f, 0.3f, 0), 2.0f, 2.5f, 15, Vec3(0.4f, 1.2f, 0)};
const Fx::Recipe Fx::SMOKE_HEAVY{
    "smoke", 40, 4.0f, Color(0.12f, 0.11f, 0.1f, 0.7f), Color(0.3f, 0.3f, 0.3f, 0), 3.5f, 2.5f, 15, Vec3(0.4f, 1.2f, 0)};

Fx::Recipe Fx::fire_recipe(float size) {
    return {"fire", 30, 0.9f, Color(1, 0.75f, 0.3f, 0.9f), Color(0.9f, 0.2f, 0.05f, 0), size, 2.0f, 20, Vec3(0, 3, 0)};
}

std::string Fx::pool_tag(float size, bool full) {
    // Size 1.5 gives "15_f" or "15_l". Sizes that round alike share a pool: 1.04 and 1.0 both give
    // 10, and a reused emitter keeps the exact size it was made with.
    return eng::strfmt("%d_%s", {int(std::lround(size * 10.0f)), full ? "f" : "l"});
}

// ---- world state ----

FxState* Fx::state(eng::Node* world) { return FxState::of(world); }

void Fx::shared(FxState& st) {
    // The puff texture doubles as the mark that everything below is built. Code that reads the
    // ring, card or tracer resources from the state must call this first.
    if (st.puff) return;
    st.puff = eng::Texture::from_image(puff_image());
    st.cloud = eng::Texture::from_image(cloud_image());
    st.ring = eng::Texture::from_image(ring_image());
    st.card = eng::Mesh::quad(eng::Vec2(1.0f, 1.0f));
    auto ring = std::make_shared<eng::Material>();
    ring->unshaded = true;
    ring->transparency = eng::Material::Transparency::Alpha;
    ring->set_double_sided(true);
    ring->albedo_texture = st.ring;
    ring->albedo = Color(0.95f, 0.9f, 0.8f, 0.7f);
    st.ring_mat = ring;
    st.ring_quad = eng::Mesh::plane(eng::Vec2(2.0f, 2.0f), 1, 1, ring);
    auto tm = std::make_shared<eng::Material>();
    tm->unshaded = true;
    tm->albedo = Color(1.0f, 0.85f, 0.5f, 1.0f);
    tm->emission = Vec3(1.0f, 0.7f, 0.3f);
    tm->emission_energy = 4.0f;
    st.tracer_mat = tm;
    st.tracer_box = eng::Mesh::box(Vec3(0.015f, 0.015f, 1.0f), tm);
}

// ---- textures ----

eng::Image Fx::puff_image() {
    eng::Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre lies between pixels 31 and 32, which keeps the puff symmetric. At the
            // middle of an edge d is about 0.98, so the squared falloff is almost zero there and
            // the square card does not show.
            float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
            float a = std::clamp(1.0f - d, 0.0f, 1.0f);
            img.set(x, y, Color(1, 1, 1, a * a));
        }
    return img;
}

eng::Image Fx::cloud_image() {
    eng::Image img(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Four octaves of gradient noise, seed 77, 0.045 per pixel, kept in -1..1.
            double n = 0.0, amp = 1.0, f = 0.045, norm = 0.0;
            // The weights 1, 0.5, 0.25 and 0.125 sum to 1.875, and dividing by that sum brings the
            // noise back to the range of one octave. The per-octave offsets keep the octaves from
            // lining up at the origin.
            for (int o = 0; o < 4; ++o) {
                n += amp * NoiseTextures::simplex(77, double(x) * f + 17.3 * o, double(y) * f - 9.1 * o);
                norm += amp;
                amp *= 0.5;
                f *= 2.0;
            }
            float nz = float(std::clamp(n / norm, -1.0, 1.0)) * 0.5f + 0.5f;
            float vx = (float(x) - 63.5f) / 64.0f, vy = (float(y) - 63.5f) / 64.0f;
            float len = std::hypot(vx, vy);
            // Noise moves the cloud's edge: nz = 1 puts it at 1 / 1.25 = 0.8 of the half-width, nz
            // = 0.5 at 1.0. The factor 2.6 makes the inside solid; at nz = 0.5 opacity is full up
            // to about 0.62.
            float a = std::clamp((1.0f - len * (0.75f + 0.5f * nz)) * 2.6f, 0.0f, 1.0f);
            // Shading runs along y: at middle noise, row 0 reaches the cap of 1 and the last row
            // is about 0.48.
            float shade = std::clamp(0.78f - 0.3f * vy + 0.45f * (nz - 0.5f), 0.35f, 1.0f);
            // The cubic smooths both ends of the alpha ramp, so neither the edge nor the solid
            // core starts with a crease.
            img.set(x, y, Color(shade, shade, shade, a * a * (3.0f - 2.0f * a)));
        }
    return img;
}

eng::Image Fx::ring_image() {
    eng::Image img(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            float d = std::hypot(float(x) - 63.5f, float(y) - 63.5f) / 64.0f;
            // The band peaks at d = 0.9 and is zero at 0.82 and 0.98, just inside the image
            // border. The second factor favours the outer side and is 0.8 at the peak, so the
            // highest alpha is 0.8 squared, 0.64.
            float a = std::clamp(1.0f - std::abs(d - 0.9f) / 0.08f, 0.0f, 1.0f) * std::clamp(2.0f * (d - 0.5f), 0.0f, 1.0f);
            img.set(x, y, Color(1, 1, 1, a * a));
        }
    return img;
}

eng::TexturePtr Fx::puff_texture(eng::Node* world) {
    FxState* st = state(world);
    if (!st) return nullptr;
    shared(*st);
    return st->puff;
}

eng::TexturePtr Fx::cloud_tex(eng::Node* world) {
    FxState* st = state(world);
    if (!st) return nullptr;
    shared(*st);
    return st->cloud;
}

eng::TexturePtr Fx::ring_tex(eng::Node* world) {
    FxState* st = state(world);
    if (!st) return nullptr;
    shared(*st);
    return st->ring;
}

eng::MaterialPtr Fx::cloud_mat(FxState& st, const Color& colour) {
    // The cloud texture may not exist yet when a blast asks for its first material.
    shared(st);
    auto m = std::make_shared<eng::Material>();
    m->unshaded = true;
    m->transparency = eng::Material::Transparency::Alpha;
    m->billboard = eng::Material::Billboard::Face;
    m->albedo_texture = st.cloud;
    m->albedo = colour;
    m->cull = eng::Material::Cull::None;
    return m;
}

// ---- building blocks ----

std::unique_ptr<eng::Particles> Fx::make_particles(const std::string& kind, int amount, float life, const Color& colour_a,
                                               const Color& colour_b, float size, float speed, float spread,
                                               const Vec3& gravity, bool one_shot) {
    auto e = std::make_unique<FxEmitter>(kind);
    auto& s = e->settings;
    s.amount = std::max(amount, 1);
    s.lifetime = life;
    s.one_shot = one_shot;
    // A one-shot emitter releases nearly everything at once; a continuous one spreads it over the
    // lifetime.
    s.explosiveness = one_shot ? 0.95f : 0.0f;
    s.direction = Vec3(0, 1, 0);
    s.spread = spread;
    // The speed and size arguments are upper limits: speed 8 gives 4 to 8, size 2 gives 1.2 to 2.
    s.speed_min = 0.5f * speed;
    s.speed_max = speed;
    s.gravity = gravity;
    s.damping_min = 0.5f;
    s.damping_max = 1.5f;
    s.scale_min = 0.6f * size;
    s.scale_max = size;
    s.size_start = 0.4f;
    s.size_end = 1.6f;
    s.color_start = colour_a;
    s.color_end = colour_b;
    s.billboard = true;
    // The kind also picks lighting and blending. A kind not named here still works, as unlit
    // alpha-blended particles.
    if (kind == "smoke" || kind == "dust") {
        s.lit = true;
        s.blend = eng::ParticleSettings::Blend::Alpha;
    } else if (kind == "fire" || kind == "spark") {
        s.lit = false;
        s.blend = eng::ParticleSettings::Blend::Additive;
        // Flame light: brighter than sunlit sand in the HDR view, so it glows even at noon.
        s.energy = FLAME_ENERGY;
    } else {
        s.lit = false;
        s.blend = eng::ParticleSettings::Blend::Alpha;
    }
    e->emitting = true;
    return e;
}

std::unique_ptr<eng::Particles> Fx::make_particles(const Recipe& r, bool one_shot) {
    return make_particles(r.kind, r.amount, r.life, r.a, r.b, r.size, r.speed, r.spread, r.gravity, one_shot);
}

std::unique_ptr<eng::Particles> Fx::_drops() {
    auto e = make_particles(BLOOD.recipe, true);
    auto& s = e->settings;
    // Overrides what the "dust" kind set: drops keep one size, are unlit and have hard edges. The
    // scale repeats the 0.025 of the BLOOD row, so a size change must be made in both places.
    s.damping_min = 0.0f;
    s.damping_max = 0.3f;
    s.scale_min = 0.6f * 0.025f;
    s.scale_max = 0.025f;
    s.size_start = s.size_end = 1.0f;
    s.lit = false;
    s.blend = eng::ParticleSettings::Blend::Cut;
    s.alpha_cut = 0.3f;
    return e;
}

eng::Particles* Fx::take(const std::string& key, eng::Node* world, double life, int cap, const Make& make) {
    FxState* st = state(world);
    if (!st || !make) return nullptr;
    auto& list = st->pools[key];
    // Emitters hang under whichever node first needed them, so they can disappear with that node
    // while the world's pool lives on.
    std::erase_if(list, [](const FxState::Entry& e) { return !e.emitter.alive() || !e.emitter->is_inside_tree(); });
    double now = st->now();
    FxState::Entry* pick = nullptr;
    for (auto& e : list)
        if (e.busy_until <= now) {
            pick = &e;
            break;
        }
    // A cap below 1 counts as 1, so an empty pool creates an emitter and the search for the
    // soonest free one never sees an empty list.
    if (!pick && int(list.size()) < std::max(cap, 1)) {
        auto made = make();
        if (!made) return nullptr;
        made->settings.batch = st->batch_of(key);
        auto* raw = world->add_child(std::move(made));
        list.push_back({raw, 0.0});
        // Taken after push_back, which may move the entries and leave older pointers dangling.
        pick = &list.back();
    }
    if (!pick) {
        // Full: the one that frees soonest is cut short.
        pick = &*std::min_element(list.begin(), list.end(),
                                  [](const FxState::Entry& a, const FxState::Entry& b) { return a.busy_until < b.busy_until; });
    }
    // The life is the only thing that marks an emitter as busy, so callers must pass at least the
    // time its particles stay visible.
    pick->busy_until = now + life;
    return pick->emitter.get();
}

void Fx::fire_at(eng::Particles* emitter, const Vec3& pos, const eng::Mat3& basis) {
    // Accepts the null that take returns outside a world, so callers can pass its result straight
    // in.
    if (!emitter || !finite(pos)) return;
    // Moved before the restart, so the new burst starts from the new place.
    emitter->set_global_transform(eng::Transform(basis, pos));
    emitter->restart();
    emitter->set_emitting(true);
}

void Fx::flash(eng::Node* world, const Vec3& pos, float energy, float range, float time) {
    if (!finite(pos) || !std::isfinite(energy) || !std::isfinite(range) || !std::isfinite(time)) return;
    FxState* st = state(world);
    if (!st) return;
    std::erase_if(st->lamp_pool, [](const FxState::Lamp& l) { return !l.lamp.alive() || !l.lamp->is_inside_tree(); });
    double now = st->now();
    FxState::Lamp* pick = nullptr;
    for (auto& l : st->lamp_pool)
        if (l.busy_until <= now) {
            pick = &l;
            break;
        }
    if (!pick) {
        // Pooled lamps, lit or idle, and granted long-lived lights are counted together here, up
        // to 8: with 6 lights granted the pool grows to 2 lamps. Past that a flash is skipped, not
        // taken from a lamp still in use.
        if (int(st->lamp_pool.size()) + st->_lights >= LIGHTS + 2) return;
        auto* lamp = world->add<FlashLamp>();
        st->lamp_pool.push_back({lamp, 0.0});
        pick = &st->lamp_pool.back();
    }
    // The lamp counts down by frame deltas, not by this clock; the 0.05 s margin lets it go dark
    // before it is picked again.
    pick->busy_until = now + time + 0.05;
    pick->lamp->start(pos, energy, range, time);
}

// Each true result holds one of the world's 6 places until light_done is called. A light made
// without light_bind or an own call to light_done keeps its place taken.
bool Fx::light_take(eng::Node* world) {
    FxState* st = state(world);
    if (!st || st->_lights >= LIGHTS) return false;
    ++st->_lights;
    return true;
}

void Fx::light_done(eng::Node* world) {
    FxState* st = state(world);
    if (st) st->_lights = std::max(st->_lights - 1, 0);
}

void Fx::light_bind(eng::Node* light) {
    if (!light) return;
    // light_done finds the world through the light itself, so it runs on tree_exiting, before the
    // light has left. Connecting once gives the place back a single time.
    light->tree_exiting.connect_once([light] { light_done(light); });
}

// ---- effects ----

eng::Particles* Fx::smoke(eng::Node3D* parent, const Vec3& at, bool heavy) {
    if (!parent || !finite(at)) return nullptr;
    auto made = make_particles(heavy ? SMOKE_HEAVY : SMOKE_LIGHT, false);
    // Outside a world the smoke still works; it only gets no batch.
    if (FxState* st = state(parent)) made->settings.batch = st->batch_of(heavy ? "smoke_heavy" : "smoke_light");
    auto* e = parent->add_child(std::move(made));
    e->set_position(at);
    e->set_emitting(true);
    return e;
}

eng::Particles* Fx::fire(eng::Node3D* parent, const Vec3& at, float size) {
    if (!parent || !finite(at) || !std::isfinite(size) || size <= 0.0f) return nullptr;
    auto made = make_particles(fire_recipe(size), false);
    if (FxState* st = state(parent)) made->settings.batch = st->batch_of("fire");
    auto* e = parent->add_child(std::move(made));
    e->set_position(at);
    e->set_emitting(true);
    // With the budget spent the fire burns without a light and has no "light" entry.
    if (light_take(parent)) {
        // The light is a child of the parent, not of the emitter, so freeing the fire alone leaves
        // it behind. Whoever ends the fire must also free the light in its meta, as burn_out does.
        auto* l = parent->add<eng::OmniLight>("FireLight");
        l->color = Color(1.0f, 0.55f, 0.2f, 1.0f);
        l->energy = 2.5f;
        l->range = 6.0f * size;
        l->set_position(at + Vec3(0, 0.5f, 0));
        light_bind(l);
        e->set_meta("light", eng::NodeRef<eng::Node3D>(l));
    }
    return e;
}

namespace {
// Arguments are taken by value because they must last across the waits. The task is started on the
// fire node and uses it directly; the smoke is a separate node that may be gone by then, so it is
// looked up through its reference.
eng::Task burn_out(eng::Particles* fire, eng::NodeRef<eng::Particles> smoke, double seconds) {
    co_await eng::seconds(seconds);
    fire->set_emitting(false);
    // Freeing the light also returns its place in the budget, through light_bind. The entry is
    // missing when no light was granted.
    if (auto* light = fire->get_meta<eng::NodeRef<eng::Node3D>>("light"); light && light->get()) light->get()->queue_free();
    co_await eng::seconds(6.0);
    // Emitters are stopped, not freed: both stay under the parent.
    if (auto* s = smoke.get()) s->set_emitting(false);
}
}  // namespace

void Fx::burn_for(eng::Node3D* parent, const Vec3& at, float size, float seconds) {
    eng::Particles* f = fire(parent, at, size);
    if (!f) return;
    eng::NodeRef<eng::Particles> smoke_ref(smoke(parent, at + Vec3(0, size, 0), false));
    // A negative or non-finite time counts as 0, so the fire goes out at once instead of burning
    // on.
    f->start(burn_out(f, smoke_ref, std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f));
}

namespace {
class FxFire : public FireMaker {
public:
    void burn(eng::Node3D* on, const Vec3& at, float size, float seconds) const override {
        Fx::burn_for(on, at, size, seconds);
    }
};
}  // namespace

const FireMaker& Fx::fire_maker() {
    static const FxFire maker;
    return maker;
}

void Fx::explosion(eng::Node* world, const Vec3& pos, float size) {
    if (!world || !finite(pos) || !std::isfinite(size) || size <= 0.0f) return;
    FxState* st = state(world);
    if (!st) return;
    // Read before this blast books its holder, so it does not count itself: with 5 others running
    // it is full, with 6 it is a light one.
    bool full = st->blasts() < BIG;
    double now = st->now();

    // The holder carries the sound and counts the blast for its first 4 s.
    std::erase_if(st->holders, [](const FxState::Holder& h) { return !h.node.alive() || !h.node->is_inside_tree(); });
    FxState::Holder* h = nullptr;
    for (auto& x : st->holders)
        if (x.busy_until <= now) {
            h = &x;
            break;
        }
    if (!h && int(st->holders.size()) < HOLDERS) {
        auto* n = world->add<eng::Node3D>("Blast");
        // The sound is loaded once per holder; a reused holder only moves and plays it again.
        n->add<eng::AudioPlayer3D>("Sound")->load(EXPLOSION_SND);
        st->holders.push_back({n, 0.0});
        h = &st->holders.back();
    }
    // HOLDERS is above zero, so the list has entries whenever no holder was found or made.
    if (!h)
        h = &*std::min_element(st->holders.begin(), st->holders.end(),
                               [](const FxState::Holder& a, const FxState::Holder& b) { return a.busy_until < b.busy_until; });
    h->busy_until = now + BLAST_LIFE;
    h->node->set_global_position(pos);

    // Size and variant belong in the key because the make function runs only when a pool grows. A
    // reused emitter keeps its old settings, so one pool for different sizes would show the wrong
    // ones. A full blast of size 1.5 uses "xfire_15_f".
    std::string tag = pool_tag(size, full);
    for (auto [prefix, row] : {std::pair{"xfire_", explosion_fire(size, full)},
                               std::pair{"xsmoke_", explosion_smoke(size, full)},
                               std::pair{"xspark_", explosion_sparks(size, full)}}) {
        Recipe r = row.recipe;
        fire_at(take(prefix + tag, world, row.pool_life, row.cap, [r] { return make_particles(r, true); }), pos);
    }
    flash(world, pos, 12.0f, 8.0f * size, 0.35f);
    if (auto* snd = dynamic_cast<eng::AudioPlayer3D*>(h->node->find_child("Sound", false))) {
        snd->set_attenuation(eng::Attenuation::InverseDistance);
        snd->set_reference_distance(30.0f * size);
        snd->set_max_db(10.0f);
        // Bigger blasts sound deeper: size 1 plays at 1.08 and size 3 at 0.84, down to 0.5 from
        // about size 5.9.
        snd->set_pitch(std::clamp(1.2f - 0.12f * size, 0.5f, 1.2f));
        snd->play();
    }
}

eng::Mat3 Fx::impact_basis(const Vec3& normal) {
    Vec3 up(0, 1, 0);
    // A normal that is non-finite or not longer than 0.1 gives no usable direction, so the burst
    // goes straight up.
    if (!finite(normal) || glm::dot(normal, normal) <= 0.01f) return eng::Mat3(1.0f);
    Vec3 n = glm::normalize(normal);
    float c = glm::dot(n, up);
    // Straight down (a ceiling): turned over, so the burst leaves the surface.
    if (c <= -0.99f) return eng::Mat3(Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, -1));
    // Near vertical the cross product with up shrinks towards zero and could not be normalised, so
    // both ends are handled before it.
    if (c >= 0.99f) return eng::Mat3(1.0f);
    // For a wall with normal (1, 0, 0), x is (0, 0, 1) and z is (0, 1, 0): the emitter's +Y column
    // is the normal and the three axes stay right-handed.
    Vec3 x = glm::normalize(glm::cross(n, up));
    Vec3 z = glm::cross(x, n);
    return eng::Mat3(x, n, z);
}

void Fx::impact(eng::Node* world, const Vec3& pos, const Vec3& normal, bool metal) {
    if (!world || !finite(pos)) return;
    const Pooled& row = metal ? IMPACT_METAL : IMPACT_DUST;
    Recipe r = row.recipe;
    // The row is fixed per surface, so the key needs no size tag. The normal is not checked here
    // because impact_basis copes with a bad one.
    fire_at(take(metal ? "imp_spark" : "imp_dust", world, row.pool_life, row.cap, [r] { return make_particles(r, true); }), pos,
            impact_basis(normal));
}

void Fx::blood(eng::Node* world, const Vec3& pos, const Vec3& normal) {
    if (!world || !finite(pos)) return;
    fire_at(take("imp_blood", world, BLOOD.pool_life, BLOOD.cap, [] { return _drops(); }), pos, impact_basis(normal));
}

void Fx::tracer(eng::Node* world, const Vec3& a, const Vec3& b) {
    if (!world || !finite(a) || !finite(b)) return;
    FxState* st = state(world);
    if (!st) return;
    shared(*st);
    // A tracer has no busy time: its own flying() tells whether it can be reused.
    std::erase_if(st->tracers, [](const eng::NodeRef<Tracer>& t) { return !t.alive() || !t->is_inside_tree(); });
    Tracer* pick = nullptr;
    for (auto& t : st->tracers)
        if (!t->flying()) {
            pick = t.get();
            break;
        }
    if (!pick && int(st->tracers.size()) < TRACERS) {
        pick = world->add<Tracer>();
        pick->mesh = st->tracer_box;
        st->tracers.emplace_back(pick);
    }
    if (!pick) {
        // All in flight: the oldest gives way and goes to the back.
        pick = st->tracers.front().get();
        std::rotate(st->tracers.begin(), st->tracers.begin() + 1, st->tracers.end());
    }
    pick->start(a, b);
}

void Fx::big_explosion(eng::Node* world, const Vec3& pos) {
    if (!world || !finite(pos)) return;
    FxState* st = state(world);
    if (!st) return;
    shared(*st);
    // Stands in when no camera is found; it gives a flash opacity of about 0.44 and a sound level
    // of about 6.3 dB.
    float dist = 1000.0f;
    if (world->is_inside_tree())
        if (auto* r = eng::Renderer::of(world))
            if (auto* cam = r->world().camera()) dist = glm::length(cam->global_position() - pos);

    // Dead entries go first, so the limit counts living clouds and the front one can be
    // dereferenced.
    std::erase_if(st->big_blasts, [](const eng::NodeRef<BigBlast>& b) { return !b.alive(); });
    if (int(st->big_blasts.size()) >= BIG_BLASTS) {
        st->big_blasts.front()->queue_free();
        st->big_blasts.erase(st->big_blasts.begin());
    }
    std::string shots;
    if (auto* w = World::of(world))
        if (w->switches().has("boomshot")) shots = w->switches().value("boomshot");
    // The seed depends only on the position, in steps of 1/7 along x and 1/3 along z, so a blast
    // at the same spot gets the same seed. The unsigned product wraps, and negative coordinates
    // convert without trouble.
    uint32_t seed = uint32_t(std::lround(pos.x * 7.0f)) * 2654435761u ^ uint32_t(std::lround(pos.z * 3.0f));
    auto* blast = world->add<BigBlast>(seed, shots);
    blast->set_global_position(pos);
    // light_take's answer is passed on, so build knows whether a place in the light budget was
    // granted.
    blast->build(*st, light_take(world));
    st->big_blasts.emplace_back(blast);

    // Opacity is 0.5 at the blast and 0.25 at 4500; from 9000 on it is zero and screen_flash drops
    // the call.
    screen_flash(world, big_flash_alpha(dist), 1.6f);
    if (ZizoAlarm* alarm = ZizoAlarm::of(world)) alarm->blast(dist);
    // This player has no position, so distance is applied through the volume: 8 dB close by, 3 dB
    // at 3000 and -2 dB from 6000 on. As a child of the blast it goes when the blast is freed.
    auto* snd = blast->add<eng::AudioPlayer>("Sound");
    if (snd->load(BIG_BLAST_SND)) {
        snd->set_volume_db(std::min(big_sound_db(dist), 12.0f));
        snd->play();
    }
}

void Fx::warm_big(eng::Node* parent) {
    if (!parent) return;
    FxState* st = state(parent);
    if (!st) return;
    shared(*st);
    // Two equal cards, as a blast's many are: drawn together as instances, the way they show.
    eng::MaterialPtr cloud = cloud_mat(*st, Color(1, 1, 1, 0.01f));
    for (int i = 0; i < 2; ++i) {
        auto* card = parent->add<eng::MeshInstance>("WarmCloud", st->card);
        card->material_override = cloud;
        card->cast_shadow = eng::MeshInstance::Shadow::Off;
        card->set_position(eng::Vec3(0.5f * float(i), 0, 0));
    }
    auto* ring = parent->add<eng::MeshInstance>("WarmRing", st->ring_quad);
    // A copy, so changes to this ring leave the shared material as it is.
    ring->material_override = st->ring_mat->duplicate();
    ring->cast_shadow = eng::MeshInstance::Shadow::Off;
    screen_flash(parent, 0.0f, 0.1f);
}

void Fx::screen_flash(eng::Node* world, float alpha, float time) {
    // Written as !(alpha > 0.01) so that NaN is refused too; alpha <= 0.01 would be false for it.
    if (!world || !world->is_inside_tree() || !(alpha > 0.01f) || !std::isfinite(alpha) || !std::isfinite(time)) return;
    // Added under the tree's root, so freeing the world node that asked for it does not cut the
    // flash short.
    world->tree()->root()->add<ScreenFlash>(std::min(alpha, 1.0f), time);
}

}  // namespace game
