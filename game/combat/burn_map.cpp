#include "game/combat/burn_map.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/task.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/resources.h"
#include "game/combat/bullet_holes.h"
#include "game/core/world.h"

namespace game {

namespace {

// Taps of one axis: for each output pixel its two source pixels and the weight of the second.
struct Taps {
    std::vector<int> a, b;
    std::vector<float> f;
};

Taps taps(int src, int size) {
    Taps t;
    t.a.resize(size_t(size));
    t.b.resize(size_t(size));
    t.f.resize(size_t(size));
    for (int i = 0; i < size; ++i) {
        float s = (float(i) + 0.5f) * float(src) / float(size) - 0.5f;
        int i0 = int(std::floor(s));
        t.f[size_t(i)] = s - float(i0);
        t.a[size_t(i)] = std::clamp(i0, 0, src - 1);
        t.b[size_t(i)] = std::clamp(i0 + 1, 0, src - 1);
    }
    return t;
}

// The big stamp's brush is a million pixels: the taps are worked out once per row and column.
eng::Image resize_bilinear(const eng::Image& src, int size) {
    eng::Image out(size, size);
    if (src.empty()) return out;
    const Taps tx = taps(src.width, size), ty = taps(src.height, size);
    std::vector<float> r0(size_t(size) * 4), r1(size_t(size) * 4);
    // One source row widened to the output's width.
    auto widen = [&](int sy, std::vector<float>& row) {
        const uint8_t* line = &src.pixels[size_t(sy * src.width) * 4];
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = line + size_t(tx.a[size_t(x)]) * 4;
            const uint8_t* q = line + size_t(tx.b[size_t(x)]) * 4;
            const float f = tx.f[size_t(x)];
            for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = float(p[k]) + (float(q[k]) - float(p[k])) * f;
        }
    };
    int have0 = -1, have1 = -1;
    for (int y = 0; y < size; ++y) {
        const int ya = ty.a[size_t(y)], yb = ty.b[size_t(y)];
        if (ya != have0) {
            if (ya == have1) std::swap(r0, r1), std::swap(have0, have1);
            else widen(ya, r0), have0 = ya;
        }
        if (yb != have1) widen(yb, r1), have1 = yb;
        const float f = ty.f[size_t(y)];
        uint8_t* d = &out.pixels[size_t(y * size) * 4];
        for (size_t i = 0; i < size_t(size) * 4; ++i) {
            // Both rows lie within 0..255: rounding is adding a half.
            const float v = r0[i] + (r1[i] - r0[i]) * f;
            d[i] = uint8_t(std::min(255, int(v + 0.5f)));
        }
    }
    return out;
}

// Turned `turns` quarters clockwise (as seen with rows top first); the picture is square.
eng::Image turned(const eng::Image& src, int turns) {
    const int n = src.width;
    eng::Image out(n, n);
    const auto* s = reinterpret_cast<const uint32_t*>(src.pixels.data());
    auto* o = reinterpret_cast<uint32_t*>(out.pixels.data());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int sx = x, sy = y;
            switch (turns & 3) {
            case 1: sx = y, sy = n - 1 - x; break;
            case 2: sx = n - 1 - x, sy = n - 1 - y; break;
            case 3: sx = n - 1 - y, sy = x; break;
            default: break;
            }
            o[size_t(y * n + x)] = s[size_t(sy * n + sx)];
        }
    return out;
}

