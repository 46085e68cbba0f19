#pragma once
// Which cells of each drawn level are loaded around a focus: plans again after 25 m of
// horizontal movement, queues missing cells nearest first, and unloads with hysteresis so that
// a viewer moving to and fro across a limit does not reload a cell.
#include <limits>
#include <unordered_set>
#include <vector>

#include "engine/core/math.h"
#include "native/vegetation/veg_points.h"

namespace game {

// Range factors from the graphics settings.
struct VegFactors {
    float r_near = 1.0f, r_mid = 1.0f;
    bool flat_on = true;
    float r_flat = 3000.0f;
};

struct VegRange {
    float min = 0, max = 0, band_out = 0, band_in = 0, band = 0;
};

// Role 0 near, 1 far, 2 flat.
VegRange veg_range(int role, bool has_next, float near0, float far0, const VegFactors& f);
float veg_band(float d);

// Grass settings that shape the fields, and what one field takes from them.
struct GrassSettings {
    bool on = true, far_on = true;
    float near = 55.0f, far_range = 130.0f;
    bool operator==(const GrassSettings&) const = default;
};
struct GrassRange {
    bool visible = false;
    float radius = 0, lod_min = 0, lod_max = 0, band_in = 0, band_out = 0;
    // Where a near field hands its tufts to its plainer level, sharply, tuft by tuft (0: none).
    float split = 0;
};
GrassRange grass_range(bool flat, const GrassSettings& g);
// From here on a tuft draws its plainer level (one triangle a blade): a blade is under a pixel
// wide there at the usual 3D scales, and its bend under half a pixel.
inline constexpr float GRASS_DETAIL = 25.0f;
// A near field that has a plainer level (plain false: the field of full tufts, which now ends at
// the split) and that plainer level's field.
GrassRange grass_split_range(bool plain, const GrassSettings& g);

class VegStream {
public:
    static constexpr float STEP = 25.0f;
    struct Entry {
        int layer = 0;
        native::VegCell cell{0, 0};
        float near = 0;
    };
    struct Unload {
        int layer = 0;
        native::VegCell cell{0, 0};
    };

    int add_layer(float cell, const std::vector<native::VegCell>& keys_with_buffers);
    void set_range(int layer, float min, float max, float band);
    size_t layer_count() const { return _layers.size(); }

    // The focus moved more than STEP horizontally since the last plan (or never planned).
    bool due(const eng::Vec3& focus) const;
    // Plans around the focus: unloads at once (returned) and fills the queue.
    std::vector<Unload> plan(const eng::Vec3& focus);
    void invalidate() { _last = eng::Vec3(std::numeric_limits<float>::infinity()); }
    // The nearest queued cell not loaded yet; marks it loaded.
    bool pop(Entry& out);
    bool loaded(int layer, const native::VegCell& c) const;
    size_t loaded_count() const;
    size_t queued() const { return _queue.size(); }
    const eng::Vec3& last() const { return _last; }

private:
    struct Layer {
        float cell = 1, min = 0, max = 0, band = 0;
        std::unordered_set<native::VegCell, native::VegCellHash> keys, loaded;
    };
    std::vector<Layer> _layers;
    std::vector<Entry> _queue;  // farthest first
    eng::Vec3 _last{std::numeric_limits<float>::infinity()};
};

}  // namespace game
