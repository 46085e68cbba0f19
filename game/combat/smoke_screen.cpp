/*
 * Throws smoke grenades, grows puffs where they land and answers whether smoke blocks a line.
 * try_fire checks the wreck and the reload, fire finds the muzzle point and heading and tells the
 * peers, and launch builds the salvo; cloud skips the flight and starts with puffs at once. Every
 * smoke node is made through make, which enters it in the world's list that hides walks. Drawing
 * and hides take opacity, scale and drift from the same formulas, so what blocks sight matches
 * what is seen.
 */
#include "game/combat/smoke_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/render/render_nodes.h"
#include "game/combat/damage.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

namespace {

// The shared card and the puff material of the world.
void shared(eng::Node* world, Projectiles::State& st) {
    if (!st.puff_card) st.puff_card = eng::Mesh::quad(eng::Vec2(1.0f, 1.0f));
    if (!st.smoke_ball) {
        auto m = eng::Material::standard(eng::Color(0.5f, 0.52f, 0.45f, 1.0f), 0.8f);
        st.smoke_ball = eng::Mesh::sphere(0.08f, 3, 6, m);
    }
    if (!st.puff_mat) {
        auto m = std::make_shared<eng::Material>();
        m->unshaded = true;
        m->transparency = eng::Material::Transparency::Alpha;
        m->billboard = eng::Material::Billboard::Face;
        m->albedo_texture = Fx::cloud_tex(world);
        m->cull = eng::Material::Cull::None;
        st.puff_mat = m;
    }
}

SmokeScreen* make(eng::Node* world, const Vec3& at, double life) {
    eng::Node3D* parent = Projectiles::parent_of(world);
    // Outside the map or without a parent there is no smoke, so launch and cloud can return null.
    if (!parent || !Weapons::in_map(at)) return nullptr;
    auto* s = parent->add<SmokeScreen>();
    s->set_global_position(at);
    s->life = life;
    if (World* w = World::of(world)) {
        auto& all = w->get<SmokeScreen::State>().all;
        // References to nodes that are gone are cleared at each new smoke, which keeps the list
        // from growing through a long game.
        std::erase_if(all, [](const eng::NodeRef<SmokeScreen>& r) { return !r.valid(); });
        all.emplace_back(s);
    }
    return s;
}

}  // namespace

float SmokeScreen::opacity_at(float s, float hold) {
    if (s <= 0.0f) return 0.0f;
    // With a hold of 35 s the opacity is 0.465 at 0.6 s, 0.93 from 1.2 to 36.2 s, and 0.465 again
    // at 42.2 s. It passes HIDES_FROM at about 0.65 s and falls below it at about 41.7 s.
    if (s < RISE) return OPACITY * s / RISE;
    s -= RISE;
    if (s < hold) return OPACITY;
    s -= hold;
    return s < FADE ? OPACITY * (1.0f - s / FADE) : 0.0f;
}

float SmokeScreen::scale_at(float s, float end) {
    float k = std::clamp(s / GROW, 0.0f, 1.0f);
    // Cubic ease-out, quick at first: for an end size of 20, half of GROW already gives 3 + 17 *
    // 0.875, about 17.9.
    float e = 1.0f - (1.0f - k) * (1.0f - k) * (1.0f - k);
    return 3.0f + (end - 3.0f) * e;
}

bool SmokeScreen::try_fire(eng::Node3D* vehicle, float height) {
    if (!vehicle || Damage::wrecked(vehicle)) return false;
    double now = eng::Clock::seconds();
    // A vehicle that has not fired yet counts as having fired at -1000 s, so its first salvo is
    // not held back by the reload.
    double last = Projectiles::meta_num(vehicle, "smoke_at", -1000.0);
    if (now - last < RELOAD) return false;
    vehicle->set_meta("smoke_at", now);
    fire(vehicle, height);
    return true;
}

void SmokeScreen::fire(eng::Node3D* vehicle, float height, bool remote) {
    if (!vehicle) return;
    const eng::Transform& x = vehicle->global_transform();
    Vec3 at = x.xform(Vec3(0, height, 0));
    Vec3 f = x.basis[2];
    f.y = 0.0f;
    float l = glm::length(f);
    // A vehicle on its nose or tail has no level forward: nothing to aim the fan by.
    if (!(l > 1e-3f) || !Weapons::in_map(at)) return;
    f /= l;
    // A salvo that came from a peer is not sent on again. The message holds the muzzle point and
    // the level heading; launch does the rest from those two.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(vehicle))
        net->queue_fx("smoke", eng::Variant(eng::Variant::Dict{
                                   {"p", Weapons::v3a(at)},
                                   {"d", eng::Variant(eng::Variant::Array{double(f.x), double(f.z)})}}));
    launch(vehicle, at, f);
}

SmokeScreen* SmokeScreen::launch(eng::Node* world, const Vec3& at, const Vec3& forward) {
    Vec3 f(forward.x, 0.0f, forward.z);
    // A received direction can be anything, so it is tested and brought to unit length here too,
    // though fire has already done so for its own.
    float l = finite(f) ? glm::length(f) : 0.0f;
    if (!(l > 1e-3f)) return nullptr;
    f /= l;
    SmokeScreen* s = make(world, at, SALVO_LIFE);
    if (!s) return nullptr;
    Projectiles::sound(world, at, Rocket::LAUNCH_SND, 25.0f, 1.7f, -4.0f);
    Projectiles::State* st = Projectiles::state(world);
    if (st) shared(world, *st);
    for (int i = 0; i < N; ++i) {
        // Eight grenades cover -55 to +55 degrees in steps of about 15.7.
        float a = glm::radians(bearing(i));
        // Turned about the vertical: positive bearings to the right of forward.
        Vec3 d(std::cos(a) * f.x - std::sin(a) * f.z, 0.0f, std::sin(a) * f.x + std::cos(a) * f.z);
        Vec3 to = at + d * Projectiles::random(world, 25.0f, 40.0f) + Vec3(0, Projectiles::random(world, 1.0f, 4.0f), 0);
        Grenade g;
        g.from = at;
        g.to = to;
        g.time = Projectiles::random(world, 0.8f, 1.2f);
        if (st && st->smoke_ball) {
            auto* mi = s->add<eng::MeshInstance>("SmokeGrenade", st->smoke_ball);
            mi->cast_shadow = eng::MeshInstance::Shadow::Off;
            mi->set_global_position(at);
            g.node = mi;
        }
        s->grenades.push_back(g);
    }
    return s;
}

