#pragma once
// Every anti-aircraft round of a world in one pool node: ballistic shells in flat arrays, one
// ray each per tick, a proximity fuse that bursts them beside aircraft, and their tracers drawn
// as one instanced mesh that thickens with the distance from the camera.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace eng {
class MultiMeshInstance;
struct RayHit;
}  // namespace eng

namespace game {

class World;

class AARounds : public eng::Node3D {
public:
    static constexpr float SPEED = 850.0f;  // muzzle speed, m/s
    static constexpr float LIFE = 4.5f;
    static constexpr float BURN = 3.2f;    // the tracer glows this long
    static constexpr int MAX = 600;        // in flight at once; more are dropped
    static constexpr float LEN = 11.0f;    // tracer length near the camera
    static constexpr float PX = 0.0035f;   // tracer thickness per metre from the camera
    static constexpr float FLOOR = -2.0f;  // below this a round is gone
    static constexpr float GRAVITY = 9.8f;
    // The fuse: a round passing this close to the sphere that holds an aircraft bursts where
    // it passes closest.
    static constexpr float FUSE = 4.0f;
    static constexpr float BURST_RADIUS = 6.0f;

    AARounds();
    ~AARounds() override;

    // The live pool of the world of `world` (any node of it; a bare node outside a world is
    // its own world), made there when there is none.
    static AARounds* get_for(eng::Node* world);
    // The world-build stage: the pool, made ahead of the first shot.
    static void build(World& w);

    // One round from `from` at vel m/s; exclude: bodies its ray passes through. False when
    // MAX fly already (or the start is no number).
    bool fire(const eng::Vec3& from, const eng::Vec3& vel, float dmg, const std::vector<uint64_t>& exclude,
              bool remote = false);
    // Every round gone and every tracer dark.
    void clear();
    // One physics tick of every round, then the tracers.
    void step(double dt);
    int count() const { return int(_pos.size()); }
    int bursts() const { return _bursts; }

    // The round's state, for tests and the bench.
    eng::Vec3 position(int i) const { return _pos[size_t(i)]; }
    float age(int i) const { return _age[size_t(i)]; }
    // Tracers drawn after the last tick.
    int tracers_drawn() const;
    eng::MultiMesh* tracer_mesh() const { return _mm.get(); }
    // The shared muzzle-flash quad of the mounts of this world.
    eng::MeshPtr flash_quad();

    // The thickness and length of a tracer `dist` metres from the camera (negative: no camera)
    // that has flown `travelled` metres.
    static float thickness(float dist);
    static float tracer_length(float thick, float travelled);
    // Nearest point of the segment a..b to p.
    static eng::Vec3 closest_on_segment(const eng::Vec3& a, const eng::Vec3& b, const eng::Vec3& p);

protected:
    void _ready() override;
    void _physics_process(double dt) override;

private:
    struct Fuse {
        eng::Vec3 centre{0.0f};
        float reach = 0.0f;
        uint64_t id = 0;
    };
    void remove(size_t i);
    void route(size_t i, const eng::RayHit& hit);
    void draw();
    std::vector<Fuse> fuse_targets() const;

    std::vector<eng::Vec3> _pos, _start, _vel;
    std::vector<float> _age, _dmg;
    std::vector<uint8_t> _remote;
    std::vector<std::vector<uint64_t>> _exclude;
    std::shared_ptr<eng::MultiMesh> _mm;
    eng::NodeRef<eng::MultiMeshInstance> _draw;
    eng::MeshPtr _flash;
    std::vector<float> _buf;
    int _bursts = 0;
};

}  // namespace game
