#pragma once
// Draw-list helpers for the custom-drawn layers: outlined type, dials and gauges, compass
// marks, map layers in world coordinates, and sights. Angles on dials are radians clockwise
// from straight up (12 o'clock), as instruments read.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace eng::ui_draw {

ImU32 rgba(const Color& c);
ImU32 rgba(const Color& c, float alpha_scale);
// The point at distance r from c toward dial angle a.
ImVec2 on_dial(ImVec2 c, float r, float a);

// Type with a dark outline (8 offsets) and, when asked, a soft shadow below right.
void text_outlined(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 col, std::string_view text,
                   ImU32 outline = IM_COL32(0, 0, 0, 190), float outline_px = 1.5f, bool shadow = true);
ImVec2 text_size(ImFont* font, float size, std::string_view text);
// Breaks text into lines no wider than width (words kept whole where they fit; explicit
// line breaks kept). For text aligned right or to the bottom, placed line by line.
std::vector<std::string> wrap_lines(ImFont* font, float size, std::string_view text, float width);

// Dials.
void arc(ImDrawList* dl, ImVec2 c, float r, float a0, float a1, ImU32 col, float thickness, int segments = 0);
// count ticks evenly from a0 to a1 inclusive, from radius r inward by length.
void dial_ticks(ImDrawList* dl, ImVec2 c, float r, float length, float a0, float a1, int count, ImU32 col,
                float thickness);
void needle(ImDrawList* dl, ImVec2 c, float length, float a, ImU32 col, float thickness, float tail = 0.0f);

struct GaugeStyle {
    float min = 0.0f, max = 1.0f;
    float a0 = -2.356f, a1 = 2.356f;  // a 270-degree sweep, open at the bottom
    int major = 5;                     // major intervals
    int minor = 4;                     // minor intervals in each major one
    ImU32 face = IM_COL32(12, 13, 14, 210);
    ImU32 rim = IM_COL32(180, 180, 170, 255);
    ImU32 ticks = IM_COL32(235, 232, 220, 255);
    ImU32 hand = IM_COL32(250, 120, 40, 255);
    bool clamp = true;  // the hand stops at the ends
};
// The dial angle of value on the style's sweep.
float gauge_angle(const GaugeStyle& s, float value);
void gauge(ImDrawList* dl, ImVec2 c, float r, const GaugeStyle& s, float value);

// Compass strips: x of a bearing (degrees) on a strip centred on heading_deg, and its
// offset from the heading wrapped to -180..180.
float bearing_offset(float bearing_deg, float heading_deg);

// A map layer: world (x, z) to screen and back, north (-Z) up unless rotated.
struct MapView {
    Vec2 world_center{0.0f};   // (x, z)
    ImVec2 screen_center{0, 0};
    float px_per_m = 1.0f;
    float rotation = 0.0f;     // radians, the map turned clockwise on screen

    ImVec2 to_screen(Vec2 world) const;
    Vec2 to_world(ImVec2 screen) const;
};
void dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float thickness, float dash, float gap);
void dashed_circle(ImDrawList* dl, ImVec2 c, float r, ImU32 col, float thickness, int dashes);
// A rectangle of half size h turned by angle (clockwise on screen) about its centre.
void rotated_rect(ImDrawList* dl, ImVec2 c, ImVec2 h, float angle, ImU32 col, bool filled, float thickness = 1.0f);
// A triangle pointing along dial angle a with its tip at tip.
void arrow_marker(ImDrawList* dl, ImVec2 tip, float a, float length, float width, ImU32 col);

// Sights: four strokes from gap to gap + length around c.
void crosshair(ImDrawList* dl, ImVec2 c, float gap, float length, ImU32 col, float thickness);

}  // namespace eng::ui_draw
