#pragma once
// Burnt ground: a world-space burn picture kept in square tiles of 128 m that lie as flat
// planes just above the ground, stamped with the scorch picture and faded out tile by tile
// two and a half minutes after their last stamp. Tiles exist only where something burned.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/image.h"

namespace eng {
class Material;
class MeshInstance;
class Texture;
}  // namespace eng

namespace game {

class BurnMap : public eng::Node3D {
public:
    static constexpr float TILE = 128.0f;
    static constexpr int RES = 512;
    static constexpr float LIFT = 0.065f;
    static constexpr float SPREAD = 1.25f;
    static constexpr double UPLOAD_EVERY = 0.25;
    static constexpr int UPLOAD_BUDGET = 3;
    static constexpr double FADE_EVERY = 5.0;

    using Key = std::pair<int, int>;
    struct Tile {
        Key key;
        std::shared_ptr<eng::Texture> tex;  // its picture is the tile's picture; uploaded on touch
        std::shared_ptr<eng::Material> mat;
        eng::NodeRef<eng::MeshInstance> mesh;
        bool dirty = false;
        double born = 0.0;
        int uploads = 0;
        eng::Image& img();
    };

    BurnMap();
    ~BurnMap() override;

    // The world's burn map, made under the world's main scene when there is none.
    static BurnMap* get_for(eng::Node* world);

    // Burns a disc of radius r (m) around p; big stamps spread their tiles over frames. age:
    // seconds since the burn happened (a late joiner's world), so its tiles fade in time.
    void stamp(const eng::Vec3& p, float r, double age = 0.0);
    // Before play: the node, the heavy missile's brush and one throwaway plane with the shader.
    static void warm(eng::Node3D* parent, const eng::Vec3& at, float kill_radius = 100.0f);

    // The stamp's brush diameter in pixels for a radius.
    static int diameter(float r);
    const std::vector<Tile>& tiles() const { return _tiles; }
    size_t tile_count() const { return _tiles.size(); }
    const Tile* tile(Key k) const;
    const std::array<eng::Image, 4>& brush(int d);
    // One quarter turn of it, made on first use.
    const eng::Image& brush_turn(int d, int turn);

    // Seconds on the monotonic clock. Test seam: tests set their own.
    std::function<double()> now;

protected:
    void _process(double delta) override;

private:
    Tile& tile_at(Key k);
    void stamp_tile(Tile& t, const eng::Vec3& p, const eng::Image& brush, int d, int passes, double age);
    eng::Task stamp_slowly(eng::Vec3 p, std::vector<Key> keys, int pick, int d, int passes, double age);
    double time() const;

    std::vector<Tile> _tiles;  // in order of making
    std::map<int, std::array<eng::Image, 4>> _brushes;
    double _t = 0.0, _up_t = 0.0;
    std::mt19937 _rng{0xb0a7};
};

}  // namespace game
