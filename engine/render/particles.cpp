/*
 * Simulates a pool of particles on the CPU. The per-frame call goes to simulate, which ages and
 * moves the live particles, removes the expired, works out how many births the cycle owes by now,
 * spawns them and rebuilds the bounds. Settings are read afresh at each step, while speed, scale,
 * damping and spin are drawn once at birth. The colour and size functions derive the look from a
 * particle's age alone.
 */
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

namespace eng {

// Must equal the position of K_PARTICLES in the Kind enum of render_nodes.cpp, since RenderWorld
// picks its list by this number.
enum { K_PARTICLES_KIND = 6 };

Particles::Particles(std::string name) : VisualInstance(std::move(name)) {
    // Mixing in the instance id gives pools with equal settings different random sequences.
    _rng = 0x9E3779B97F4A7C15ull ^ (instance_id() * 0xBF58476D1CE4E5B9ull);
}

int Particles::kind() const { return K_PARTICLES_KIND; }

void Particles::_ready() { set_process(true); }

void Particles::_process(double delta) { simulate(float(delta)); }

// A xorshift generator; a zero state would stay zero. The top 24 bits fit a float exactly, so the
// result is at least 0 and below 1.
float Particles::rnd() {
    _rng ^= _rng << 13;
    _rng ^= _rng >> 7;
    _rng ^= _rng << 17;
    return float(_rng >> 40) / float(1u << 24);
}

void Particles::set_emitting(bool on) {
    // Switching a one-shot pool from off to on begins a new cycle; repeating the call while it
    // emits changes nothing.
    if (on && !emitting && settings.one_shot) {
        _cycle_time = 0.0f;
        _emitted_in_cycle = 0;
    }
    emitting = on;
}

void Particles::restart() {
    _alive.clear();
    _cycle_time = 0.0f;
    _emitted_in_cycle = 0;
    emitting = true;
}

void Particles::spawn(const Vec3& shift, float age) {
    const auto& s = settings;
    Transform g = global_transform();
    Particle p{};
    Vec3 local(0.0f);
    if (s.emission_box != Vec3(0.0f))
        local = Vec3((rnd() * 2 - 1) * s.emission_box.x, (rnd() * 2 - 1) * s.emission_box.y,
                     (rnd() * 2 - 1) * s.emission_box.z);
    p.pos = g.xform(local) + shift;
    // A direction within the spread cone around the emission axis.
    Vec3 axis = glm::length(s.direction) > 1e-6f ? glm::normalize(s.direction) : Vec3(0, 1, 0);
    float cos_max = std::cos(glm::radians(std::clamp(s.spread, 0.0f, 180.0f)));
    // Drawing the cosine evenly, not the angle, spreads directions evenly over the cone instead of
    // crowding them at the axis. At a spread of 180 degrees cz runs from 1 to -1, the whole
    // sphere.
    float cz = 1.0f - rnd() * (1.0f - cos_max);
    float sz = std::sqrt(std::max(0.0f, 1.0f - cz * cz));
    float ph = rnd() * TAU;
    // Close to vertical, the cross product with Y would be almost zero, so X serves as the side
    // direction.
    Vec3 t = std::abs(axis.y) < 0.99f ? glm::normalize(glm::cross(axis, Vec3(0, 1, 0))) : Vec3(1, 0, 0);
    Vec3 b = glm::cross(axis, t);
    Vec3 dir = axis * cz + t * (sz * std::cos(ph)) + b * (sz * std::sin(ph));
    dir = glm::normalize(g.basis * dir);
    float speed = s.speed_min + (s.speed_max - s.speed_min) * rnd();
    p.vel = dir * speed;
    p.life = std::max(s.lifetime, 0.001f);
    p.age = 0.0f;
    p.scale = s.scale_min + (s.scale_max - s.scale_min) * rnd();
    p.damping = s.damping_min + (s.damping_max - s.damping_min) * rnd();
    p.rot = rnd() * TAU;
    p.spin = glm::radians(s.spin_min + (s.spin_max - s.spin_min) * rnd());
    // The small offset keeps normalize from getting a zero vector when all three draws are 0.5.
    p.axis = glm::normalize(Vec3(rnd() - 0.5f, rnd() - 0.5f, rnd() - 0.5f) + Vec3(1e-3f));
    // Catches up the part of the step since the birth; damping is not applied here.
    if (age > 0.0f) {
        p.age = age;
        p.vel += s.gravity * age;
        p.pos += p.vel * age;
        p.rot += p.spin * age;
    }
    if (int(_alive.size()) >= std::max(s.amount, 1)) {
        // The pool is full: the oldest gives way.
        auto oldest = std::max_element(_alive.begin(), _alive.end(),
                                       [](const Particle& a, const Particle& c) { return a.age < c.age; });
        *oldest = p;
    } else {
        _alive.push_back(p);
    }
}

void Particles::simulate(float dt) {
    if (dt < 0.0f || !std::isfinite(dt)) dt = 0.0f;
    const auto& s = settings;
    // Age and move the live ones.
    for (auto& p : _alive) {
        p.age += dt;
        p.vel += s.gravity * dt;
        if (p.damping > 0.0f) {
            float sp = glm::length(p.vel);
            // Takes a fixed amount off the speed and stops at zero, so damping can't reverse the
            // motion. Speed 2 with damping 5 over 0.1 s becomes 1.5.
            if (sp > 1e-6f) p.vel *= std::max(sp - p.damping * dt, 0.0f) / sp;
        }
        p.pos += p.vel * dt;
        p.rot += p.spin * dt;
    }
    std::erase_if(_alive, [](const Particle& p) { return p.age >= p.life; });

    // Births: a cycle lasts one lifetime; explosiveness squeezes its births to the start.
    if (emitting) {
        int amount = std::max(s.amount, 1);
        float life = std::max(s.lifetime, 0.001f);
        float window = life * (1.0f - std::clamp(s.explosiveness, 0.0f, 1.0f));
        _cycle_time += dt;
        // Births due so far, the first at time zero. With 4 particles over a 1 s window, 0.3 s
        // gives floor(1.2) + 1 = 2, those born at 0 and 0.25.
        int due = window <= 1e-6f ? amount : int(std::floor(_cycle_time / window * float(amount))) + 1;
        due = std::min(due, amount);
        // A long step (a slow frame) births along the emitter's path with the ages they would
        // have had, instead of piling every birth fresh on one spot.
        const Vec3 origin = global_transform().origin;
        Vec3 moved = _has_last ? origin - _last_origin : Vec3(0.0f);
        if (glm::length(moved) > 50.0f) moved = Vec3(0.0f);  // a teleport draws no trail
        while (_emitted_in_cycle < due) {
            float born = window <= 1e-6f ? _cycle_time : float(_emitted_in_cycle) * window / float(amount);
            float age = dt > 0.0f ? std::clamp(_cycle_time - born, 0.0f, dt) : 0.0f;
            ++_emitted_in_cycle;
            if (age >= life) continue;  // it would have died within this step
            // A birth at the start of the step has age dt and goes back the whole way moved; one
            // halfway through goes back half of it.
            spawn(dt > 0.0f ? -moved * (age / dt) : Vec3(0.0f), age);
        }
        if (_cycle_time >= life) {
            if (s.one_shot) {
                emitting = false;
            } else {
                // Keeps the time past the end of the cycle, so the emission rate doesn't drift
                // with the frame rate.
                _cycle_time = std::fmod(_cycle_time, life);
                _emitted_in_cycle = 0;
            }
        }
    }

    _last_origin = global_transform().origin;
    _has_last = true;
    _aabb = Aabb();
    for (auto& p : _alive) {
        // Uses the full edge at its largest, not half, which leaves room for a quad's corners at
        // any rotation.
        float r = p.scale * std::max(s.size_start, s.size_end);
        _aabb.expand(p.pos - Vec3(r));
        _aabb.expand(p.pos + Vec3(r));
    }
}

Color Particles::color_at(const Particle& p) const {
    float t = std::clamp(p.age / p.life, 0.0f, 1.0f);
    const auto& ramp = settings.color_ramp;
    if (ramp.empty()) return glm::mix(settings.color_start, settings.color_end, t);
    if (t <= ramp.front().first) return ramp.front().second;
    for (size_t i = 1; i < ramp.size(); ++i)
        if (t <= ramp[i].first) {
            float span = ramp[i].first - ramp[i - 1].first;
            // Two stops at the same offset make a hard step; the later colour is taken instead of
            // dividing by zero.
            float k = span > 1e-6f ? (t - ramp[i - 1].first) / span : 1.0f;
            return glm::mix(ramp[i - 1].second, ramp[i].second, k);
        }
    return ramp.back().second;
}

float Particles::size_at(const Particle& p) const {
    float t = std::clamp(p.age / p.life, 0.0f, 1.0f);
    return p.scale * lerpf(settings.size_start, settings.size_end, t);
}

Aabb Particles::world_aabb() const { return _aabb; }

}  // namespace eng
