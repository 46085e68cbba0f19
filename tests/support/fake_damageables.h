#pragma once
// Fakes of what a weapon can hurt and of the effects a hit leaves, for the routing tests: each
// one does what its test gives it (unset: nothing) and stands in for the world's own of its kind.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/hit_routing.h"
#include "engine/core/strfmt.h"
#include "game/core/damageables.h"

namespace fakes {

using eng::Vec3;

struct Damageable : game::Damageable {
    explicit Damageable(Kind k) : kind(k) {}
    Kind kind;
    std::function<std::optional<int>(const eng::Node* body, int shape)> claim;
    std::function<void(const Hit&)> hit;
    std::function<void(const Vec3& pos, float radius, float amount)> blast;
    std::function<void(int part, const Vec3& at, const Vec3& dir, float radius)> hole;
    std::function<std::optional<Vec3>(const Vec3& from, const Vec3& to, float amount)> on_ray;
    std::function<void(const Vec3& from, const Vec3& to)> passed;
    std::function<bool(const Vec3& at)> spares;

    Kind damage_kind() const override { return kind; }
    std::optional<int> claims(const eng::Node* body, int shape) const override {
        return claim ? claim(body, shape) : std::nullopt;
    }
    void take_hit(const Hit& h) override {
        if (hit) hit(h);
    }
    void take_blast(const Vec3& pos, float radius, float amount) override {
        if (blast) blast(pos, radius, amount);
    }
    void take_hole(int part, const Vec3& at, const Vec3& dir, float radius) override {
        if (hole) hole(part, at, dir, radius);
    }
    std::optional<Vec3> strike_on_ray(const Vec3& from, const Vec3& to, float amount, const Vec3&) override {
        return on_ray ? on_ray(from, to, amount) : std::nullopt;
    }
    void ray_passed(const Vec3& from, const Vec3& to) override {
        if (passed) passed(from, to);
    }
    bool spares_mark(const Vec3& at) const override { return spares && spares(at); }
};

// Takes the world's own implementers of the fakes' kinds out and puts the fakes in.
inline void stand_in(game::Damageables& d, const std::vector<Damageable*>& fakes) {
    std::vector<game::Damageable*> own = d.all();
    for (game::Damageable* o : own)
        for (Damageable* f : fakes)
            if (o->damage_kind() == f->kind) d.remove(o);
    for (Damageable* f : fakes) d.add(f);
}

// The effects and marks of a hit, each told to `log` (unset: nothing).
struct Effects : game::HitEffects {
    std::function<void(std::string)> log;
    std::function<std::string(eng::Node*)> name;
    std::function<void(const Vec3& normal)> scorched;  // every scorch's normal
    void say(std::string s) {
        if (log) log(std::move(s));
    }
    void impact(const Vec3&, const Vec3&, bool metal) override { say(metal ? "fx.sparks" : "fx.dust"); }
    void blood(const Vec3&, const Vec3&) override { say("fx.blood"); }
    void tracer(const Vec3& a, const Vec3& b) override { say("fx.tracer " + f1(glm::length(b - a))); }
    void explosion(const Vec3&, float size) override { say("fx.explosion " + f1(size)); }
    void world_hole(const Vec3&, const Vec3&) override { say("marks.world_hole"); }
    void body_hole(eng::Node* b, const Vec3&, const Vec3&) override { say("marks.body_hole " + name(b)); }
    void blood_mark(eng::Node* b, const Vec3&, const Vec3&) override { say("marks.blood " + name(b)); }
    void scorch(const Vec3&, const Vec3& n, float rad) override {
        if (scorched) scorched(n);
        say("marks.scorch " + eng::strfmt("%.3f", {double(rad)}));
    }
    static std::string f1(float v) { return eng::strfmt("%.1f", {double(v)}); }
};

}  // namespace fakes