// The brush laid over the picture with its corner at (cx, cy), clipped at the edges ("over"
// compositing in integers: the big stamps blend a quarter million pixels a frame).
void blend_over(eng::Image& dst, const eng::Image& brush, int cx, int cy) {
    int x0 = std::max(0, cx), y0 = std::max(0, cy);
    int x1 = std::min(dst.width, cx + brush.width), y1 = std::min(dst.height, cy + brush.height);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = &brush.pixels[size_t((y - cy) * brush.width + (x0 - cx)) * 4];
        uint8_t* d = &dst.pixels[size_t(y * dst.width + x0) * 4];
        for (int x = x0; x < x1; ++x, s += 4, d += 4) {
            uint32_t sa = s[3];
            if (sa == 0) continue;
            uint32_t da = d[3];
            if (da == 0 || sa == 255) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = uint8_t(sa);
                continue;
            }
            uint32_t dw = da * (255 - sa);           // destination weight, x255
            uint32_t ow = sa * 255 + dw;             // output alpha, x255
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((s[k] * sa * 255 + d[k] * dw + ow / 2) / ow);
            d[3] = uint8_t((ow + 127) / 255);
        }
    }
}

eng::MaterialPtr burn_material(const eng::TexturePtr& tex, eng::Vec2 origin, float size) {
    auto m = eng::Material::shader("burn");
    if (!m) return m;
    m->receive_decals = false;
    m->set_param("burn", tex);
    m->set_param("tile_origin", origin);
    m->set_param("tile_size", size);
    m->set_param("fade", 1.0f);
    return m;
}

}  // namespace

eng::Image& BurnMap::Tile::img() { return tex->image_mut(); }

BurnMap::BurnMap() : eng::Node3D("BurnMap") { set_process(true); }

BurnMap::~BurnMap() = default;

double BurnMap::time() const { return now ? now() : eng::Clock::seconds(); }

BurnMap* BurnMap::get_for(eng::Node* world) {
    World* w = World::of(world);
    if (!w) return nullptr;
    if (auto* m = w->burn_map.get(); m && !m->is_queued_for_deletion()) return m;
    auto* m = w->scene().add<BurnMap>();
    w->burn_map = m;
    return m;
}

int BurnMap::diameter(float r) { return std::clamp(int(2.0f * r * SPREAD * 4.0f), 8, 1024); }

const std::array<eng::Image, 4>& BurnMap::brush(int d) {
    for (int k = 0; k < 4; ++k) brush_turn(d, k);
    return _brushes[std::max(4, d / 4 * 4)];
}

const eng::Image& BurnMap::brush_turn(int d, int turn) {
    const int size = std::max(4, d / 4 * 4);
    std::array<eng::Image, 4>& turns = _brushes[size];
    // Only the turn a stamp picks is made: each is a million pixels for the heavy missile.
    if (turns[0].empty()) turns[0] = resize_bilinear(BulletHoles::scorch_image(), size);
    eng::Image& t = turns[size_t(turn & 3)];
    if (t.empty()) t = turned(turns[0], turn & 3);
    return t;
}

const BurnMap::Tile* BurnMap::tile(Key k) const {
    for (auto& t : _tiles)
        if (t.key == k) return &t;
    return nullptr;
}

BurnMap::Tile& BurnMap::tile_at(Key k) {
    for (auto& t : _tiles)
        if (t.key == k) return t;
    Tile t;
    t.key = k;
    t.tex = std::make_shared<eng::Texture>(eng::Image(RES, RES), true);
    t.tex->repeat = false;
    eng::Vec2 origin(TILE * float(k.first), TILE * float(k.second));
    t.mat = burn_material(t.tex, origin, TILE);
    auto mesh = eng::Mesh::plane(eng::Vec2(TILE, TILE), 1, 1, t.mat);
    auto* node = add<eng::MeshInstance>("BurnTile", mesh);
    node->cast_shadow = eng::MeshInstance::Shadow::Off;
    node->set_position(eng::Vec3(origin.x + 0.5f * TILE, LIFT, origin.y + 0.5f * TILE));
    t.mesh = node;
    _tiles.push_back(std::move(t));
    return _tiles.back();
}

