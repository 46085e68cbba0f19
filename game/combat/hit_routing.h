#pragma once
// Where a bullet or blast goes once it has met something. What can take damage implements
// `Damageable` and is found through the world's `Damageables`; the effects and marks are drawn
// here directly; what goes to the other peers goes through the world's `NetLink`. What is left
// of hooks is the gear's report, filled by the gear when it is built (an empty hook is
// skipped), and the effects' test seam.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/variant.h"
#include "game/core/damageables.h"

namespace eng {
class Node;
class Node3D;
}  // namespace eng

namespace game {

// Test seam: a test that checks which effects and marks a hit leaves puts a fake here in
// place of drawing them (HitRouting::effects_seam). Each one left alone does nothing.
class HitEffects {
public:
    virtual ~HitEffects() = default;
    // Sparks on metal, dust elsewhere.
    virtual void impact(const eng::Vec3& at, const eng::Vec3& normal, bool metal) { (void)at, (void)normal, (void)metal; }
    virtual void blood(const eng::Vec3& at, const eng::Vec3& normal) { (void)at, (void)normal; }
    virtual void tracer(const eng::Vec3& from, const eng::Vec3& to) { (void)from, (void)to; }
    virtual void explosion(const eng::Vec3& at, float size) { (void)at, (void)size; }
    virtual void world_hole(const eng::Vec3& at, const eng::Vec3& normal) { (void)at, (void)normal; }
    virtual void body_hole(eng::Node* body, const eng::Vec3& at, const eng::Vec3& normal) {
        (void)body, (void)at, (void)normal;
    }
    // A blood mark on the person's model.
    virtual void blood_mark(eng::Node* person, const eng::Vec3& at, const eng::Vec3& dir) {
        (void)person, (void)at, (void)dir;
    }
    virtual void scorch(const eng::Vec3& at, const eng::Vec3& normal, float radius) { (void)at, (void)normal, (void)radius; }
};

class HitRouting {
public:
    // What a body is to a bullet: a body with the meta "person" is a person ("figure": the
    // static soldier figure, which only bleeds), else character bodies are people, nothing
    // else is.
    enum class Person { None, Person, Figure };
    static Person person_kind(const eng::Node* body);

    struct Gear {
        // The gun report of a catalogue id ("" for the default report) at a point.
        std::function<void(const eng::Vec3& at, const std::string& id)> shot_sound;
    } gear;

    HitEffects* effects_seam = nullptr;

    // The effects and marks of a hit in the world of `world` (any node of it).
    void impact(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal, bool metal) const;
    void blood(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal) const;
    void tracer(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to) const;
    void explosion(eng::Node* world, const eng::Vec3& at, float size) const;
    void world_hole(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal) const;
    void body_hole(eng::Node* body, const eng::Vec3& at, const eng::Vec3& normal) const;
    void blood_mark(eng::Node* person, const eng::Vec3& at, const eng::Vec3& dir) const;
    void scorch(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal, float radius) const;

    // What the world can hurt (none outside a world, e.g. a bare test tree).
    static Damageables* damageables(eng::Node* world);
    // Any implementer spares a mark at the point (inside a wall hole).
    static bool spares_mark(const Damageables* d, const eng::Vec3& at);
    // What a struck body is to the world's implementers (none without a registry).
    static Damageables::Target target_of(const Damageables* d, const eng::Node* body, int shape) {
        return d ? d->of(body, shape) : Damageables::Target{};
    }
    // The first trunk on the segment takes `amount` along dir (0: only found); where it was struck.
    static std::optional<eng::Vec3> strike_trunk(Damageables* d, const eng::Vec3& from, const eng::Vec3& to, float amount,
                                                 const eng::Vec3& dir);
    // Every implementer hears of a shot's segment (windows on it break).
    static void ray_passed(Damageables* d, const eng::Vec3& from, const eng::Vec3& to);
};

}  // namespace game
