#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/core/noise_textures.h"

using game::NoiseTextures;

namespace {
// Mean step across the wrap seam against the mean step between neighbours inside.
double seam_ratio(const NoiseTextures::Image& img) {
    double inside = 0, seam = 0;
    int n = img.width;
    for (int y = 0; y < n; ++y) {
        const uint8_t* row = &img.pixels[size_t(y) * n];
        seam += std::abs(int(row[0]) - int(row[n - 1]));
        inside += std::abs(int(row[n / 2]) - int(row[n / 2 - 1]));
    }
    for (int x = 0; x < n; ++x) {
        seam += std::abs(int(img.pixels[size_t(x)]) - int(img.pixels[size_t(n - 1) * n + x]));
        inside += std::abs(int(img.pixels[size_t(n / 2) * n + x]) - int(img.pixels[size_t(n / 2 - 1) * n + x]));
    }
    return seam / std::max(1.0, inside);
}
}  // namespace

TEST(NoiseTextures, BothTexturesTileFillTheRangeAndRepeatBySeed) {
    for (auto img : {NoiseTextures::smooth(128, 0.048, 5, 11), NoiseTextures::cells(128, 0.12, 23)}) {
        ASSERT_EQ(img.pixels.size(), 128u * 128u);
        auto [lo, hi] = std::minmax_element(img.pixels.begin(), img.pixels.end());
        EXPECT_EQ(*lo, 0);
        EXPECT_EQ(*hi, 255);
        EXPECT_LT(seam_ratio(img), 1.6);  // no visible edge where the picture wraps
    }
    EXPECT_EQ(NoiseTextures::smooth(64, 0.05, 3, 11).pixels, NoiseTextures::smooth(64, 0.05, 3, 11).pixels);
    EXPECT_NE(NoiseTextures::smooth(64, 0.05, 3, 11).pixels, NoiseTextures::smooth(64, 0.05, 3, 12).pixels);
}

TEST(NoiseTextures, SimplexIsContinuousAndBounded) {
    double peak = 0, worst_step = 0;
    for (int i = 0; i < 20000; ++i) {
        double x = i * 0.0137, y = i * 0.0071 - 40.0;
        double a = NoiseTextures::simplex(3, x, y), b = NoiseTextures::simplex(3, x + 1e-4, y);
        peak = std::max(peak, std::abs(a));
        worst_step = std::max(worst_step, std::abs(a - b));
    }
    EXPECT_LT(peak, 1.2);
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(worst_step, 0.01);  // a missing lattice point would show as a jump
}

// The lattice hash wraps on purpose; done in unsigned arithmetic it must give the very pictures
// the ground was tuned on, far from the origin too.
TEST(NoiseTextures, PicturesStayTheOnesTheGroundWasTunedOn) {
    auto fnv = [](const std::vector<uint8_t>& px) {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    EXPECT_EQ(fnv(NoiseTextures::smooth(64, 0.05, 3, 11).pixels), 12650376781652657559ull);
    EXPECT_EQ(fnv(NoiseTextures::cells(64, 0.12, 23).pixels), 10873190633620821621ull);
    double far = NoiseTextures::simplex(5, 3.0e9, -7.0e9) + NoiseTextures::worley(5, -2.5e9, 4.0e9, 0);
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_NEAR(far, 0.194541871155, 1e-9);
}
