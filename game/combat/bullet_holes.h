#pragma once
// Lasting marks of combat on surfaces: bullet holes on the static world and on vehicle bodies,
// scorches on walls (up-facing scorches burn the ground map instead). Every pool is one
// instanced mesh written as a ring, so a mark costs a slot, never a node; marks stay whole for
// 150 s and fade out by 180 s.
#include <functional>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"
#include "engine/render/image.h"

namespace eng {
struct Aabb;
class Mesh;
class MultiMeshInstance;
class Node3D;
}  // namespace eng

namespace game {

class World;

class BulletHoles {
public:
    static constexpr int WORLD_MAX = 900;
    static constexpr int BODY_MAX = 160;
    static constexpr int SCORCH_MAX = 240;
    static constexpr float SIZE = 0.16f;
    static constexpr double BULLET_HOLD = 150.0, BULLET_END = 180.0;
    static constexpr double SCORCH_HOLD = 150.0, SCORCH_END = 180.0;
    static constexpr double FADE_EVERY = 5.0;

    // One pool under fade: its node, ring position and birth time per slot.
    struct Pool {
        eng::NodeRef<eng::MultiMeshInstance> node;
        int next = 0;
        std::vector<double> born;
        std::vector<bool> hidden;  // collapsed by clear_in
        double hold = 0.0, end = 0.0;
    };
    // The world's marks; lives in the world context.
    // A scorch as a late joiner is told of it: where, facing, how big, and when (State::time).
    struct ScorchRecord {
        eng::Vec3 p{0.0f}, n{0.0f, 1.0f, 0.0f};
        float r = 0.0f;
        double t = 0.0;
    };
    static constexpr size_t SCORCH_KEEP = 64;

    struct State {
        std::shared_ptr<Pool> world_pool, scorch_pool;
        std::deque<ScorchRecord> recent;  // the newest SCORCH_KEEP scorches, oldest first
        std::vector<std::weak_ptr<Pool>> tracked;
        std::vector<std::shared_ptr<Pool>> body_pools;  // kept while their vehicle lives
        std::shared_ptr<eng::Mesh> hole_mesh, scorch_mesh;
        std::function<double()> now;                    // seconds; test seam: a fake clock
        std::mt19937 rng{0x5eed};
        double fade_clock = 0.0;
        double time() const;
    };

    static void add_world(eng::Node* world, const eng::Vec3& p, const eng::Vec3& n);
    static void add_body(eng::Node3D* body, const eng::Vec3& p, const eng::Vec3& n);
    // A scorch of radius r: on up-facing ground the burn map, else a mark on the wall. age:
    // seconds since it was made (a late joiner's world), so it fades when it would have.
    static void add_scorch(eng::Node* world, const eng::Vec3& p, const eng::Vec3& n, float r, double age = 0.0);
    // The scorches still showing, each with its age in seconds, oldest first.
    static std::vector<std::pair<ScorchRecord, double>> recent_scorches(eng::Node* world);
    // Hides the world holes and scorches inside a collapsed building's box (world axes).
    static void clear_in(eng::Node* world, const eng::Aabb& box);
    // The scorch picture without mipmaps: the burn map's brush source.
    static const eng::Image& scorch_image();
    // 1 - smoothstep(hold, end, age).
    static float fade_alpha(double age, double hold, double end);
    // The shared quads, made once per world (the start-up makes them ahead of play).
    static std::shared_ptr<eng::Mesh> make_mesh(World& w);
    static std::shared_ptr<eng::Mesh> make_scorch(World& w);

    // Fades every tracked pool of the world once (the 5-s timer calls it).
    static void fade_all(World& w);
    // The pools, for tests and the status line.
    static Pool* world_pool(World& w);
    static Pool* scorch_pool(World& w);
    static Pool* body_pool(eng::Node3D* body);

    static eng::Image hole_image();
    static eng::Image make_scorch_image();

private:
    static std::shared_ptr<Pool> make_pool(World& w, eng::Node* parent, const char* name, int capacity,
                                           std::shared_ptr<eng::Mesh> mesh, double hold, double end);
    static void put(World& w, Pool& pool, const eng::Transform& t, const eng::Color& c);
    static eng::Transform orient(State& s, const eng::Vec3& p, const eng::Vec3& n);
};

}  // namespace game
