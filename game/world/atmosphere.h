#pragma once
// The sun, the sky, the environment and the film overlay, tinted by the time of day.
#include <cstdint>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/render/environment.h"
#include "engine/render/render_nodes.h"

namespace game {

class GraphicsValues;

class Atmosphere : public eng::Node3D {
public:
    // Everything the hour changes.
    struct Tint {
        float hour = 0, day = 0, low = 0, night = 0;
        float sun_energy = 0, ambient_energy = 0, exposure = 0;
        eng::Vec3 sun_color{0}, fog_color{0}, zenith{0}, horizon{0}, ground_haze{0};
    };

    // The sun's rotation in degrees about x, y and z; applied y, x, z.
    static inline const eng::Vec3 SUN_ROT{-66.0f, -32.0f, 0.0f};
    // Sunlight travels along this basis's -z axis.
    static const eng::Mat3 SUN_BASIS;
    static constexpr int GRADING_SIZE = 32;
    // Phones and tablets get fewer, shorter shadow cascades.
#if defined(__ANDROID__)
    static constexpr bool MOBILE = true;
#else
    static constexpr bool MOBILE = false;
#endif

    explicit Atmosphere(std::string name = "Atmosphere") : eng::Node3D(std::move(name)) {}

    // Children made by build; the main scene switches their parts with the graphics settings.
    eng::DirectionalLight* sun = nullptr;
    eng::EnvironmentPtr env;
    eng::ScreenOverlay* post = nullptr;
    eng::MaterialPtr sky_mat;
    float hour = 12.5f;

    void build();
    void set_hour(float h);
    // Shadows, ambient occlusion, glow, fog, the film overlay, the hour and the wind from the
    // graphics settings, now and on every change of them.
    void follow_settings();
    void apply_graphics(const GraphicsValues& g);

    static Tint tint_for_hour(float h);
    static eng::ShadowSettings sun_shadow(bool mobile);
    // One colour through the grading curve, channels 0..1.
    static eng::Vec3 grade(const eng::Vec3& c);
    // The 32^3 RGB8 table: 32 slices by blue, each 32 x 32 with red along x, green along y.
    static std::vector<uint8_t> grading_table();

protected:
    void _enter_tree() override;

private:
    void install_environment();
};

}  // namespace game