SmokeScreen* SmokeScreen::cloud(eng::Node* world, const Vec3& at, float hold) {
    if (!std::isfinite(hold)) return nullptr;
    hold = std::clamp(hold, 0.0f, 600.0f);
    // RISE, hold and FADE together take hold + 13.2 s, so the node outlives its puffs by nearly 5
    // s.
    SmokeScreen* s = make(world, at, double(hold) + FADE + 6.0);
    if (!s) return nullptr;
    for (int i = 0; i < 3; ++i)
        s->puff(at + Vec3(Projectiles::random(world, -2.5f, 2.5f), 0.0f, Projectiles::random(world, -2.5f, 2.5f)), hold);
    return s;
}

void SmokeScreen::puff(const Vec3& at, float hold) {
    Projectiles::State* st = Projectiles::state(this);
    Puff p;
    p.born = t;
    p.hold = hold;
    p.centre = at;
    if (st) {
        shared(this, *st);
        // Each puff has its own copy of the material because its opacity is set through it; the
        // three cards of a puff share that copy.
        p.mat = st->puff_mat->duplicate();
        p.mat->albedo = eng::Color(0.86f, 0.84f, 0.8f, 0.0f);
    }
    for (int i = 0; i < 3; ++i) {
        Card c;
        c.base = at + Vec3(Projectiles::random(this, -3, 3), Projectiles::random(this, 0, 2), Projectiles::random(this, -3, 3));
        c.drift = Vec3(Projectiles::random(this, -2, 2), Projectiles::random(this, 4, 7), Projectiles::random(this, -2, 2));
        c.scale_end = Projectiles::random(this, 16, 22);
        if (st && st->puff_card) {
            auto* mi = add<eng::MeshInstance>("Puff", st->puff_card);
            mi->material_override = p.mat;
            mi->cast_shadow = eng::MeshInstance::Shadow::Off;
            mi->set_global_transform(eng::Transform(eng::Mat3(3.0f), c.base));
            c.node = mi;
        }
        // The card is kept even when it has no mesh node, since hides works from this data and not
        // from what is drawn.
        p.cards.push_back(c);
    }
    puffs.push_back(std::move(p));
}

void SmokeScreen::_ready() { set_physics_process(true); }

void SmokeScreen::_physics_process(double dt) {
    t += float(dt);
    for (auto& g : grenades) {
        if (g.done) continue;
        float k = std::clamp(t / std::max(g.time, 0.01f), 0.0f, 1.0f);
        // A straight line plus half a sine wave: the grenade is ARC metres above the line at
        // mid-flight and exactly on its target at k = 1.
        Vec3 p = eng::lerp(g.from, g.to, k) + Vec3(0, std::sin(k * float(M_PI)) * ARC, 0);
        if (auto* n = g.node.get()) n->set_global_position(p);
        if (k >= 1.0f) {
            g.done = true;
            if (auto* n = g.node.get()) n->queue_free();
            // This appends to puffs while the loop runs over grenades, so the loop is not
            // disturbed. The new puff gets its first opacity and size in the loop below, in the
            // same step.
            puff(p, HOLD);
        }
    }
    for (auto& p : puffs) {
        float s = t - p.born;
        float span = p.hold + FADE;
        float k = std::clamp(s / span, 0.0f, 1.0f);
        if (p.mat) p.mat->albedo.w = opacity_at(s, p.hold);
        for (auto& c : p.cards)
            if (auto* n = c.node.get())
                n->set_global_transform(eng::Transform(eng::Mat3(scale_at(s, c.scale_end)), c.base + c.drift * k));
    }
    if (double(t) >= life) queue_free();
}

bool SmokeScreen::hides(eng::Node* world, const Vec3& a, const Vec3& b) {
    World* w = World::of(world);
    if (!w || !finite(a) || !finite(b)) return false;
    Vec3 ab = b - a;
    float len2 = glm::dot(ab, ab);
    for (const auto& ref : w->get<State>().all) {
        SmokeScreen* s = ref.get();
        if (!s || s->is_queued_for_deletion()) continue;
        for (const auto& p : s->puffs) {
            float age = s->t - p.born;
            if (opacity_at(age, p.hold) < HIDES_FROM) continue;
            // The same drift share as in _physics_process, so the tested centre is where the card
            // is drawn.
            float k = std::clamp(age / (p.hold + FADE), 0.0f, 1.0f);
            for (const auto& c : p.cards) {
                // A card hides within half its width of its centre.
                Vec3 centre = c.base + c.drift * k;
                float r = 0.5f * scale_at(age, c.scale_end);
                // The point of the segment nearest to the card's centre, held between the ends, so
                // smoke behind either end does not hide. When a and b coincide, a itself is
                // tested.
                float u = len2 > 1e-9f ? std::clamp(glm::dot(centre - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
                Vec3 near = a + ab * u;
                if (glm::dot(centre - near, centre - near) < r * r) return true;
            }
        }
    }
    return false;
}

}  // namespace game
