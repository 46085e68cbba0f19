#pragma once
// The airfields' destructible buildings, in registration order: a building's index in `list`
// is its identity on the network, so every peer registers the same buildings in the same order.
// One per world (kept in the world context), so a rebuilt world numbers them afresh.
//
// Each building has hit points from the volume of its box, takes damage from bullets, shells
// and blasts, gets up to HOLES wall holes (drawn by the worn shader's hole spheres, and cut
// out of its collision boxes so people walk and shoot through), has glass split into panes
// that shatter one by one, and collapses at 0 hit points into a squashed, burnt, smoking ruin
// with rubble. Every change is given to `send` as a plain event for the other peers; a
// received event goes through `receive`, which checks it against the records first.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "engine/core/signal.h"
#include <utility>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "engine/physics/collision_object.h"
#include "engine/render/resources.h"
#include "game/core/damageable.h"

namespace eng {
class MeshInstance;
}

namespace game {

class Airfield;
class World;

// One change of a building as the peers exchange it ("struct").
struct StructEvent {
    enum class Op { Damage, Hole, Window };
    int i = -1;  // the building's index in `list`
    Op op = Op::Damage;
    float a = 0.0f;               // damage: the amount, to 0.1
    eng::Vec3 p{0.0f};            // damage and hole: where, to 0.01
    float r = 1.3f;               // hole: the radius
    eng::Vec3 d{0.0f, 0.0f, 1.0f};  // hole: the shot's direction; window: the break direction
    int j = -1;                   // window: its index in the building's windows

    eng::Variant to_variant() const;
    // The record's shape only (kinds, types, finite numbers); nothing for any other op or a
    // malformed field. Whether it fits a building is `Structures::check`'s to say.
    static std::optional<StructEvent> decode(const eng::Variant& v);
};

class Structures : public Damageable {
public:
    static constexpr int HOLES = 12;
    static constexpr float HOLE_MAX = 6.0f;      // no merged hole grows past this radius
    static constexpr float CUT_THIN = 0.7f;      // only boxes this thin (walls, floors, roofs) are cut
    static constexpr float HP_PER_M3 = 0.45f;
    static constexpr float HP_MIN = 500.0f, HP_MAX = 4000.0f;
    static constexpr double RING_MS = 300.0;     // one glass sound per building this often
    static constexpr float COLLAPSE_TIME = 1.4f;
    static constexpr double FIRE_TIME = 60.0, SMOKE_AFTER = 90.0;
    // A received position must lie this close to the building's box.
    static constexpr float EVENT_REACH = 10.0f;

    // One window: a piece of the model's own glass (its triangles), or a pane cut from a long
    // strip (its box in the mesh's frame, drawn as a quad).
    struct Window {
        std::vector<uint32_t> tris;  // vertex indices, three per triangle; empty for a pane
        eng::Vec3 pane_lo{0.0f}, pane_hi{0.0f};
        bool thin_x = false;
        eng::Vec3 lo{0.0f}, hi{0.0f};  // world box
        bool broken = false;
        int group = -1;
        eng::Vec3 center() const { return (lo + hi) * 0.5f; }
    };
    // The glass of one surface of one mesh, drawn by its "GlassLive" child.
    struct Glass {
        eng::NodeRef<eng::MeshInstance> node;
        int surface = 0;
        eng::MeshArrays arrays;
        eng::MaterialPtr mat;
        std::vector<int> windows;  // into the record's windows
        eng::NodeRef<eng::MeshInstance> live;
    };

    struct Record {
        eng::NodeRef<eng::Node3D> model;
        std::vector<int> shapes;  // live box shape indices on `statics`
        eng::NodeRef<eng::StaticBody> statics;
        eng::Vec3 lo{0.0f}, hi{0.0f};  // world box round all boxes at registration
        float hp = 0.0f, max_hp = 0.0f;
        bool dead = false;
        std::vector<eng::Vec4> holes;  // world centre and radius
        std::vector<Window> windows;
        std::vector<Glass> glass;
        eng::MaterialPtr mat;  // the wall's, for debris; may be none
        double ring_ms = -1e18;  // the last glass sound
        bool waiting = false;    // in the deferred glass rebuild
        // The building still stands in a world (its model and body exist).
        bool live() const { return model.valid() && statics.valid(); }
        eng::Vec3 center() const { return (lo + hi) * 0.5f; }
    };
    std::vector<Record> list;

    // Events go to the other peers through the world's network link (nothing while a received
    // event is being applied). Test seam: a test without a world takes them here instead.
    std::function<void(const StructEvent&)> send;
    // "noglass": windows never break.
    bool noglass = false;
    // Test seams: milliseconds for the glass-sound throttle (default: the monotonic clock).
    std::function<double()> now_ms;
    // A shattering pane's shards and sound (default: the glass burst of `Debris`).
    std::function<void(const eng::Vec3& at, float size, const eng::Vec3& dir, bool sound)> glass_fx;

