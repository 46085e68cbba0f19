/*
 * Turns a two-barrelled gun toward an aim point and feeds its shots to the world's round pool. The
 * wish and the aim come in through set_trigger, or through hold_trigger, whose word tick replays;
 * tick then limits the turn, poses the nodes and fires, in that order, so shots leave along the
 * current pose. On a puppet, net_apply supplies yaw, pitch and firing instead. setup has to run
 * first, since it finds the nodes and records the rest transforms.
 */
#include "game/combat/aa_mount.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/combat/aa_rounds.h"
#include "game/combat/damage.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"

namespace game {

using eng::Vec3;

namespace {

constexpr float DEG = eng::PI / 180.0f;

eng::Mat3 about_y(float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, Vec3(0, 1, 0)))); }
eng::Mat3 about_x(float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, Vec3(1, 0, 0)))); }
// Brings an angle into -pi..pi: 3.5 becomes 3.5 - 2pi = -2.78. fmod keeps the sign of its input,
// hence the added turn for negatives. A non-finite angle becomes 0.
float wrap(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a + eng::PI, 2.0f * eng::PI);
    if (a < 0.0f) a += 2.0f * eng::PI;
    return a - eng::PI;
}
float toward(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The aim from the yaw pivot, turned into the carrier's frame.
Vec3 aim_local(const eng::Node3D* carrier, const eng::Node3D* yaw_node, const Vec3& aim) {
    const Vec3 from = yaw_node ? yaw_node->global_position() : carrier ? carrier->global_position() : Vec3(0.0f);
    const Vec3 l = aim - from;
    // The transpose of an orthonormal basis is its inverse; orthonormalized() first takes out any
    // scale, which would break that.
    return carrier ? glm::transpose(carrier->global_transform().orthonormalized().basis) * l : l;
}

}  // namespace

AAMount::AAMount() : eng::Node3D("AAMount") {}
AAMount::~AAMount() = default;

void AAMount::setup(eng::Node3D* carrier, eng::Node3D* model, const eng::Variant& spec) {
    body = carrier;
    _rng.seed(uint32_t(instance_id() * 2654435761u + 29u));
    auto find = [model](const std::string& n) { return model ? ModelKit::find(model, n) : nullptr; };
    yaw_node = find("AA_Yaw");
    pitch_node = find("AA_Pitch");
    std::string sight = "AA_Sight";
    if (const eng::Variant& s = spec.get("sight"); s.is_dict() && s.get("node").is_string() && !s.get("node").as_string().empty())
        sight = s.get("node").as_string();
    sight_node = find(sight);
    // pose() multiplies each turn onto these rest transforms, not onto the current ones, so the
    // angles don't build up from tick to tick.
    if (yaw_node.valid()) _yaw_rest = yaw_node->transform();
    if (pitch_node.valid()) _pitch_rest = pitch_node->transform();
    if (sight_node.valid()) _sight_rest = sight_node->transform();

    muzzles.clear();
    _flashes.clear();
    AARounds* pool = carrier ? AARounds::get_for(carrier->parent() ? carrier->parent() : carrier) : nullptr;
    for (const char* n : {"Muzzle_AA_L", "Muzzle_AA_R"}) {
        eng::Node3D* m = find(n);
        // A missing muzzle is left out of both lists, so one index serves a muzzle and its flash.
        if (!m) continue;
        muzzles.emplace_back(m);
        auto* f = m->add<eng::MeshInstance>("Flash", pool ? pool->flash_quad() : nullptr);
        f->cast_shadow = eng::MeshInstance::Shadow::Off;
        f->set_visible(false);
        _flashes.emplace_back(f);
    }
    const eng::Variant& el = spec.get("elevation_deg");
    if (el.is_array() && el.size() >= 2 && el.as_array()[0].is_number() && el.as_array()[1].is_number()) {
        const double lo = el.as_array()[0].as_float(), hi = el.as_array()[1].as_float();
        // Limits that fail this leave the elevation as it was. [-10, 80] becomes about -0.17..1.40
        // rad.
        if (std::isfinite(lo) && std::isfinite(hi) && lo < hi && lo >= -90.0 && hi <= 90.0)
            elevation = eng::Vec2(float(lo) * DEG, float(hi) * DEG);
    }
    pitch = std::clamp(0.0f, elevation.x, elevation.y);

    eng::Node3D* at = pitch_node.valid() ? pitch_node.get() : carrier;
    if (at) {
        auto* snd = at->add<eng::AudioPlayer3D>("AALoop");
        if (pitch_node.valid()) snd->set_position(Vec3(0, 0, 1.2f));
        if (snd->load("assets/sounds/mg_loop.wav")) {
            snd->set_loop(true);
            snd->set_pitch(0.72f);
            snd->set_reference_distance(40.0f);
            snd->set_max_db(8.0f);
        }
        _loop = snd;
    }
    pose();
    set_physics_process(true);
}

