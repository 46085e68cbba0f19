#pragma once
// What the vitals display shows of the hand weapon while on foot: the black mask and reticle
// of a scope or of binoculars with their magnification and range, the guided launcher's lock
// box, and the reload and use bars. Drawn into the vitals display's layer, first of all.
#include <string>
#include <vector>

#include <imgui.h>

#include "engine/core/math.h"

namespace eng {
class Camera;
class Node3D;
class Ui;
}  // namespace eng

namespace game {

class Arms;

class ArmsSight {
public:
    // The mask's circles in canvas pixels: inside them the view shows, outside it is black.
    struct Mask {
        bool on = false;
        eng::Vec2 c1{0.0f}, c2{0.0f};
        float r = 100.0f;
    };
    // The mask a scoped view asks for on a canvas of w by h (binoculars: two circles).
    static Mask mask_for(bool binoculars, float w, float h);
    // The mask's opacity at a canvas point: 0 inside, 1 outside, a soft edge 6 pixels wide.
    static float mask_alpha(const Mask& m, const eng::Vec2& p);
    // The magnification as the sight writes it.
    static std::string zoom_text(float zoom);
    // A target's rectangle on the screen (min, max): the corners of its box colliders, else a
    // 4 by 3 m box on its origin; points behind the camera are left out (all behind: empty at
    // the origin).
    static std::pair<eng::Vec2, eng::Vec2> screen_rect(const eng::Camera& cam, eng::Node3D* target,
                                                       const eng::Vec2& view);

    // The whole arms part over a canvas at origin o of size (w, h).
    static void draw(ImDrawList* dl, eng::Ui& ui, const Arms& arms, ImVec2 o, float w, float h);
    static void draw_mask(ImDrawList* dl, const Mask& m, ImVec2 o, float w, float h);
};

}  // namespace game
