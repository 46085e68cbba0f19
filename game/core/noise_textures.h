#pragma once
// The two global noise pictures the shaders sample: smooth gradient noise with fractal
// octaves, and cellular (second-nearest minus nearest feature point). Both tile seamlessly and
// are normalised to 0..255.
#include <cstdint>
#include <memory>
#include <vector>

namespace eng {
class Renderer;
class Texture;
}

namespace game {

class NoiseTextures {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;  // one channel, row by row
    };
    static constexpr int SIZE = 512;

    // Simplex-lattice gradient noise (4-point kernel), fractal sum of octaves.
    static Image smooth(int size, double frequency, int octaves, int seed);
    // Worley noise, value F2 - F1 with Euclidean distance.
    static Image cells(int size, double frequency, int seed);

    // The game's two textures with their fixed parameters.
    static Image noise_tex() { return smooth(SIZE, 0.012, 5, 11); }
    static Image cells_tex() { return cells(SIZE, 0.03, 23); }

    // A picture as the grey data texture the shaders sample (linear, not a colour).
    static std::shared_ptr<eng::Texture> texture(const Image& img);
    // Both textures as the renderer's globals "g_noise" and "g_cells".
    static void install(eng::Renderer& renderer);

    // Raw samples (about -1..1 for smooth, >= 0 for cells), exposed for tests.
    static double simplex(int seed, double x, double y);
    // period > 0 repeats the cells every period units on both axes.
    static double worley(int seed, double x, double y, int period = 0);
};

}  // namespace game
