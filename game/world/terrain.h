#pragma once
// The flat ground of the whole map with its collision, the ring of far hills, and the dirt
// strips drawn by the ground shader.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"

namespace game {

class Terrain : public eng::Node3D {
public:
    static constexpr float SIZE = 30000.0f;
    static constexpr int MAX_DIRT = 16;
    // Ground grid: cells per side.
    static constexpr int GROUND_CELLS = 49;
    // Hill ring: angle steps (the last vertex column repeats the first) and rings.
    static constexpr int HILL_STEPS = 720;
    static constexpr int HILL_RINGS = 7;

    // The ground shader's dirt-strip parameters "dirt_a", "dirt_r" and "dirt_n".
    struct DirtPack {
        std::array<eng::Vec4, MAX_DIRT> a;  // centre x, centre z, half width, half length
        std::array<eng::Vec2, MAX_DIRT> r;  // cos, sin of the rotation
        int n = 0;
    };

    // Indexed triangles, counter-clockwise seen from the side the normals point to.
    struct MeshData {
        std::vector<eng::Vec3> positions;
        std::vector<eng::Vec3> normals;
        std::vector<eng::Vec2> uvs;
        std::vector<uint32_t> indices;
    };

    explicit Terrain(std::string name = "Terrain") : eng::Node3D(std::move(name)) {}

    // The ground plane's material, which carries the dirt strips.
    eng::MaterialPtr ground_mat;
    // The hills' own material of the same shader; it never gets dirt strips.
    eng::MaterialPtr hills_mat;
    // Paved-strip materials of both airfields, registered as they are built: one list per
    // world (in the world context), which set_dirt_edge reaches.
    struct PavedMaterials {
        std::vector<eng::MaterialPtr> list;
        static PavedMaterials* of(const eng::Node* node);  // null outside a world
    };

    void build();
    // Layouts are airfield layout dictionaries, in the order their strips are taken.
    void set_dirt(const std::vector<eng::Variant>& layouts);
    void set_dirt_edge(float width);
    // The dirt edge from the graphics settings, now and on every change of them.
    void follow_settings();

    // The first 16 dirt strips (mode 3) of the layouts' "strips", in order, padded with fillers.
    static DirtPack pack_dirt(const std::vector<eng::Variant>& layouts);
    static MeshData ground_mesh();
    // The vertex of ring k (0..6) at angle step i (0..720) is positions[i * HILL_RINGS + k].
    static MeshData hill_mesh();

    const DirtPack& dirt() const { return _dirt; }
    float dirt_edge() const { return _dirt_edge; }

    static eng::MeshArrays to_arrays(MeshData m);

private:
    void apply_dirt();

    DirtPack _dirt = pack_dirt({});
    float _dirt_edge = 7.0f;
};

}  // namespace game
