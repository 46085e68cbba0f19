#pragma once
// Draws ImGui draw lists into a CPU picture, without a GPU: for pictures drawn once and kept
// (instrument faces), and for tests that look at what a layer drew. Triangles are filled at
// pixel centres with their interpolated colour times the font atlas (ImGui's own fringes
// give the edges their smoothing) and laid over the picture.
#include <imgui.h>

#include "engine/render/image.h"

namespace eng::ui_raster {

// The shared data a private draw list needs to draw shapes and text of one atlas, without a
// frame in progress. Fonts come from the atlas (built).
struct Canvas {
    explicit Canvas(ImFontAtlas* atlas);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    ImDrawList* list() { return _list; }

private:
    struct Shared;
    Shared* _shared;
    ImDrawList* _list;
};

// Lays every command of dl over img (clipped to each command's rectangle). The atlas gives
// the texels of text; without one everything is drawn as untextured shapes.
void draw(const ImDrawList& dl, ImFontAtlas* atlas, Image& img);

}  // namespace eng::ui_raster
