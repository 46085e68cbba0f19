#pragma once
// The crown shade of all trees baked into one ground picture: each crown is a soft disc at its
// height, cast onto the ground along the direction sunlight travels.
#include <vector>

#include "engine/core/math.h"
#include "native/vegetation/veg_points.h"

namespace native {

class CanopyShadow {
public:
    void setup(float x0, float z0, float x1, float z1, int w, int h, const eng::Vec3& sun_dir);
    // Crowns of one model: radius and height in metres before the point's scale, density 0..1.
    void add(const VegPoints& points, float radius, float height, float density);
    // One channel, 0 = full sun, 255 = full shade; column 0 at x0, row 0 at z0. The argument is
    // a blur radius in pixels that softens crown edges.
    VegImage image(int blur) const;

    int width() const { return _w; }
    int height() const { return _h; }
    size_t crowns() const { return _crowns; }

private:
    // A crown as cast on the ground, kept until the picture is made: the picture is painted a
    // band of rows at a time (a band fits the cache; a crown lands in the bands it spans), each
    // pixel shaded by its crowns in the order they were added.
    struct Crown {
        float gx, gz, inv_a, inv_b, density;
        int c0, c1, r0, r1;
    };
    static constexpr int BAND = 16;  // rows
    // Paints rows [y0, y1) of the light (1 = full sun) into out, w floats a row.
    void paint(int y0, int y1, const std::vector<uint32_t>& crowns, float* out) const;

    float _x0 = 0, _z0 = 0, _sx = 1, _sz = 1;  // pixels per metre
    int _w = 0, _h = 0;
    float _off_x = 0, _off_z = 0;  // ground offset of the shade per metre of height
    float _stretch = 1;            // the shade is longer along the sun's heading
    float _hx = 1, _hz = 0;        // unit heading of the sun on the ground
    std::vector<Crown> _list;
    size_t _crowns = 0;
};

}  // namespace native
