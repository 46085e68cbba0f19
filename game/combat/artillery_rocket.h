#pragma once
// One artillery rocket in flight: a ballistic point under gravity alone with a drawn body, a
// glow, a short burn with a smoke trail, one ray a tick and a blast where it lands. The world
// keeps the rockets in flight and the recent impacts (the map draws both). A rocket fired here
// is announced to the other peers as "art"; theirs fly here as harmless copies.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"

namespace eng {
class Particles;
}

namespace game {

class World;

// One impact as the map draws it: where (x, z), when (ms since start), whose, and whether it
// was the heavy missile's.
struct ImpactRecord {
    eng::Vec2 pos{0.0f};
    int64_t t = 0;
    int side = 0;
    bool big = false;
};

// A received "art", checked: a start on the map, a finite launch velocity of sane speed, the
// side in range.
struct ArtRecord {
    static constexpr float SPEED_MAX = 1000.0f;
    eng::Vec3 from{0.0f};
    eng::Vec3 vel{0.0f};
    int side = -1;
    int eid = 0;
    static std::optional<ArtRecord> decode(const eng::Variant& fx);
};

class ArtilleryRocket : public eng::Node3D {
public:
    static constexpr float RADIUS = 11.0f;
    static constexpr float DMG = 300.0f;
    static constexpr float BOOST = 1.6f;
    static constexpr float LIFE = 120.0f;
    static constexpr float G = 9.8f;
    static constexpr float FLOOR = -3.0f;
    static constexpr size_t IMPACTS_MAX = 64;
    static constexpr float NOSE_TO_FLAME = 2.7f;
    static constexpr const char* LAUNCH_SND = "assets/sounds/rocket_launch.wav";

    // The world's rockets and impacts, and the meshes every rocket shares.
    struct State {
        std::vector<eng::NodeRef<ArtilleryRocket>> flying;  // in launch order
        std::deque<ImpactRecord> impacts;                   // oldest first
        eng::MeshPtr body, glow;
        eng::MaterialPtr glow_mat;
    };
    static State* state(eng::Node* world);

    ArtilleryRocket() : eng::Node3D("ArtilleryRocket") {}

    // `world`: any node of the world. Online and not remote, the other peers are sent an
    // "art". None (with a warning) for a start off the map or a velocity that is not finite.
    static ArtilleryRocket* launch(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel,
                                   const std::vector<uint64_t>& exclude, int side, bool remote = false,
                                   int from_eid = 0);
    // A received "art" flown as a harmless copy; false when dropped.
    static bool apply(eng::Node* world, const ArtRecord& rec);
    // A holder at `at` with one rocket that never flies and the effects' first emitters, so
    // their materials are ready before play. The caller frees it.
    static eng::Node3D* warm(eng::Node* world, const eng::Vec3& at);

    // The rockets now in flight (freed ones dropped).
    static std::vector<ArtilleryRocket*> flying(eng::Node* world);
    // Appends an impact and drops the oldest until at most IMPACTS_MAX are left.
    static void add_impact(eng::Node* world, const ImpactRecord& rec);

    eng::Vec3 vel{0.0f};
    std::vector<uint64_t> exclude;
    int side = -1;
    bool remote = false;
    float clock = 0.0f;

    // One flight tick (the physics tick calls it); false once it has burst.
    bool step(double dt);

protected:
    void _ready() override;
    void _physics_process(double dt) override;
    void _exit_tree() override;

private:
    void build_parts(eng::Node* world, bool fly);
    void burst(const eng::Vec3& at, const eng::Vec3& dir, eng::Node* hit_body, int hit_shape, const eng::Vec3& normal,
               bool hit);

    eng::NodeRef<eng::Particles> _trail;
    eng::NodeRef<eng::Node3D> _light, _glow;
    bool _burning = true;
};

}  // namespace game
