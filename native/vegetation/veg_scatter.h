#pragma once
// Vegetation placement: seeded, spaced and clumped points inside bounds, weighted by the jungle
// zone and kept out of exclusion rectangles, plus the top-down map picture. The same arguments
// give the same bits on every peer (see VegMath and VegRandom).
#include <memory>
#include <vector>

#include "native/vegetation/veg_cover.h"
#include "native/vegetation/veg_points.h"

namespace native {

class VegScatter {
public:
    // The jungle zone: weight 1 within r_in of the centre, falling smoothly to 0 at r_out.
    void set_biome(float cx, float cz, float r_in, float r_out);
    // A rectangle centred on (cx, cz), width w along its own x and length l along its own z,
    // turned by angle radians about +Y (a positive angle turns +Z toward +X).
    void add_exclusion_rect(float cx, float cz, float w, float l, float angle);
    void set_bounds(float x0, float x1, float z0, float z1);

    // Biome 0 grows outside the jungle, biome 1 inside, both blended through the zone's edge.
    VegPoints place(int seed, int count, float spacing, float clump_scale, float clump, float s_min,
                    float s_max, int biome) const;
    VegPoints place_around(int seed, float x, float z, float radius, int count, float spacing,
                           float s_min, float s_max) const;

    float biome_weight(float x, float z) const;
    bool is_excluded(float x, float z) const;

    // RGBA, column 0 at x0 and row 0 at z0. Shapes: six floats each (centre x, centre z, half
    // width, half length, rotation, kind 0 paved strip / 1 dirt strip / 2 building).
    VegImage render_map(float x0, float z0, float x1, float z1, int w, int h,
                        const std::vector<float>& shapes) const;

    // What has been planted that soldiers can take cover behind (filled by whoever plants).
    VegCover& cover() { return _cover; }
    const VegCover& cover() const { return _cover; }

private:
    struct Rect {
        double cx, cz, hw, hl, c, s;
        double min_x, max_x, min_z, max_z;  // bounding box for a quick reject
    };
    bool excluded(double x, double z) const;
    double weight(double x, double z) const;
    // Fills out with accepted points, honouring spacing within this call only.
    template <class Candidate>
    VegPoints scatter(uint64_t seed, int count, int attempts, double spacing, double gx0, double gx1,
                      double gz0, double gz1, float s_min, float s_max, Candidate&& candidate) const;

    bool _has_biome = false;
    double _bcx = 0, _bcz = 0, _r_in = 0, _r_out = 0;
    std::vector<Rect> _rects;
    bool _has_bounds = false;
    double _x0 = 0, _x1 = 0, _z0 = 0, _z1 = 0;
    VegCover _cover;
};

}  // namespace native
