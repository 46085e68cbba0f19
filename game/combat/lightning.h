#pragma once
// One short-lived forked lightning bolt between two points: a zigzag and one or two branches,
// drawn as bands that face the camera (their side and width in the texture coordinates, the
// line's tangent as normal) with a brightness that flickers and dies within 0.21 s.
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"

namespace game {

class Lightning : public eng::MeshInstance {
public:
    static constexpr float LIFE = 0.21f;
    static constexpr int SEGMENTS = 12;
    static constexpr float WIDTH = 2.2f;
    static constexpr int BRANCH_SEGMENTS = 6;
    static constexpr float BRANCH_WIDTH = 1.0f;
    static constexpr float JAG = 0.07f;        // side offsets, as a share of the length
    static constexpr float CULL_MARGIN = 200.0f;
    static constexpr const char* SHADER = "bolt";

    explicit Lightning(uint32_t seed = 0x1b01);

    // A bolt from `from` to `to` under world; it removes itself after LIFE.
    static Lightning* strike(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to);

    // The points of a zigzag from a to b of n segments: a, n - 1 jagged inner points, b.
    static std::vector<eng::Vec3> zigzag(const eng::Vec3& a, const eng::Vec3& b, int n, std::mt19937& rng);
    // One band along the points, of width w narrowing toward its end, as a surface's arrays.
    static eng::MeshArrays strip(const std::vector<eng::Vec3>& pts, float w);
    // The brightness t seconds after the strike.
    static float brightness(float t);
    // Builds the main bolt and its branches into the mesh.
    void build(const eng::Vec3& from, const eng::Vec3& to);

    float age() const { return _t; }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    std::mt19937 _rng;
    float _t = 0.0f;
};

}  // namespace game