void AAMount::set_trigger(bool on, const Vec3& aim) {
    if (!finite(aim)) return;
    // A wreck loses the wish, but the aim is still taken.
    _wish = on && !Damage::wrecked(body.get());
    _aim = aim;
    _aim_age = 0.0f;
}

void AAMount::set_remote(bool on) {
    remote = on;
    if (!on) firing = false;
    _wish = false;
    // Ages the last held word past HOLD_LIFE, so it can't fire the gun after the switch.
    _held_age = 1e9f;
}

void AAMount::hold_trigger(bool on, const Vec3& aim) {
    if (!finite(aim)) return;
    _held = on;
    _held_aim = aim;
    _held_age = 0.0f;
}

eng::Vec2 AAMount::wanted(const Vec3& aim) const {
    const Vec3 l = aim_local(body.get(), yaw_node.get(), aim);
    // A local offset of (10, 10, 0) gives yaw pi/2 and pitch pi/4. The pitch is cut to the
    // elevation; the yaw has no limits.
    return eng::Vec2(std::atan2(l.x, l.z), std::clamp(std::atan2(l.y, std::hypot(l.x, l.z)), elevation.x, elevation.y));
}

void AAMount::_physics_process(double dt) { tick(dt); }

void AAMount::tick(double dt) {
    const float t = float(dt);
    if (!remote) {
        // A live held word overrides what set_trigger was given earlier in the tick, and a
        // released trigger counts as a word too.
        if (_held_age < HOLD_LIFE) set_trigger(_held, _held_aim);
        _held_age += t;
        _aim_age += t;
        if (_aim_age < AIM_LIFE && yaw_node.valid()) {
            const eng::Vec2 w = wanted(_aim);
            // Wrapping the difference takes the short way round: from 3.0 to -3.0 it is +0.28, not
            // -6. At 60 ticks a second one step is at most 0.032 rad.
            yaw = wrap(yaw + std::clamp(wrap(w.x - yaw), -YAW_SPEED * t, YAW_SPEED * t));
            pitch = toward(pitch, w.y, PITCH_SPEED * t);
        }
        firing = _wish && _aim_age < AIM_LIFE;
        _wish = false;
    }
    pose();
    // Rounds leave while the cooldown is used up, and the remainder carries to the next tick,
    // so a burst starts at once and holds 16 a second whatever the tick.
    if (firing && !muzzles.empty()) {
        // A long tick is made up for on the next: after a first shot at dt 0.25 the cooldown is
        // -0.1875, so the next tick fires four times before it rises above 0.
        while (_cooldown <= 0.0) {
            _cooldown += 1.0 / double(RATE);
            shoot();
        }
        _cooldown -= dt;
    } else {
        // Stopping at zero keeps idle time from saving up shots, while a positive remainder still
        // has to run out, so quick taps don't beat the rate.
        _cooldown = std::max(0.0, _cooldown - dt);
    }
    _flash_t -= t;
    if (_flash_t <= 0.0f)
        for (auto& f : _flashes)
            if (f.valid() && f->visible()) f->set_visible(false);
    sound(firing);
}

void AAMount::pose() {
    if (eng::Node3D* y = yaw_node.get()) y->set_transform(eng::Transform(_yaw_rest.basis * about_y(yaw), _yaw_rest.origin));
    // A positive turn about +X tips +Z down, hence the minus for raising the barrel.
    if (eng::Node3D* p = pitch_node.get())
        p->set_transform(eng::Transform(_pitch_rest.basis * about_x(-pitch), _pitch_rest.origin));
    if (eng::Node3D* s = sight_node.get())
        s->set_transform(eng::Transform(_sight_rest.basis * about_x(-pitch), _sight_rest.origin));
}

