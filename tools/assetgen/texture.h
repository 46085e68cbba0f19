#pragma once
// Procedural RGBA images, written as PNG.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace ag {

class Image {
public:
    Image(int width, int height, const glm::vec4& fill = glm::vec4(0, 0, 0, 1));
    int width() const { return _w; }
    int height() const { return _h; }
    glm::vec4 get(int x, int y) const;
    void set(int x, int y, const glm::vec4& c);
    void fill_rect(int x, int y, int w, int h, const glm::vec4& c);
    // Adds per-pixel grey noise of +-amount.
    void noise(float amount, uint32_t seed);
    void checker(int cell, const glm::vec4& a, const glm::vec4& b);
    // Smooth value noise in [0, 1] with the given cell size, tiling across the edges.
    float value_noise(float x, float y, int cell, uint32_t seed) const;
    std::vector<uint8_t> png() const;

private:
    int _w, _h;
    std::vector<uint8_t> _px;
};

}  // namespace ag
