/*
 * Flattens the airfield layouts into shape records, has the native scatter draw them with the
 * vegetation into one image, and keeps the resulting texture and its hash in the world's state.
 * The first request does the work and later ones return the kept texture.
 */
#include "game/ui/map_picture.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/render/resources.h"
#include "game/core/world.h"
#include "game/world/airfield_layout.h"
#include "game/world/vegetation.h"
#include "native/vegetation/veg_scatter.h"

namespace game {

namespace {

constexpr float DEG = 3.14159265358979f / 180.0f;

}  // namespace

std::vector<float> MapPicture::shapes(const std::vector<AirfieldLayout>& layouts) {
    std::vector<float> out;
    for (const AirfieldLayout& l : layouts) {
        for (const auto& s : l.strips) {
            // Strips carry full sizes and degrees while the renderer gets half sizes and radians,
            // so a 60 wide strip is passed as 30.
            out.insert(out.end(), {s.center.x, s.center.y, s.width * 0.5f, s.length * 0.5f, s.rot * DEG,
                                   s.dirt() ? 1.0f : 0.0f});
        }
        for (const auto& b : l.buildings)
            out.insert(out.end(), {b.pos.x, b.pos.y, BUILDING_HALF_W, BUILDING_HALF_L, b.rot * DEG, 2.0f});
    }
    return out;
}

eng::Image MapPicture::render(const native::VegScatter& scatter, const std::vector<float>& shapes) {
    native::VegImage v = scatter.render_map(X0, Z0, X1, Z1, W, H, shapes);
    eng::Image img;
    // The pixel buffer is later used by these dimensions, so a mismatch yields an empty image
    // rather than one whose size and data disagree.
    if (v.width != W || v.height != H || v.channels != 4 || v.data.size() != size_t(W) * size_t(H) * 4) {
        eng::Log::warn("MAP: the map picture came back malformed; the map shows bare ground");
        return img;
    }
    img.width = v.width;
    img.height = v.height;
    img.pixels = std::move(v.data);
    return img;
}

uint64_t MapPicture::hash(const eng::Image& img) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // Feeding the size byte by byte, lowest first, makes the hash independent of the machine's
    // byte order and tells a 2x3 image from a 3x2 one with equal pixels.
    for (int v : {img.width, img.height})
        for (int i = 0; i < 4; ++i) mix(uint8_t(uint32_t(v) >> (8 * i)));
    for (uint8_t b : img.pixels) mix(b);
    return h;
}

std::shared_ptr<eng::Texture> MapPicture::of(World& w) {
    MapPicture& kept = w.get<MapPicture>();
    if (kept.texture) return kept.texture;
    std::vector<AirfieldLayout> layouts;
    for (const eng::Variant* raw : {&w.airfield_layout, &w.jungle_layout})
        if (raw->size() != 0) layouts.push_back(AirfieldLayout::parse(*raw, "map layout"));
    Vegetation* veg = w.vegetation.get();
    native::VegScatter empty;
    const native::VegScatter& scatter = veg && veg->scatter ? *veg->scatter : empty;
    eng::Image img = render(scatter, shapes(layouts));
    // The hash has to be taken before the image is moved into the texture.
    kept.digest = hash(img);
    kept.texture = eng::Texture::from_image(std::move(img), true);
    return kept.texture;
}

uint64_t MapPicture::hash_of(World& w) {
    // Makes sure the digest has been filled in before it is read.
    of(w);
    return w.get<MapPicture>().digest;
}

}  // namespace game
