#pragma once
// Tyre trails, dust and soft-ground grip of a wheeled car: the child "TireMarks" of every
// jeep and truck, run each physics tick. Trails are strips of quads laid from point to point
// on the ground, darker the more the wheel skids or spins; they come from one pool of strips
// shared by every vehicle of the world (oldest freed first) and fade out after minutes.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace eng {
class MeshInstance;
class Particles;
class VehicleWheel;
}  // namespace eng

namespace native {
class CarBody;
}

namespace game {

// The world's strips of tyre and track trails, with their one material and texture.
class MarkPool {
public:
    static constexpr int CHUNK = 48;        // points per strip
    static constexpr int MAX_CHUNKS = 400;  // strips in the whole world
    static constexpr double HOLD = 300.0;   // s whole, then fading
    static constexpr double END = 600.0;    // s, gone
    static constexpr double FADE_EVERY = 5.0;

    struct Point {
        eng::Vec3 pos{0.0f};
        eng::Vec3 side{1, 0, 0};
        eng::Color color{0, 0, 0, 0};
        float v = 0.0f;
        float width = 0.26f;
    };
    struct Strip {
        std::vector<Point> points;
        double born = 0.0;
        float fade = 1.0f;
        eng::NodeRef<eng::MeshInstance> node;
        eng::MeshPtr mesh;
    };
    using StripRef = std::weak_ptr<Strip>;

    std::deque<std::shared_ptr<Strip>> chunks;  // oldest first

    // The shared look: the strip material over the procedural mark texture, made once.
    const eng::MaterialPtr& material();
    static eng::Image mark_image();
    // A new strip drawn under parent (none: not drawn), born now; frees the oldest past the cap.
    std::shared_ptr<Strip> start(eng::Node* parent, double now);
    // The strip's mesh from its points (two or more).
    static eng::MeshArrays arrays(const std::vector<Point>& points);
    void rebuild(Strip& s);
    // Every FADE_EVERY seconds: strips past HOLD fade, those at END are freed.
    void update(double now);
    static float fade_at(double age);
    void clear();
    ~MarkPool();

private:
    void free_strip(Strip& s);
    eng::MaterialPtr _material;
    std::optional<double> _last_fade;
};

class TireMarks : public eng::Node3D {
public:
    static constexpr float STEP = 0.32f;
    static constexpr float WIDTH = 0.26f;
    static constexpr float JUMP = 3.0f;  // farther than this between ticks starts a new trail

    struct Surface {
        const char* kind;
        float grip;
        eng::Color color;
        float base;
    };
    static const Surface* surface_kind(const std::string& kind);  // null for "" (no marks)

    TireMarks();
    ~TireMarks() override;

    // A new child "TireMarks" of the car, set up.
    static TireMarks* attach(native::CarBody* car);
    // Names itself and makes one dust emitter per wheel of its car (its parent).
    void setup(native::CarBody* car);
    // The ground kind under a wheel: "sand" for no contact body, "" for a rigid body (no
    // marks), "paved" and "dirt" by the body's group, else "soil" in the jungle and "sand".
    static std::string surface(const eng::VehicleWheel* wheel);
    static std::string surface_of(const eng::Node* body, const eng::Vec3& at);
    // Darkness of a mark on a kind of ground for a slip 0..1.
    static float alpha_for(const std::string& kind, float slip);

    // One tick (the physics process calls it; tests may too).
    void tick(double delta);
    // Extends wheel i's trail to b on ground of normal n.
    void extend(size_t i, const eng::Vec3& b, const eng::Vec3& n, const eng::Color& c, float alpha);

    MarkPool& pool();
    eng::Particles* dust(size_t i) const;
    size_t trail_points(size_t i) const;
    // The shown spin of wheel i's mesh (radians, accumulated).
    float shown_spin(size_t i) const { return i < _w.size() ? _w[i].shown : 0.0f; }

protected:
    void _physics_process(double delta) override;

private:
    struct WheelMark {
        std::optional<eng::Vec3> last;
        MarkPool::StripRef trail;
        eng::NodeRef<eng::Particles> dust;
        eng::NodeRef<eng::Node3D> mesh;
        eng::Mat3 rest{1.0f};
        bool spun = false;
        float roll = 0.0f, shown = 0.0f;
    };
    void end_trail(WheelMark& m) { m.trail.reset(); }
    void mark_at(size_t i, const std::string& kind, const eng::Vec3& at, const eng::Vec3& n, float slip, float throttle,
                 float dig, float speed);
    void spin_visual(size_t i, eng::VehicleWheel* w, float dig, float fwd, double dt);
    void puppet_tick(native::CarBody& car);

    eng::NodeRef<native::CarBody> _car;
    std::vector<WheelMark> _w;
    std::unique_ptr<MarkPool> _own_pool;  // outside a world (bare test trees)
};

}  // namespace game