void BurnMap::stamp_tile(Tile& t, const eng::Vec3& p, const eng::Image& b, int d, int passes, double age) {
    // Floor, not truncation: a tile right of or above p would sit a pixel off its neighbour.
    int cx = int(std::floor((p.x - TILE * float(t.key.first)) * 4.0f)) - d / 2;
    int cy = int(std::floor((p.z - TILE * float(t.key.second)) * 4.0f)) - d / 2;
    for (int i = 0; i < passes; ++i) blend_over(t.img(), b, cx, cy);
    t.dirty = true;
    // An old burn told to a joiner keeps a tile's newer stamp (a new tile's is 0).
    t.born = std::max(t.born, time() - age);
    if (t.mat) t.mat->set_param("fade", 1.0f);
}

void BurnMap::stamp(const eng::Vec3& p, float r, double age) {
    if (!std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(r) || r <= 0.0f) return;
    float R = SPREAD * r;
    int d = diameter(r);
    int passes = R > 50.0f ? 2 : 1;
    int pick = std::uniform_int_distribution<int>(0, 3)(_rng);
    std::vector<Key> keys;
    int kx0 = int(std::floor((p.x - R) / TILE)), kx1 = int(std::floor((p.x + R) / TILE));
    int kz0 = int(std::floor((p.z - R) / TILE)), kz1 = int(std::floor((p.z + R) / TILE));
    for (int kx = kx0; kx <= kx1; ++kx)
        for (int kz = kz0; kz <= kz1; ++kz) keys.emplace_back(kx, kz);
    if (passes == 2 && is_inside_tree()) {
        start(stamp_slowly(p, std::move(keys), pick, d, passes, age));
        return;
    }
    const eng::Image& b = brush_turn(d, pick);
    for (auto k : keys) stamp_tile(tile_at(k), p, b, d, passes, age);
}

eng::Task BurnMap::stamp_slowly(eng::Vec3 p, std::vector<Key> keys, int pick, int d, int passes, double age) {
    // Runs as this node's task: freeing the map ends it before it touches a tile again.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) co_await eng::frames(1);
        const eng::Image& b = brush_turn(d, pick);
        stamp_tile(tile_at(keys[i]), p, b, d, passes, age);
    }
}

void BurnMap::_process(double delta) {
    _up_t += delta;
    if (_up_t >= UPLOAD_EVERY) {
        int budget = UPLOAD_BUDGET;
        World* w = World::of(this);
        bool upload = !(w && w->switches().has("noupload"));
        if (upload)
            for (auto& t : _tiles) {
                if (budget == 0) break;
                if (!t.dirty) continue;
                t.tex->touch();
                t.dirty = false;
                ++t.uploads;
                --budget;
            }
        _up_t = budget > 0 ? 0.0 : 0.2;
    }
    _t += delta;
    if (_t >= FADE_EVERY) {
        _t = std::fmod(_t, FADE_EVERY);
        double now_s = time();
        std::erase_if(_tiles, [&](Tile& t) {
            float a = BulletHoles::fade_alpha(now_s - t.born, BulletHoles::SCORCH_HOLD, BulletHoles::SCORCH_END);
            if (a <= 0.0f) {
                if (auto* m = t.mesh.get()) m->queue_free();
                return true;
            }
            if (t.mat) t.mat->set_param("fade", a);
            return false;
        });
    }
}

void BurnMap::warm(eng::Node3D* parent, const eng::Vec3& at, float kill_radius) {
    if (!parent) return;
    eng::Node* host = parent->parent() ? parent->parent() : parent;
    // The map stands ready with the heavy missile's brush in every turn: made at the burst, it
    // would more than double the burst's tick, drawn or not.
    if (auto* map = get_for(host)) map->brush(diameter(kill_radius));
    auto tex = std::make_shared<eng::Texture>(eng::Image(4, 4), false);
    auto mat = burn_material(tex, eng::Vec2(at.x - 50.0f, at.z - 50.0f), 100.0f);
    auto* plane = parent->add<eng::MeshInstance>("BurnWarm", eng::Mesh::plane(eng::Vec2(100.0f, 100.0f), 1, 1, mat));
    plane->cast_shadow = eng::MeshInstance::Shadow::Off;
    plane->set_global_position(eng::Vec3(at.x, LIFT, at.z));
}

}  // namespace game
