/*
 * Grows a disc of grass tufts around a focus point and regrows the whole disc once the focus has
 * drifted a set step away. Both setup and set_focus lead to rebuild, which fills the multimesh's
 * instance buffer from scratch. Each grid cell draws its random numbers from a hash of the seed
 * and its own indices, so a cell gives the same tuft wherever the focus stands.
 */
#include "native/vegetation/grass_field.h"

#include <algorithm>
#include <cmath>

namespace native {

namespace {
uint64_t mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}
// The top 24 bits fit a float exactly, so the result lies in [0, 1) and does not round up to 1.
float unit(uint64_t& s) {
    s = mix(s + 0x9e3779b97f4a7c15ull);
    return float(s >> 40) / float(1ull << 24);
}
}  // namespace

GrassField::GrassField(std::string name) : eng::MultiMeshInstance(std::move(name), std::make_shared<eng::MultiMesh>()) {
    cast_shadow = eng::MeshInstance::Shadow::Off;
}

// The default radius of 60 m gives a step of 7.2 m.
float GrassField::refresh_step() const { return std::clamp(0.12f * radius, 2.0f, 16.0f); }

void GrassField::setup(eng::MeshPtr mesh, std::shared_ptr<const VegScatter> scatter) {
    if (!multimesh) multimesh = std::make_shared<eng::MultiMesh>();
    multimesh->mesh = std::move(mesh);
    _scatter = std::move(scatter);
    _built = false;
    if (_has_focus) rebuild(_focus);
}

bool GrassField::due(const eng::Vec3& p) const {
    return !_built || std::hypot(p.x - _built_at.x, p.z - _built_at.z) > refresh_step();
}

void GrassField::set_focus(const eng::Vec3& p, bool may_rebuild) {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) return;
    _focus = p;
    _has_focus = true;
    if (due(p) && (may_rebuild || !_built)) rebuild(p);
}

void GrassField::rebuild(const eng::Vec3& p) {
    // Set even when nothing grows below, so an empty field is not retried on every focus call.
    _built = true;
    _built_at = p;
    ++_rebuilds;
    std::vector<float> data;
    const float c = std::max(cell, 0.05f);
    // The field reaches radius beyond the point it was built at, plus the way the focus may
    // move before the next rebuild.
    const float r = std::max(radius, 0.0f);
    const float d = std::clamp(density, 0.0f, 1.0f);
    if (multimesh && multimesh->mesh && r > 0.0f && d > 0.0f && c * 1e4f > r) {
        const int x0 = int(std::floor((p.x - r) / c)), x1 = int(std::floor((p.x + r) / c));
        const int z0 = int(std::floor((p.z - r) / c)), z1 = int(std::floor((p.z + r) / c));
        data.reserve(size_t(3.2f * r * r / (c * c) * d) * 12 + 12);
        const uint64_t base = mix(uint64_t(uint32_t(seed)) * 0x100000001b3ull + 17);
        const float r2 = r * r;
        for (int i = x0; i <= x1; ++i)
            for (int j = z0; j <= z1; ++j) {
                // The cast keeps a negative j out of the upper half, which holds i. Each unit call
                // advances s, so adding or reordering draws changes the pattern.
                uint64_t s = base ^ mix((uint64_t(uint32_t(i)) << 32) | uint32_t(j));
                if (unit(s) >= d) continue;
                const float x = (float(i) + unit(s)) * c, z = (float(j) + unit(s)) * c;
                const float dx = x - p.x, dz = z - p.z;
                if (dx * dx + dz * dz > r2) continue;
                const float rot = unit(s) * 6.2831853f, sc = 0.75f + 0.5f * unit(s);
                const float edge = unit(s);
                if (_scatter) {
                    // Thinning toward the zone's edge rather than a hard line.
                    const float w = _scatter->biome_weight(x, z);
                    // The threshold runs from 0.3 to 0.6 by tuft: where the weight is 0.45, about
                    // half the tufts stay in either biome.
                    const float t = 0.3f + 0.3f * edge;
                    if (biome == 1 ? w < t : w > t) continue;
                    if (_scatter->is_excluded(x, z)) continue;
                }
                const float cr = std::cos(rot) * sc, sr = std::sin(rot) * sc;
                data.insert(data.end(), {cr, 0.0f, sr, x, 0.0f, sc, 0.0f, -0.02f, -sr, 0.0f, cr, z});
            }
    }
    if (!multimesh) return;
    multimesh->setup(int(data.size() / 12), false, false);
    multimesh->set_buffer(std::move(data));
}

}  // namespace native
