#pragma once
// The bots' navigation mesh: the flat ground over a rectangle, cut by the footprints of the
// obstacle boxes, in square tiles so that a change in the obstacles rebuilds only the tiles it
// touches. Tiles without an obstacle are copies of one ground tile, so wide open ground costs
// almost nothing to build. Paths are searched on it; the crowd walks on it.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"

class dtNavMesh;
class dtNavMeshQuery;

namespace native {

class BotNavMesh {
public:
    static constexpr float CELL = 0.3f;      // voxel size across
    static constexpr float CELL_H = 0.2f;    // voxel size up
    static constexpr int TILE_CELLS = 256;   // a tile is 76.8 m across
    static constexpr float AGENT_RADIUS = 0.3f;
    static constexpr float AGENT_HEIGHT = 1.8f;
    static constexpr float AGENT_CLIMB = 0.4f;
    static constexpr int MAX_PATH = 512;

    struct Box {
        eng::Transform xf;
        eng::Vec3 half{0.0f};
    };

    BotNavMesh();
    ~BotNavMesh();
    BotNavMesh(const BotNavMesh&) = delete;
    BotNavMesh& operator=(const BotNavMesh&) = delete;

    // The ground at height 0 over x0..x1, z0..z1, less the boxes' footprints. False (and no
    // mesh) for an empty or absurd rectangle.
    bool build(float x0, float z0, float x1, float z1, const std::vector<Box>& boxes);
    // The boxes changed inside x0..x1, z0..z1 (world): the tiles there are built again from
    // the whole new list. Returns how many tiles were rebuilt.
    int rebuild(float x0, float z0, float x1, float z1, const std::vector<Box>& boxes);

    bool valid() const { return _mesh != nullptr; }
    dtNavMesh* mesh() const { return _mesh; }
    dtNavMeshQuery* query() const { return _query; }
    int tiles_x() const { return _tw; }
    int tiles_z() const { return _th; }
    int built_tiles() const { return _built; }  // tiles that needed a full build (obstacles)

    // The corner points of the shortest walk from one point to another (both moved onto the
    // mesh); false when either lies off the mesh or no walk joins them. Fills out anew.
    bool find_path(const eng::Vec3& from, const eng::Vec3& to, std::vector<eng::Vec3>& out) const;
    // The point of the mesh nearest to p within a few metres, or false.
    bool nearest(const eng::Vec3& p, eng::Vec3& on) const;

private:
    struct Footprint;
    bool build_tile(int tx, int ty, const std::vector<Footprint>& prints, unsigned char** data, int* size) const;
    bool add_tile(int tx, int ty, const std::vector<Footprint>& prints);
    void make_prints(const std::vector<Box>& boxes, std::vector<Footprint>& out) const;
    bool tile_touched(int tx, int ty, const std::vector<Footprint>& prints) const;
    void release();

    dtNavMesh* _mesh = nullptr;
    dtNavMeshQuery* _query = nullptr;
    float _ox = 0.0f, _oz = 0.0f;  // the tile grid's corner
    int _tw = 0, _th = 0;
    int _built = 0;
    std::vector<unsigned char> _ground;  // the data of an open tile at (0, 0)
    mutable std::vector<uint32_t> _polys;  // search buffers, kept between queries
    mutable std::vector<float> _straight;
};

}  // namespace native