void AAMount::shoot() {
    // With two muzzles, rounds 4 uses index 0 and rounds 5 index 1. tick checks that muzzles isn't
    // empty, or this would divide by zero.
    const size_t k = size_t(rounds) % muzzles.size();
    ++rounds;
    eng::Node3D* m = muzzles[k].get();
    eng::Node3D* carrier = body.get();
    if (!m || !carrier) return;
    const eng::Transform mt = m->global_transform().orthonormalized();
    std::normal_distribution<float> n(0.0f, SPREAD);
    // Each axis of the unit direction gets a normal offset of sigma 0.004, roughly 4 m at 1000 m.
    const Vec3 d = glm::normalize(glm::normalize(mt.basis[2]) + Vec3(n(_rng), n(_rng), n(_rng)));
    Vec3 carry(0.0f);
    if (auto* rb = dynamic_cast<eng::RigidBody*>(carrier); rb && !rb->freeze()) carry = rb->linear_velocity();
    if (AARounds* pool = AARounds::get_for(carrier->parent() ? carrier->parent() : carrier))
        pool->fire(mt.origin + d * 0.3f, d * AARounds::SPEED + carry, DMG, {carrier->instance_id()}, remote);
    if (k < _flashes.size())
        if (eng::MeshInstance* f = _flashes[k].get()) {
            std::uniform_real_distribution<float> roll(0.0f, 2.0f * eng::PI);
            f->set_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(roll(_rng), Vec3(0, 0, 1)))), Vec3(0.0f)));
            f->set_visible(true);
            _flash_t = FLASH_TIME;
        }
}

void AAMount::sound(bool on) {
    eng::AudioPlayer3D* s = _loop.get();
    if (!s || !s->stream()) return;
    if (on && !s->is_playing()) s->play();
    if (!on && s->is_playing()) s->stop();
}

void AAMount::sight_frame(eng::Node3D* gunner_eye, bool first_person) {
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = a && a->modal;
    const bool z = in && in->is_key_pressed(SDL_SCANCODE_Z);
    if (!gunner_eye)
        sight_toggle = false;
    else if (z && !_z_was && !modal)
        sight_toggle = !sight_toggle;
    // Kept up to date even without a gunner or while modal is set, so a Z already held then
    // doesn't count as a new press.
    _z_was = z;
    const bool right = in && !modal && in->mouse_mode() == eng::InputMap::MouseMode::Captured && in->is_mouse_button_pressed(3);
    // The toggle outlives a change to third person: the sight closes and opens again on return.
    const bool on = gunner_eye && first_person && (sight_toggle || right);
    if (on == sight_on) return;
    sight_on = on;
    // The sight's own body would block the view through it.
    if (eng::Node3D* s = sight_node.get()) s->set_visible(!on);
    _eye = on ? gunner_eye : nullptr;
}

std::optional<Vec3> AAMount::sight_origin() const {
    const eng::Node3D* eye = _eye.get();
    if (!sight_on || !eye) return std::nullopt;
    return eye->global_position();
}

std::array<float, 2> AAMount::net_movers() const {
    const float span = elevation.y - elevation.x;
    // With limits -5..85 a pitch of 40 degrees is share 0.5, and yaw 0 is 0.5 too. A span near
    // zero can't be divided by, so it gives 0.
    const float p = span > 1e-4f ? std::clamp((pitch - elevation.x) / span, 0.0f, 1.0f) : 0.0f;
    return {std::clamp((wrap(yaw) + eng::PI) / (2.0f * eng::PI), 0.0f, 1.0f), p};
}

void AAMount::net_apply(const std::vector<float>& movers, bool fire) {
    if (movers.size() < 2 || !std::isfinite(movers[0]) || !std::isfinite(movers[1])) return;
    const float y = std::clamp(movers[0], 0.0f, 1.0f) * 2.0f * eng::PI - eng::PI;
    const float p = elevation.x + std::clamp(movers[1], 0.0f, 1.0f) * (elevation.y - elevation.x);
    // Each call covers half the remaining way, which softens the jumps between messages: from 0
    // toward 1 it goes 0.5, then 0.75.
    yaw = wrap(yaw + wrap(y - yaw) * 0.5f);
    pitch += (p - pitch) * 0.5f;
    firing = fire;
    pose();
}

}  // namespace game
