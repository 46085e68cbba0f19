/*
 * Turns a flat rectangle of ground and a list of obstacle boxes into a tiled Detour mesh, then
 * answers nearest-point and path queries on it. Boxes become convex x/z footprints; a tile near
 * one goes through the whole Recast chain, while the others get a shifted copy of one open tile
 * made beforehand. A build drops the old mesh and fixes the grid that later rebuilds rely on.
 * Searches share buffers in the object, so two must not overlap.
 */
#include "native/bots/bot_nav_mesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/core/log.h"

namespace native {

// find_path casts the uint32_t buffer to dtPolyRef*, so 64-bit refs would make Detour write past
// its end.
static_assert(sizeof(dtPolyRef) == sizeof(uint32_t), "the search buffers hold 32-bit polygon refs");

namespace {

constexpr float TILE_W = BotNavMesh::CELL * float(BotNavMesh::TILE_CELLS);
// Rounds up to whole cells: 0.3 / 0.3 + 0.999 gives 1, and a radius of 0.4 would give 2.
constexpr int WALK_RADIUS = int(BotNavMesh::AGENT_RADIUS / BotNavMesh::CELL + 0.999f);
// These extra cells, here 4 or 1.2 m, let erosion and contours at a tile's edge see the obstacles
// next door.
constexpr int BORDER = WALK_RADIUS + 3;
constexpr float Y_MIN = -1.0f, Y_MAX = 4.0f;
constexpr float MAX_SIDE = 20000.0f;
constexpr unsigned short WALK_FLAG = 1;
constexpr float NEAR_EXT[3] = {2.0f, 4.0f, 2.0f};

struct Heap {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    ~Heap() {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
    }
};

// The convex hull of points in x/z (gift wrapping: at most eight corners).
int hull_xz(const std::array<eng::Vec3, 8>& in, std::array<eng::Vec2, 8>& out) {
    int start = 0;
    for (int i = 1; i < 8; ++i)
        if (in[size_t(i)].x < in[size_t(start)].x ||
            (in[size_t(i)].x == in[size_t(start)].x && in[size_t(i)].z < in[size_t(start)].z))
            start = i;
    int n = 0, p = start;
    do {
        out[size_t(n++)] = eng::Vec2(in[size_t(p)].x, in[size_t(p)].z);
        int q = (p + 1) % 8;
        for (int r = 0; r < 8; ++r) {
            eng::Vec2 a(in[size_t(p)].x, in[size_t(p)].z), b(in[size_t(q)].x, in[size_t(q)].z),
                c(in[size_t(r)].x, in[size_t(r)].z);
            float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            float db = glm::length(b - a), dc = glm::length(c - a);
            // A point to the right of a-b takes over; on one line the farther wins, which drops
            // midpoints and doubles. An upright box with half sizes of 1 has its top corners over
            // the bottom ones and yields corners 0, 1, 5, 6.
            if (cross < -1e-6f || (std::abs(cross) <= 1e-6f && dc > db)) q = r;
        }
        p = q;
    } while (p != start && n < 8);
    return n;
}

}  // namespace

struct BotNavMesh::Footprint {
    std::array<float, 8 * 3> verts{};  // hull corners, x y z (y unused)
    int count = 0;
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    // The highest corner. No underside is kept, so a raised box blocks the ground beneath it as
    // well.
    float top = 0;
};

BotNavMesh::BotNavMesh() = default;
BotNavMesh::~BotNavMesh() { release(); }

// The mesh frees its tiles' data too, as they were added with DT_TILE_FREE_DATA. Pointers taken
// earlier from mesh() or query() are dead after this.
void BotNavMesh::release() {
    dtFreeNavMeshQuery(_query);
    dtFreeNavMesh(_mesh);
    _query = nullptr;
    _mesh = nullptr;
    _tw = _th = _built = 0;
}

void BotNavMesh::make_prints(const std::vector<Box>& boxes, std::vector<Footprint>& out) const {
    out.clear();
    out.reserve(boxes.size());
    for (const Box& b : boxes) {
        std::array<eng::Vec3, 8> c;
        float top = -1e9f;
        bool finite = true;
        for (int i = 0; i < 8; ++i) {
            // Bits 0, 1 and 2 of i pick the sign on x, y and z: i = 5 is +x, -y, +z.
            eng::Vec3 l((i & 1) ? b.half.x : -b.half.x, (i & 2) ? b.half.y : -b.half.y, (i & 4) ? b.half.z : -b.half.z);
            c[size_t(i)] = b.xf.origin + b.xf.basis * l;
            top = std::max(top, c[size_t(i)].y);
            finite = finite && std::isfinite(c[size_t(i)].x) && std::isfinite(c[size_t(i)].z);
        }
        if (!finite) continue;
        std::array<eng::Vec2, 8> h;
        Footprint f;
        f.count = hull_xz(c, h);
        if (f.count < 3) continue;
        f.x0 = f.z0 = 1e30f;
        f.x1 = f.z1 = -1e30f;
        for (int i = 0; i < f.count; ++i) {
            const eng::Vec2& p = h[size_t(i)];
            f.verts[size_t(i * 3)] = p.x;
            f.verts[size_t(i * 3 + 1)] = 0.0f;
            f.verts[size_t(i * 3 + 2)] = p.y;
            f.x0 = std::min(f.x0, p.x), f.x1 = std::max(f.x1, p.x);
            f.z0 = std::min(f.z0, p.y), f.z1 = std::max(f.z1, p.y);
        }
        f.top = top;
        out.push_back(f);
    }
}

bool BotNavMesh::tile_touched(int tx, int ty, const std::vector<Footprint>& prints) const {
    // The border plus one cell, 4 * 0.3 + 0.3 = 1.5 m. With _ox at 0, tile 0 tests -1.5 to 78.3,
    // so a box just over the edge counts.
    const float pad = float(BORDER) * CELL + CELL;
    float x0 = _ox + float(tx) * TILE_W - pad, x1 = _ox + float(tx + 1) * TILE_W + pad;
    float z0 = _oz + float(ty) * TILE_W - pad, z1 = _oz + float(ty + 1) * TILE_W + pad;
    for (const Footprint& f : prints)
        if (f.x1 >= x0 && f.x0 <= x1 && f.z1 >= z0 && f.z0 <= z1) return true;
    return false;
}

// On success the caller owns *data, which comes from dtAlloc; on failure data and size keep the
// caller's values.
bool BotNavMesh::build_tile(int tx, int ty, const std::vector<Footprint>& prints, unsigned char** data,
                            int* size) const {
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = CELL;
    cfg.ch = CELL_H;
    cfg.walkableSlopeAngle = 45.0f;
    // Headroom rounds up and climb rounds down, so rounding never grants the agent more than it
    // can do: 1.8 / 0.2 is 9 cells, 0.4 / 0.2 is 2.
    cfg.walkableHeight = int(std::ceil(AGENT_HEIGHT / CELL_H));
    cfg.walkableClimb = int(std::floor(AGENT_CLIMB / CELL_H));
    cfg.walkableRadius = WALK_RADIUS;
    cfg.maxEdgeLen = int(12.0f / CELL);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = TILE_CELLS;
    cfg.borderSize = BORDER;
    cfg.width = cfg.height = TILE_CELLS + 2 * BORDER;
    const float tx0 = _ox + float(tx) * TILE_W, tz0 = _oz + float(ty) * TILE_W;
    cfg.bmin[0] = tx0 - float(BORDER) * CELL;
    cfg.bmin[1] = Y_MIN;
    cfg.bmin[2] = tz0 - float(BORDER) * CELL;
    cfg.bmax[0] = tx0 + TILE_W + float(BORDER) * CELL;
    cfg.bmax[1] = Y_MAX;
    cfg.bmax[2] = tz0 + TILE_W + float(BORDER) * CELL;

    Heap h;
    h.hf = rcAllocHeightfield();
    if (!h.hf || !rcCreateHeightfield(&ctx, *h.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return false;
    const float e = 1.0f;
    const float ground[12] = {cfg.bmin[0] - e, 0.0f, cfg.bmin[2] - e, cfg.bmin[0] - e, 0.0f, cfg.bmax[2] + e,
                              cfg.bmax[0] + e, 0.0f, cfg.bmax[2] + e, cfg.bmax[0] + e, 0.0f, cfg.bmin[2] - e};
    const int tris[6] = {0, 1, 2, 0, 2, 3};
    const unsigned char areas[2] = {RC_WALKABLE_AREA, RC_WALKABLE_AREA};
    if (!rcRasterizeTriangles(&ctx, ground, 4, tris, areas, 2, *h.hf, cfg.walkableClimb)) return false;
    h.chf = rcAllocCompactHeightfield();
    if (!h.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *h.hf, *h.chf)) return false;
    const float pad = float(BORDER) * CELL + CELL;
    for (const Footprint& f : prints) {
        if (f.x1 < cfg.bmin[0] - pad || f.x0 > cfg.bmax[0] + pad || f.z1 < cfg.bmin[2] - pad ||
            f.z0 > cfg.bmax[2] + pad)
            continue;
        // The mark reaches up to at least 0.5, so a low or sunken box still cuts the ground at 0:
        // a top of 0.1 becomes 0.5.
        rcMarkConvexPolyArea(&ctx, f.verts.data(), f.count, Y_MIN, std::max(f.top, 0.5f), RC_NULL_AREA, *h.chf);
    }
    // Must follow the marking: it draws the walkable area back from the footprints, so that an
    // agent's centre keeps its distance from the boxes.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *h.chf)) return false;
    // Monotone regions: no distance field, several times quicker; long thin polygons are
    // harmless to a crowd that steers by corners.
    if (!rcBuildRegionsMonotone(&ctx, *h.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return false;
    h.cset = rcAllocContourSet();
    if (!h.cset || !rcBuildContours(&ctx, *h.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *h.cset)) return false;
    if (h.cset->nconts == 0) return false;  // nothing walkable left
    h.pmesh = rcAllocPolyMesh();
    if (!h.pmesh || !rcBuildPolyMesh(&ctx, *h.cset, cfg.maxVertsPerPoly, *h.pmesh)) return false;
    if (h.pmesh->npolys == 0) return false;
    for (int i = 0; i < h.pmesh->npolys; ++i) h.pmesh->flags[i] = h.pmesh->areas[i] == RC_WALKABLE_AREA ? WALK_FLAG : 0;

    dtNavMeshCreateParams p{};
    p.verts = h.pmesh->verts;
    p.vertCount = h.pmesh->nverts;
    p.polys = h.pmesh->polys;
    p.polyAreas = h.pmesh->areas;
    p.polyFlags = h.pmesh->flags;
    p.polyCount = h.pmesh->npolys;
    p.nvp = h.pmesh->nvp;
    // No detail mesh: on flat ground Detour's own fan of each polygon is the surface.
    p.walkableHeight = AGENT_HEIGHT;
    p.walkableRadius = AGENT_RADIUS;
    p.walkableClimb = AGENT_CLIMB;
    p.tileX = tx;
    p.tileY = ty;
    p.tileLayer = 0;
    rcVcopy(p.bmin, h.pmesh->bmin);
    rcVcopy(p.bmax, h.pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    return dtCreateNavMeshData(&p, data, size);
}

bool BotNavMesh::add_tile(int tx, int ty, const std::vector<Footprint>& prints) {
    // addTile refuses an occupied slot. As removal comes first, a false return leaves a hole here.
    if (dtTileRef old = _mesh->getTileRefAt(tx, ty, 0)) _mesh->removeTile(old, nullptr, nullptr);
    unsigned char* data = nullptr;
    int size = 0;
    if (tile_touched(tx, ty, prints)) {
        // Counted before the build, so a wholly blocked tile is included, and rebuilds add to the
        // count until release().
        ++_built;
        if (!build_tile(tx, ty, prints, &data, &size)) return false;  // nothing walkable
    } else {
        if (_ground.empty()) return false;
        // An open tile: the ground tile moved into place.
        size = int(_ground.size());
        data = static_cast<unsigned char*>(dtAlloc(size_t(size), DT_ALLOC_PERM));
        if (!data) return false;
        std::memcpy(data, _ground.data(), _ground.size());
        auto* hd = reinterpret_cast<dtMeshHeader*>(data);
        // The copied coordinates already contain _ox and _oz, so only the tile steps are added:
        // tile (2, 1) moves 153.6 in x and 76.8 in z. The BV tree needs no change, being stored
        // relative to bmin.
        const float dx = float(tx) * TILE_W, dz = float(ty) * TILE_W;
        hd->x = tx;
        hd->y = ty;
        hd->bmin[0] += dx, hd->bmax[0] += dx, hd->bmin[2] += dz, hd->bmax[2] += dz;
        // Steps through the block in the order dtCreateNavMeshData lays it out: header, vertices,
        // polygons, links, detail meshes, detail vertices. Each part is padded to 4 bytes, hence
        // dtAlign4 on each skip.
        unsigned char* at = data + dtAlign4(sizeof(dtMeshHeader));
        auto* verts = reinterpret_cast<float*>(at);
        for (int i = 0; i < hd->vertCount; ++i) verts[i * 3] += dx, verts[i * 3 + 2] += dz;
        at += dtAlign4(int(sizeof(float)) * 3 * hd->vertCount);
        at += dtAlign4(int(sizeof(dtPoly)) * hd->polyCount);
        at += dtAlign4(int(sizeof(dtLink)) * hd->maxLinkCount);
        at += dtAlign4(int(sizeof(dtPolyDetail)) * hd->detailMeshCount);
        auto* dverts = reinterpret_cast<float*>(at);
        for (int i = 0; i < hd->detailVertCount; ++i) dverts[i * 3] += dx, dverts[i * 3 + 2] += dz;
    }
    if (dtStatusFailed(_mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
        dtFree(data);
        return false;
    }
    return true;
}

bool BotNavMesh::build(float x0, float z0, float x1, float z1, const std::vector<Box>& boxes) {
    release();
    // Written as !(x1 > x0) so that NaN fails too; an infinite x1 or z1 is caught by the side
    // limit.
    if (!(x1 > x0) || !(z1 > z0) || !std::isfinite(x0) || !std::isfinite(z0) || x1 - x0 > MAX_SIDE ||
        z1 - z0 > MAX_SIDE)
        return false;
    _ox = x0;
    _oz = z0;
    _tw = std::max(1, int(std::ceil((x1 - x0) / TILE_W)));
    _th = std::max(1, int(std::ceil((z1 - z0) / TILE_W)));
    int tiles = 1;
    while (tiles < _tw * _th) tiles <<= 1;
    int tile_bits = 0;
    while ((1 << tile_bits) < tiles) ++tile_bits;
    // A 3 by 3 grid rounds 9 up to 16 tiles, 4 bits, leaving 18 for polygons.
    const int poly_bits = 22 - tile_bits;  // refs are 32 bits and the salt keeps 10
    // Room for 256 polygons a tile is the least accepted, which limits the grid to 14 bits, or
    // 16384 tiles.
    if (poly_bits < 8) {
        eng::Log::warn("ПУТЬ: навигационная сетка слишком велика");
        _tw = _th = 0;
        return false;
    }
    dtNavMeshParams mp{};
    mp.orig[0] = x0;
    mp.orig[1] = 0.0f;
    mp.orig[2] = z0;
    mp.tileWidth = mp.tileHeight = TILE_W;
    mp.maxTiles = tiles;
    mp.maxPolys = 1 << poly_bits;
    _mesh = dtAllocNavMesh();
    _query = dtAllocNavMeshQuery();
    if (!_mesh || !_query || dtStatusFailed(_mesh->init(&mp)) || dtStatusFailed(_query->init(_mesh, 4096))) {
        release();
        return false;
    }
    // The open ground tile, built once at the grid's corner.
    _ground.clear();
    {
        // Needs _ox and _oz set, since build_tile places tile (0, 0) there. If it fails, _ground
        // stays empty and open tiles are left out.
        std::vector<Footprint> none;
        unsigned char* data = nullptr;
        int size = 0;
        if (build_tile(0, 0, none, &data, &size)) {
            _ground.assign(data, data + size);
            dtFree(data);
        }
    }
    std::vector<Footprint> prints;
    make_prints(boxes, prints);
    for (int ty = 0; ty < _th; ++ty)
        for (int tx = 0; tx < _tw; ++tx) add_tile(tx, ty, prints);
    _polys.resize(MAX_PATH);
    _straight.resize(MAX_PATH * 3);
    return true;
}

// The rectangle must cover both the old and the new place of a moved box, or the tiles it left
// keep its hole.
int BotNavMesh::rebuild(float x0, float z0, float x1, float z1, const std::vector<Box>& boxes) {
    if (!_mesh) return 0;
    const float pad = float(BORDER) * CELL + CELL;
    // Uses the same pad as tile_touched: with _ox at 0, a change ending at x = 76 gives 77.5 /
    // 76.8 and takes in tile 1. A rectangle off the grid leaves an empty range and returns 0.
    int ax = std::max(0, int(std::floor((x0 - pad - _ox) / TILE_W)));
    int bx = std::min(_tw - 1, int(std::floor((x1 + pad - _ox) / TILE_W)));
    int az = std::max(0, int(std::floor((z0 - pad - _oz) / TILE_W)));
    int bz = std::min(_th - 1, int(std::floor((z1 + pad - _oz) / TILE_W)));
    std::vector<Footprint> prints;
    make_prints(boxes, prints);
    int n = 0;
    for (int ty = az; ty <= bz; ++ty)
        for (int tx = ax; tx <= bx; ++tx) {
            add_tile(tx, ty, prints);
            ++n;
        }
    return n;
}

bool BotNavMesh::nearest(const eng::Vec3& p, eng::Vec3& on) const {
    if (!_query) return false;
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float pos[3] = {p.x, p.y, p.z}, out[3];
    // findNearestPoly succeeds with a ref of 0 when no polygon is in reach, so both are tested; on
    // is then left untouched.
    if (dtStatusFailed(_query->findNearestPoly(pos, NEAR_EXT, &filter, &ref, out)) || !ref) return false;
    on = eng::Vec3(out[0], out[1], out[2]);
    return true;
}

bool BotNavMesh::find_path(const eng::Vec3& from, const eng::Vec3& to, std::vector<eng::Vec3>& out) const {
    out.clear();
    if (!_query) return false;
    dtQueryFilter filter;
    dtPolyRef a = 0, b = 0;
    float pa[3] = {from.x, from.y, from.z}, pb[3] = {to.x, to.y, to.z}, na[3], nb[3];
    if (dtStatusFailed(_query->findNearestPoly(pa, NEAR_EXT, &filter, &a, na)) || !a) return false;
    if (dtStatusFailed(_query->findNearestPoly(pb, NEAR_EXT, &filter, &b, nb)) || !b) return false;
    int n = 0;
    auto* polys = reinterpret_cast<dtPolyRef*>(_polys.data());
    if (dtStatusFailed(_query->findPath(a, b, na, nb, &filter, polys, &n, MAX_PATH)) || n == 0) return false;
    // findPath also succeeds with a path cut short by a gap, by MAX_PATH or by the 4096-node pool;
    // its last polygon then differs from b.
    if (polys[n - 1] != b) return false;  // only part of the way
    int ns = 0;
    // Pulls the polygon corridor tight into corner points of three floats each, hence MAX_PATH * 3
    // in _straight.
    if (dtStatusFailed(_query->findStraightPath(na, nb, polys, n, _straight.data(), nullptr, nullptr, &ns, MAX_PATH)))
        return false;
    out.reserve(size_t(ns));
    for (int i = 0; i < ns; ++i) out.emplace_back(_straight[size_t(i * 3)], _straight[size_t(i * 3 + 1)], _straight[size_t(i * 3 + 2)]);
    return true;
}

}  // namespace native
