/*
 * Animates a large explosion as a set of camera-independent curves over one clock, `_t`. `build`
 * makes one material for each group, then the cards that share it, a ring and an optional light.
 * After that `_process` feeds `advance`, which recomputes position, size, colour and glow from the
 * total age instead of adding to the last frame, so frame length doesn't change the shape. `build`
 * has to run before the first `advance` for anything to show, and the node deletes itself at LIFE.
 */
#include "game/combat/big_blast.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/render/renderer.h"
#include "game/combat/fx.h"
#include "game/combat/fx_state.h"

namespace game {

namespace {

float ease_out_cubic(float k) {
    float u = 1.0f - k;
    return 1.0f - u * u * u;
}
float ease_out_quad(float k) { return 1.0f - (1.0f - k) * (1.0f - k); }
// Progress of t from a to b, held to 0..1: span(2.5, 1, 4) is 0.5. a and b must differ.
float span(float t, float a, float b) { return std::clamp((t - a) / (b - a), 0.0f, 1.0f); }

// Indexed by `Group`, so the rows must keep the enum's order. They equal `group_color` at t = 0,
// which avoids a colour jump on the first frame.
const eng::Color START[BigBlast::GROUPS] = {
    {1.0f, 0.95f, 0.75f, 1.0f}, {0.95f, 0.6f, 0.35f, 1.0f}, {1.0f, 0.7f, 0.4f, 1.0f}, {0.85f, 0.72f, 0.55f, 0.9f}};

}  // namespace

// A zero seed is replaced because the xorshift in `r` would stay at zero forever.
BigBlast::BigBlast(uint32_t seed, std::string shots)
    : eng::Node3D("BigBlast"), _rng(seed ? seed : 0x2545F491u), _shots(std::move(shots)) {}

// The top 24 bits divided by 2^24 give a fraction from 0 to just under 1 that a float holds
// exactly, which is then stretched over a..b.
float BigBlast::r(float a, float b) {
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    return a + (b - a) * float(_rng >> 8) / float(1u << 24);
}

// The alpha fades must end before LIFE, or cards would vanish while still visible: dust is gone at
// 12 s, the stem at 38 s and the cap at 40 s. The fireball's two stages meet at the same colour at
// t = 1; at 2.5 s it is halfway through the second, with alpha 0.475.
eng::Color BigBlast::group_color(Group g, float t) {
    switch (g) {
    case FIREBALL: {
        eng::Color mid(1.0f, 0.55f, 0.18f, 0.95f), end(0.5f, 0.18f, 0.05f, 0.0f);
        return t < 1.0f ? eng::lerp(START[g], mid, span(t, 0, 1)) : eng::lerp(mid, end, span(t, 1, 4));
    }
    case STEM: {
        eng::Color c = eng::lerp(START[g], eng::Color(0.42f, 0.34f, 0.28f, 1.0f), span(t, 0, 5));
        c.w = 1.0f - span(t, 24, 38);
        return c;
    }
    case CAP: {
        eng::Color c = eng::lerp(START[g], eng::Color(0.48f, 0.38f, 0.32f, 1.0f), span(t, 0, 7));
        c.w = 1.0f - span(t, 26, 40);
        return c;
    }
    case DUST: {
        eng::Color c = START[g];
        c.w = 0.9f * (1.0f - span(t, 4, 12));
        return c;
    }
    default: return eng::Color(1.0f);
    }
}

float BigBlast::group_glow(Group g, float t) {
    // Hot gas shines above the sunlit ground while it burns, then cools to plain cloud.
    switch (g) {
    case FIREBALL: return 2.5f * (1.0f - span(t, 0.5f, 4.0f));
    case STEM:
    case CAP: return 0.8f * (1.0f - span(t, 0.0f, 4.0f));
    default: return 0.0f;
    }
}

eng::Transform BigBlast::card_at(const Card& c, float t) {
    float k = ease_out_cubic(std::clamp(t / c.time, 0.0f, 1.0f));
    float g = ease_out_quad(std::clamp(t / (1.4f * c.time), 0.0f, 1.0f));
    float s = eng::lerpf(c.s0, c.s1, g);
    return eng::Transform(eng::Mat3(s), eng::lerp(c.from, c.to, k));
}

void BigBlast::add_card(FxState& st, Group g, const eng::Vec3& from, const eng::Vec3& to, float s0, float s1,
                        float time) {
    auto* mi = add<eng::MeshInstance>("Cloud", st.card);
    // All cards of a group share this material, so `advance` recolours them with one write. It
    // must already exist when cards are added.
    mi->material_override = _mats[g];
    mi->cast_shadow = eng::MeshInstance::Shadow::Off;
    Card c{mi, from, to, s0, s1, time};
    mi->set_transform(card_at(c, 0.0f));
    _cards.push_back(c);
}

void BigBlast::build(FxState& st, bool light) {
    for (int g = 0; g < GROUPS; ++g) {
        _mats[g] = Fx::cloud_mat(st, START[g]);
        _mats[g]->emission = eng::Vec3(START[g]) * group_glow(Group(g), 0.0f);
    }
    // Fireball.
    for (int k = 0; k < 8; ++k) {
        // One offset serves both ends, 0.3 of it at the start and 1.6 at the end, so the puffs
        // spread outwards without crossing.
        eng::Vec3 o(r(-30, 30), r(-10, 30), r(-30, 30));
        add_card(st, FIREBALL, eng::Vec3(0, 20, 0) + 0.3f * o, eng::Vec3(0, 170, 0) + 1.6f * o, 40, r(90, 120), 6);
    }
    // Stem.
    for (int k = 0; k < 10; ++k) {
        eng::Vec3 from(r(-6, 6), 8, r(-6, 6));
        // Later cards go higher, grow larger and take longer: end heights run from 15 to 249, just
        // under the cap ring at 250 to 290.
        eng::Vec3 to(r(-8, 8), 15 + 26.0f * float(k), r(-8, 8));
        add_card(st, STEM, from, to, 30, 55 + 2.5f * float(k), 4 + 0.5f * float(k));
    }
    // Cap: the ring of puffs, then its top.
    for (int k = 0; k < 14; ++k) {
        // The puffs stand about 0.45 rad apart, so a jitter of 0.1 either way can't swap
        // neighbours.
        float th = eng::TAU * float(k) / 14.0f + r(-0.1f, 0.1f);
        float rr = r(80, 105);
        eng::Vec3 from(20 * std::cos(th), 40, 20 * std::sin(th));
        eng::Vec3 to(rr * std::cos(th), r(250, 290), rr * std::sin(th));
        add_card(st, CAP, from, to, 50, r(120, 145), 8);
    }
    for (int k = 0; k < 5; ++k) add_card(st, CAP, eng::Vec3(0, 40, 0), eng::Vec3(r(-35, 35), r(285, 320), r(-35, 35)), 60, 160, 8);
    // Ground dust.
    for (int k = 0; k < 9; ++k) {
        float th = eng::TAU * float(k) / 9.0f + 0.3f;
        add_card(st, DUST, eng::Vec3(10 * std::cos(th), 6, 10 * std::sin(th)),
                 eng::Vec3(300 * std::cos(th), 22, 300 * std::sin(th)), 30, 100, 4);
    }
    // Shock ring.
    _ring_mat = st.ring_mat->duplicate();
    auto* ring = add<eng::MeshInstance>("ShockRing", st.ring_quad);
    // The ring uses its own duplicate because `advance` fades the alpha, which on the shared
    // material would fade other rings too.
    ring->material_override = _ring_mat;
    ring->cast_shadow = eng::MeshInstance::Shadow::Off;
    ring->set_transform(eng::Transform(eng::Mat3(5.0f), eng::Vec3(0, 1, 0)));
    _ring = ring;
    if (light) {
        auto* l = add<eng::OmniLight>("BlastLight");
        l->color = eng::Color(1.0f, 0.8f, 0.55f, 1.0f);
        l->energy = 30.0f;
        l->range = 900.0f;
        l->set_position(eng::Vec3(0, 60, 0));
        Fx::light_bind(l);
        _light = l;
    }
}

void BigBlast::_ready() { set_process(true); }

void BigBlast::_process(double delta) { advance(float(delta)); }

void BigBlast::advance(float dt) {
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(dt > 0.0f)) return;
    _t += dt;
    for (auto& c : _cards)
        if (auto* n = c.node.get()) n->set_transform(card_at(c, _t));
    for (int g = 0; g < GROUPS; ++g)
        if (_mats[g]) {
            eng::Color c = group_color(Group(g), _t);
            _mats[g]->albedo = c;
            _mats[g]->emission = eng::Vec3(c) * group_glow(Group(g), _t);
        }
    if (auto* ring = _ring.get()) {
        if (_t >= RING_END) {
            ring->queue_free();
        } else {
            // Growth and fade both finish at 2 s, so the ring is already invisible when it is
            // removed at RING_END. At 1 s, k is 0.5, the scale 173.75 and the alpha 0.35.
            float k = std::min(_t / 2.0f, 1.0f);
            float s = eng::lerpf(5.0f, 230.0f, ease_out_quad(k));
            ring->set_transform(eng::Transform(eng::Mat3(s), eng::Vec3(0, 1, 0)));
            _ring_mat->albedo.w = 0.7f * (1.0f - k);
        }
    }
    if (auto* l = _light.get()) {
        if (_t >= RING_END) l->queue_free();
        else l->energy = 30.0f * std::max(0.0f, 1.0f - _t / 1.5f);
    }
    // A loop, since one long step can pass several marks: going from 0 to 2.5 s requests shots 1
    // and 2 together, both of the same moment. The callback holds its own copy of the path, as the
    // local one ends with this pass.
    while (!_shots.empty() && _shots_done < int(SHOTS.size()) && _t >= SHOTS[size_t(_shots_done)]) {
        ++_shots_done;
        std::string path = eng::strfmt("%s_%d.png", {_shots, _shots_done});
        if (auto* rd = eng::Renderer::of(this)) rd->request_screenshot(path, [path](bool ok) {
            if (ok) eng::Log::info("снимок взрыва: " + path);
            else eng::Log::warn("снимок взрыва не записан: " + path);
        });
    }
    if (_t >= LIFE) {
        // Processing stops at once, so no further tick runs while the deletion is pending.
        set_process(false);
        queue_free();
    }
}

}  // namespace game