    // The registry of the world a node is in; null outside a world.
    static Structures* of(const eng::Node* node);
    // The world's stage: the switch "noglass", and the buildings join the world's damage
    // registry.
    static void build(World& w);

    // The buildings as something weapons hurt: a part is a building's index.
    Kind damage_kind() const override { return Kind::Building; }
    std::optional<int> claims(const eng::Node* body, int shape) const override;
    void take_hit(const Hit& hit) override { damage(hit.part, hit.amount, hit.at); }
    void take_blast(const eng::Vec3& pos, float radius, float amount) override { blast(pos, radius, amount); }
    void take_hole(int part, const eng::Vec3& at, const eng::Vec3& dir, float radius) override {
        hole(part, at, radius, dir);
    }
    void ray_passed(const eng::Vec3& from, const eng::Vec3& to) override { windows_ray(from, to); }
    bool spares_mark(const eng::Vec3& at) const override { return in_hole(at); }

    // Registers one building whose model stands in the world and whose boxes are `shapes`
    // of `statics`; nothing without shapes. Returns its index, or -1.
    int add(eng::Node3D* model, std::vector<int> shapes, eng::StaticBody* statics);
    // Registers the buildings an airfield built, in its order (the index is a building's
    // identity on the network, so both airfields join in their build order).
    void add_airfield(const Airfield& a);
    // The building whose live box a hit met, or -1 (rubble, props, strips, retired boxes).
    int from_hit(const eng::Node* collider, int shape) const;

    void damage(int i, float amount, const eng::Vec3& at);
    void blast(const eng::Vec3& pos, float radius, float amount);
    void hole(int i, const eng::Vec3& at, float r, const eng::Vec3& from_dir);
    void windows_ray(const eng::Vec3& a, const eng::Vec3& b);
    bool in_hole(const eng::Vec3& p) const;
    // Breaks one window (record i, window j) along dir; the caller rebuilds the glass.
    // False when it was broken already or glass never breaks.
    bool break_window(int i, int j, const eng::Vec3& dir, bool sound = true);
    // Rebuilds the record's glass at the end of the frame, once however often it is asked.
    void refresh_later(int i);
    void rebuild_glass(int i);
    // The world has changed: a building collapsed, holed or damaged.
    bool changed() const;
    // A building's boxes changed (a hole cut, a collapse into rubble): its index.
    eng::Signal<int> reshaped;
    int dead_count() const;

    // A received event: checked against the records (index, window, position near the
    // building, amounts and radius in range) and applied with sending off. False when
    // refused or unknown.
    bool receive(const eng::Variant& v);
    std::optional<StructEvent> check(StructEvent e) const;
    // found: the world of one who enters later, where what fell lies as a ruin already.
    bool apply(const StructEvent& e, bool found = false);
    bool applying() const { return _applying; }

    // Pieces of the algorithms, open for tests.
    static float hp_for(const eng::Vec3& size);
    // The 13th hole and later: merged into the nearest.
    static void merge_hole(std::vector<eng::Vec4>& holes, const eng::Vec3& at, float r);
    // The boxes that frame a square opening of half size h at lc (the box's frame) in a box
    // of `size`: centre and size of each, none when the box is not cut.
    struct Piece {
        eng::Vec3 center, size;
    };
    static std::optional<std::vector<Piece>> cut_box(const eng::Vec3& size, const eng::Vec3& lc, float r);
    // Connected pieces of glass of one surface: triangle groups, each its vertex indices.
    static std::vector<std::vector<uint32_t>> glass_pieces(const eng::MeshArrays& a);
    // Entry distance of the segment a..b into the box, none when it misses.
    static std::optional<float> segment_entry(const eng::Vec3& a, const eng::Vec3& b, const eng::Vec3& lo,
                                              const eng::Vec3& hi);

private:
    void send_event(const StructEvent& e) const;
    void collapse(int i, const eng::Vec3& at);
    void cut_boxes(Record& r, const eng::Vec3& at, float rad);
    // Breaks the windows of record i within r of pos that no wall hides; rebuilds once.
    void windows_near(int i, const eng::Vec3& pos, float r);
    void split_glass(Record& rec);
    void draw_holes(Record& r);
    void flush();
    float rnd(float a, float b);
    double clock_ms() const;

    std::map<std::pair<uint64_t, int>, int> _by_shape;  // (body id, shape) -> record
    std::vector<int> _dirty;
    uint64_t _flush_anchor = 0;  // the node the pending rebuild call belongs to
    bool _applying = false;
    bool _found = false;
    uint64_t _seed = 0x5eed5eedULL;
};

}  // namespace game
