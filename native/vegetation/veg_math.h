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
    static double sqrt(double x);
    // floor(x) as an integer, for |x| below 2^62.
    static int64_t floor_i(double x);
    static double smoothstep(double a, double b, double x);
};

}  // namespace native
