#pragma once
// Arithmetic for vegetation placement that gives the same bits on every platform: only IEEE
// basic operations (+ - * / and sqrt, all correctly rounded), own polynomials for sin and cos
// instead of libm's, and floors by integer conversion. The .cpp files that use these are built
// with -ffp-contract=off so no compiler fuses a multiply and an add.
#include <cstdint>

namespace native {

class VegMath {
public:
    static double sin(double x);
    static double cos(double x);
    static void sincos(double x, double& s, double& c);
    // Inline, as placement calls them for every candidate (in the placement files, which are
    // built without contraction).
    static double sqrt(double x) {
        if (!(x > 0.0)) return 0.0;
        // The square root is an IEEE basic operation, correctly rounded on every platform; the
        // builtin compiles to the instruction (these files are built with -fno-math-errno).
        return __builtin_sqrt(x);
    }
    // floor(x) as an integer, for |x| below 2^62.
    static int64_t floor_i(double x) {
        int64_t i = int64_t(x);
        return (double(i) > x) ? i - 1 : i;
    }
    static double smoothstep(double a, double b, double x) {
        double s = (x - a) / (b - a);
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        return s * s * (3.0 - 2.0 * s);
    }
};

}  // namespace native
