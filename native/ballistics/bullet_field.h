#pragma once
// Small-arms bullets in flight as plain data: one flat array stepped each physics tick under
// gravity and quadratic drag, every bullet's path of the tick tested in one batch of rays, and
// the tracers drawn as one instanced mesh. Callers only ever see the bullets that hit.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/physics/physics_world.h"
#include "engine/render/resources.h"

namespace eng {
class MultiMeshInstance;
}

namespace native {

// One hit, reported once. collider is the instance id of the body hit (look it up with
// Node::from_instance_id: it may be gone by the time the record is read).
struct BulletHit {
    eng::Vec3 position{0.0f};
    eng::Vec3 normal{0.0f, 1.0f, 0.0f};
    uint64_t collider = 0;
    int shape = -1;
    eng::Vec3 dir{0.0f, 0.0f, -1.0f};  // unit direction of flight at the hit
    eng::Vec3 from{0.0f};              // where the bullet was fired
    uint64_t shooter = 0;              // body id given to add, 0 for none
    float dmg = 0.0f;          // to a person
    float vehicle_dmg = 0.0f;  // to a vehicle
    bool remote = false;
    int tag = -1;
};

class BulletField : public eng::Node {
public:
    static constexpr float GRAVITY = 9.8f;
    // Layers of the static world, the local player, vehicles, and bots, remote players and items.
    static constexpr uint32_t MASK = 1 | 2 | 4 | 8;
    // A bullet that has hit nothing after this long, or fell this far below the ground, is gone.
    static constexpr float LIFE = 6.0f;
    static constexpr float FLOOR_Y = -50.0f;
    // Anything faster is no bullet: the record is refused.
    static constexpr float MAX_SPEED = 2000.0f;
    // Bullets in flight at most; more are refused (a flood of remote shots stays bounded).
    static constexpr int MAX_BULLETS = 20000;
    // Of them, copies of other peers' shots: a peer flooding shots cannot crowd out our own.
    static constexpr int MAX_REMOTE = 4000;
    // A tracer streak is stretched over the path of the last tick, never longer than this.
    static constexpr float TRACER_MAX_LEN = 14.0f;
    // Seen from afar a streak a few centimetres across falls between the pixels and is never
    // drawn: it is widened to at least this much per metre from a camera of TRACER_FOV
    // (about 2 pixels), less in a narrower view.
    static constexpr float TRACER_PX = 0.0035f;
    static constexpr float TRACER_FOV = 70.0f;

    explicit BulletField(std::string name = "Field");
    ~BulletField() override;

    // The streak drawn along each tracer bullet (1 m along its +Z; its width across is kept
    // for the widening with distance).
    void set_tracer_mesh(eng::MeshPtr mesh);
    // One bullet. shooter: the body the bullet never hits (0 for none). A non-finite or absurd
    // origin, velocity, drag or damage drops the bullet with a warning; returns whether it flies.
    // dmg is what the bullet does to a person, vehicle_dmg what it does to a vehicle: both ride
    // along to its hit.
    bool add(const eng::Vec3& from, const eng::Vec3& vel, float drag, float dmg, uint64_t shooter, bool tracer,
             bool remote, int tag, float vehicle_dmg = 0.0f);
    // The hits since the last call, in the order they happened. The span stays valid until
    // the next call.
    std::span<const BulletHit> take_hits();

    // One tick of flight: moves every bullet, tests its path, queues its hit. The field does
    // this itself in its physics update; tests may call it directly.
    void step(float dt);

    int count() const { return int(_bullets.size()); }
    int remote_count() const { return _remote; }
    size_t pending_hits() const { return _hits.size(); }
    // Tracer bullets drawn at the last step.
    int tracers_drawn() const { return _drawn; }
    eng::MultiMeshInstance* tracer_node() const { return _tracers; }

    // Closed form of one bullet's flight along its line (no gravity), for callers that aim:
    // the distance flown after t seconds, and the time to fly a distance (infinite if never).
    static float distance_after(float speed, float drag, float t);
    static float time_to(float speed, float drag, float distance);

protected:
    void _ready() override;
    void _physics_process(double dt) override;

private:
    struct Bullet {
        eng::Vec3 pos;
        eng::Vec3 vel;
        eng::Vec3 from;
        eng::Vec3 last;  // where the previous tick left it (the tracer's tail)
        uint64_t shooter;
        float drag;
        float dmg;
        float vehicle_dmg;
        float age;
        int tag;
        bool tracer;
        bool remote;
    };
    void draw_tracers();

    std::vector<Bullet> _bullets;
    std::vector<eng::RaySegment> _rays;
    std::vector<eng::RayHit> _ray_hits;
    std::vector<BulletHit> _hits;   // queued since the last take_hits
    std::vector<BulletHit> _taken;  // handed out by the last take_hits
    eng::MeshPtr _tracer_mesh;
    float _tracer_across = 0.0f;
    eng::MultiMeshPtr _multimesh;
    eng::MultiMeshInstance* _tracers = nullptr;  // our child
    int _drawn = 0;
    int _remote = 0;   // remote bullets in flight
    int _refused = 0;  // warnings are throttled
};

}  // namespace native
