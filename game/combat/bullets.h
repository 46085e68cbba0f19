#pragma once
// The small-arms bullets with a time of flight (hand weapons of the player and the bots): the
// node in front of the native bullet field. It adds the bullets, and late in every physics
// tick takes the field's hits and routes each by what was hit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"
#include "native/ballistics/bullet_field.h"

namespace game {

class HitRouting;
class World;

// What one bullet does, fixed when it is fired and carried to its hit.
struct BulletDamage {
    float person = 0.0f;
    float vehicle = 0.0f;
    // Of a bullet of this gear with this damage to a person: the gear's "vehicle_dmg", for no
    // gear 0.15 of the person's.
    static BulletDamage of_gear(const std::string& gear_id, float person);
};

// A received "gun", checked: origin inside the map, velocity finite and at most the field's
// top speed, the gear id one of the catalogue's (else none: the default report). It carries no
// damage: another peer's bullet does none here.
struct GunRecord {
    eng::Vec3 origin{0.0f};
    eng::Vec3 vel{0.0f};
    bool tracer = false;
    std::string gear;  // a catalogue id or ""
    int tag = -1;      // its place in the catalogue
    static std::optional<GunRecord> decode(const eng::Variant& fx);
};

class Bullets : public eng::Node {
public:
    static constexpr float DRAG = 0.00045f;
    static constexpr int PRIORITY = 10;

    Bullets();
    ~Bullets() override;

    // The world's bullets (world: any node of it), none before they are made or after they left.
    static Bullets* of(eng::Node* world);
    // The world-build stage: the node, the trees' damage role, the catalogue hooks, and the
    // test scene of the "bullets" switch.
    static void build(World& world);

    // One bullet from `from` at vel m/s; shooter: the body it never hits (or none). Nothing
    // without bullets in the world.
    static void shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, const BulletDamage& dmg,
                      eng::Node* shooter, bool tracer, const std::string& gear_id);
    // The same with the damages of BulletDamage::of_gear.
    static void shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, float dmg, eng::Node* shooter,
                      bool tracer, const std::string& gear_id);
    // Another peer's bullet: flies and draws, does no damage.
    static void remote_shot(eng::Node* world, const GunRecord& shot);

    // Routes one hit of the field (the node does this for every hit each tick).
    void route(const native::BulletHit& hit);

    native::BulletField* field() const { return _field; }
    // The streak every tracer bullet draws.
    static eng::MeshPtr tracer_mesh();

protected:
    void _enter_tree() override;
    void _ready() override;
    void _physics_process(double dt) override;

private:
    HitRouting* routing() const;
    native::BulletField* _field = nullptr;  // our child "Field"
    bool _mesh_set = false;
};

}  // namespace game
