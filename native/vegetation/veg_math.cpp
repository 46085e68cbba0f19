#include "native/vegetation/veg_math.h"

namespace native {

namespace {
constexpr double INV_PI_2 = 0.63661977236758134308;
// pi/2 split in two so that k * PIO2_HI is exact for the k we meet.
constexpr double PIO2_HI = 1.57079632673412561417e+00;
constexpr double PIO2_LO = 6.07710050650619224932e-11;

// Taylor series on [-pi/4, pi/4]; error below 1e-15 there.
double sin_kernel(double x) {
    double x2 = x * x;
    double p = -1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    return x + x * x2 * p;
}

double cos_kernel(double x) {
    double x2 = x * x;
    double p = 1.0 / 20922789888000.0;
    p = p * x2 - 1.0 / 87178291200.0;
    p = p * x2 + 1.0 / 479001600.0;
    p = p * x2 - 1.0 / 3628800.0;
    p = p * x2 + 1.0 / 40320.0;
    p = p * x2 - 1.0 / 720.0;
    p = p * x2 + 1.0 / 24.0;
    return 1.0 - 0.5 * x2 + x2 * x2 * p;
}
}  // namespace

void VegMath::sincos(double x, double& s, double& c) {
    // Nearest quadrant, then the remainder in [-pi/4, pi/4].
    double q = x * INV_PI_2;
    int64_t k = floor_i(q + 0.5);
    double r = (x - double(k) * PIO2_HI) - double(k) * PIO2_LO;
    double sr = sin_kernel(r), cr = cos_kernel(r);
    switch (int(k & 3)) {
        case 0: s = sr; c = cr; break;
        case 1: s = cr; c = -sr; break;
        case 2: s = -sr; c = -cr; break;
        default: s = -cr; c = sr; break;
    }
}

double VegMath::sin(double x) {
    double s, c;
    sincos(x, s, c);
    return s;
}

double VegMath::cos(double x) {
    double s, c;
    sincos(x, s, c);
    return c;
}

}  // namespace native
