/*
 * Drives a full-screen overlay that greys, adds noise and shakes the picture, first in time with a
 * missile siren and then through the blast. Each frame `_process` fetches the siren state and
 * passes it to `advance`, which works out grey, noise and shake and writes them to the shader.
 * `blast` starts a separate timeline in `_blast`; while that is zero or more it overrides the
 * siren, and a negative value means no blast. With the "alarmshot" switch, `shot_check` also saves
 * screenshots at chosen moments.
 */
#include "game/combat/zizo_alarm.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/io/paths.h"
#include "engine/render/renderer.h"
#include "engine/render/resources.h"
#include "game/combat/missile_launcher.h"
#include "game/core/world.h"

namespace game {

namespace {

// The world's overlay.
struct AlarmSlot {
    eng::NodeRef<ZizoAlarm> alarm;
};

// Seconds after the blast at which a screenshot is taken.
constexpr float BLAST_SHOTS[] = {0.2f, 2.0f, 8.0f};
constexpr float SHOT_CRACK = 0.93f;
constexpr double SHOT_GAP = 7.0;

float smoothstep01(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

}  // namespace

ZizoAlarm::ZizoAlarm(SirenMarks marks, uint32_t seed)
    : eng::ScreenOverlay("ZizoAlarm"), _marks(std::move(marks)), _rng(seed) {
    layer = LAYER;
    visible = false;
    material = eng::Material::shader(SHADER);
}

void ZizoAlarm::build(World& w) {
    auto* a = w.scene().add<ZizoAlarm>(SirenMarks::load(eng::Paths::resource(SirenMarks::DATA_PATH)),
                                       uint32_t(std::random_device{}()));
    w.get<AlarmSlot>().alarm = a;
}

// An alarm already queued for deletion counts as none, so callers do not start a blast on a dying
// node.
ZizoAlarm* ZizoAlarm::of(const eng::Node* n) {
    World* w = World::of(n);
    AlarmSlot* s = w ? w->find<AlarmSlot>() : nullptr;
    ZizoAlarm* a = s ? s->alarm.get() : nullptr;
    return a && !a->is_queued_for_deletion() ? a : nullptr;
}

eng::AudioPlayer* ZizoAlarm::radiation() const { return _radiation.get(); }

void ZizoAlarm::_ready() {
    auto* r = add<eng::AudioPlayer>("Radiation");
    r->set_loop(true);
    if (!r->load(RADIATION_SND)) eng::Log::warn(std::string("нет звука ") + RADIATION_SND);
    _radiation = r;
    if (World* w = World::of(this); w && w->switches().has("alarmshot")) _shot_path = w->switches().value("alarmshot");
    set_process(true);
}

// A set `siren_source` replaces the world's launcher entirely, even when it returns no siren.
void ZizoAlarm::_process(double delta) { advance(float(delta), siren_source ? siren_source() : world_siren()); }

std::optional<ZizoAlarm::Siren> ZizoAlarm::world_siren() const {
    World* w = World::of(this);
    MissileLauncher* l = w ? MissileLauncher::sounding(*w) : nullptr;
    if (!l) return std::nullopt;
    return Siren{l->alarm_progress(), l->siren_time(), l->missile() != nullptr};
}

eng::Vec2 ZizoAlarm::unit2() {
    const float a = uniform() * eng::TAU;
    return eng::Vec2(std::cos(a), std::sin(a));
}

void ZizoAlarm::blast(float dist) {
    _blast = 0.0f;
    // The rise starts from the grey already on screen, so a blast during the siren does not jump.
    _blast_from = _grey;
    // Shake weakens with distance: full up to 1600 m, 0.7 at 4000 m, and never under 0.3 from 7200
    // m on. A non-finite distance counts as 0.
    const float k = std::clamp(1.2f - (std::isfinite(dist) ? dist : 0.0f) / 8000.0f, 0.3f, 1.0f);
    _shake += unit2() * (0.02f * k);
    if (eng::AudioPlayer* r = _radiation.get(); r && r->stream()) {
        r->set_volume_db(6.0f);
        r->play();
    }
}

void ZizoAlarm::advance(float delta, const std::optional<Siren>& siren) {
    // A negative or NaN step becomes 0, since a NaN would stay in the clock and the shake for
    // good.
    if (!(delta >= 0.0f) || !std::isfinite(delta)) delta = 0.0f;
    _clock += delta;
    const float before = _blast;
    float grey = 0.0f, noise = 0.0f;
    if (_blast >= 0.0f) {
        _blast += delta;
        const float b = _blast;
        // Three stages: a rise that is fast at first (from 0, grey is already 0.82 halfway), a
        // hold at 1, and a smooth fade.
        if (b < BLAST_RISE)
            grey = eng::lerpf(_blast_from, 1.0f, 1.0f - std::pow(1.0f - b / BLAST_RISE, 2.5f));
        else if (b < BLAST_RISE + BLAST_HOLD)
            grey = 1.0f;
        else
            grey = 1.0f - smoothstep01((b - BLAST_RISE - BLAST_HOLD) / BLAST_FADE);
        noise = grey * (0.9f + 0.1f * uniform());
        eng::AudioPlayer* r = _radiation.get();
        if (b > BLAST_END) {
            _blast = -1.0f;
            if (r && r->is_playing()) r->stop();
        } else {
            // The sound follows the grey: +6 dB at 1, -14 dB at 0.1. The floor of 0.001 keeps the
            // logarithm finite.
            if (r) r->set_volume_db(20.0f * std::log10(std::max(grey, 0.001f)) + 6.0f);
            _shake += eng::Vec2(uniform() * 2.0f - 1.0f, uniform() * 2.0f - 1.0f) * (0.004f * grey);
        }
    } else if (siren) {
        const float k = std::clamp(siren->progress, 0.0f, 1.0f);
        // Strength grows slowly at first: 0.05 at the start, about 0.36 at half progress, 1 at the
        // end.
        const float power = 0.05f + 0.95f * std::pow(k, 1.6f);
        const float t = siren->time;
        grey = power * _marks.pulse(t, _crack);
        noise = 0.8f * grey;
        const float fly = siren->flying ? 1.0f : 0.4f;
        // Jolts come from marks passed since the previous siren tick. The first tick has no
        // previous time and only records one, so joining midway does not release all earlier marks
        // at once.
        if (_last_siren >= 0.0f)
            for (float p : _marks.passed(_last_siren, t)) _shake += unit2() * (0.012f * p * power * fly);
        _last_siren = t;
    } else {
        _last_siren = -1.0f;
    }
    const float len = glm::length(_shake);
    // The sum of jolts is capped before it decays. The exponential makes the decay independent of
    // frame rate; at 60 frames a second about 0.61 remains after each.
    if (len > SHAKE_MAX) _shake *= SHAKE_MAX / len;
    _shake *= std::exp(-30.0f * delta);
    _grey = grey;
    _noise = noise;
    // While `_warm` counts down, the overlay is shown even with nothing to draw.
    const bool show = _grey > SHOW_LEVEL || _noise > SHOW_LEVEL || glm::length(_shake) > SHOW_SHAKE || _warm > 0;
    if (_warm > 0) --_warm;
    if (!_shot_path.empty()) shot_check(before);
    visible = show;
    if (show && material) {
        material->set_param("gray", _grey);
        material->set_param("noise", _noise);
        material->set_param("shake", _shake);
        material->set_param("seed", float(std::uniform_int_distribution<int>(0, 999999)(_rng)));
    }
}

// During a blast a picture is due when this tick crosses a listed time: going from 0.1 to 0.25 s
// crosses 0.2. Crossing several at once gives one picture. During the siren, pictures need a
// strong enough crack and keep at least `SHOT_GAP` seconds apart.
void ZizoAlarm::shot_check(float before) {
    bool due = false;
    if (_blast >= 0.0f) {
        for (float s : BLAST_SHOTS)
            if (before < s && _blast >= s) due = true;
    } else {
        due = _grey > 0.0f && _crack > SHOT_CRACK && _clock - _shot_at >= SHOT_GAP;
    }
    if (!due) return;
    _shot_at = _clock;
    ++_shots;
    eng::Log::info(eng::strfmt("ТРЕВОГА кадр %d: серость %.2f, помехи %.2f, тряска %.4f, разрыв %.1f с",
                               {_shots, double(_grey), double(_noise), double(glm::length(_shake)), double(_blast)}));
    const std::string path = eng::strfmt("%s_%d.png", {_shot_path, _shots});
    // The path is captured by copy, so the callback does not depend on this function's locals
    // still existing.
    if (auto* rd = eng::Renderer::of(this))
        rd->request_screenshot(path, [path](bool ok) {
            if (!ok) eng::Log::warn("снимок тревоги не записан: " + path);
        });
}

}  // namespace game
