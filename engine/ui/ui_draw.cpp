/*
 * Drawing helpers that append text, dials, gauges, map shapes and sights to an ImDrawList given by
 * the caller, keeping no state between calls. Dial angles are in radians, zero at the top and
 * growing clockwise; on_dial() turns them into screen points, and ticks, needles and arrow markers
 * are built on it. gauge() layers these parts into a whole instrument, and MapView converts
 * between world and screen positions.
 */
#include "engine/ui/ui_draw.h"

#include <algorithm>
#include <cmath>

namespace eng::ui_draw {

ImU32 rgba(const Color& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w)); }
ImU32 rgba(const Color& c, float alpha_scale) { return rgba(Color(c.x, c.y, c.z, c.w * alpha_scale)); }

// Screen y grows downwards, hence the minus: angle 0 gives the point r above c, and pi/2 the point
// r to its right. A negative r lands on the opposite side, which needle() and arrow_marker() rely
// on.
ImVec2 on_dial(ImVec2 c, float r, float a) { return ImVec2(c.x + r * std::sin(a), c.y - r * std::cos(a)); }

ImVec2 text_size(ImFont* font, float size, std::string_view text) {
    if (!font) return ImVec2(0, 0);
    // The huge width and the zero wrap width turn wrapping off. The end pointer is passed because
    // a string_view need not end in a null.
    return font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
}

// Draws back to front: shadow, outline, then the text itself, so the fill stays on top. The
// outline is eight shifted copies, which makes outlined text cost nine times the glyphs, or ten
// with a shadow.
void text_outlined(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 col, std::string_view text,
                   ImU32 outline, float outline_px, bool shadow) {
    if (!dl || !font || text.empty()) return;
    const char* b = text.data();
    const char* e = b + text.size();
    if (shadow) {
        // Keeps the outline's colour and halves its alpha, so 255 becomes 127.
        ImU32 sh = (outline & ~IM_COL32_A_MASK) | (((outline >> IM_COL32_A_SHIFT) & 0xFF) / 2 << IM_COL32_A_SHIFT);
        dl->AddText(font, size, ImVec2(pos.x + 2 * outline_px, pos.y + 2 * outline_px), sh, b, e);
    }
    if (outline_px > 0) {
        static const float d[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (auto& o : d) dl->AddText(font, size, ImVec2(pos.x + o[0] * outline_px, pos.y + o[1] * outline_px), outline, b, e);
    }
    dl->AddText(font, size, pos, col, b, e);
}

// Splits at newlines, then wraps each paragraph to width. Blank lines are kept: "a\n" gives "a"
// and an empty line, and empty text gives one empty line, because the loop also runs with start
// equal to the length. Spaces at a wrap point are dropped from both sides.
std::vector<std::string> wrap_lines(ImFont* font, float size, std::string_view text, float width) {
    std::vector<std::string> out;
    if (!font) return out;
    // The wrap call wants a factor relative to the baked size: 12 px text on a 24 px font gives
    // 0.5.
    const float scale = size / font->FontSize;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        const char* p = para.data();
        const char* end = p + para.size();
        if (p == end) out.emplace_back();
        while (p < end) {
            const char* cut = font->CalcWordWrapPositionA(scale, p, end, std::max(width, 1.0f));
            if (cut == p) cut = p + 1;  // a glyph wider than the box still goes somewhere
            // Keep UTF-8 sequences whole.
            while (cut < end && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
            const char* line_end = cut;
            while (line_end > p && line_end[-1] == ' ') --line_end;
            out.emplace_back(p, size_t(line_end - p));
            p = cut;
            while (p < end && *p == ' ') ++p;
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

void arc(ImDrawList* dl, ImVec2 c, float r, float a0, float a1, ImU32 col, float thickness, int segments) {
    // Automatic count: about one segment per 6 px of arc, at least 8. A half circle of radius 60
    // is 188 px long and gets 31.
    if (segments <= 0) segments = std::max(8, int(std::abs(a1 - a0) * r / 6.0f));
    // ImGui's arcs run from +X counter-clockwise in screen space (y down: clockwise on
    // screen); a dial angle a is the ImGui angle a - pi/2.
    dl->PathArcTo(c, r, a0 - PI / 2, a1 - PI / 2, segments);
    dl->PathStroke(col, 0, thickness);
}

// count is the number of intervals, so count + 1 ticks are drawn, both ends included. Ticks run
// inwards from r.
void dial_ticks(ImDrawList* dl, ImVec2 c, float r, float length, float a0, float a1, int count, ImU32 col,
                float thickness) {
    if (count < 1) return;
    for (int i = 0; i <= count; ++i) {
        float a = a0 + (a1 - a0) * float(i) / float(count);
        dl->AddLine(on_dial(c, r, a), on_dial(c, r - length, a), col, thickness);
    }
}

void needle(ImDrawList* dl, ImVec2 c, float length, float a, ImU32 col, float thickness, float tail) {
    // The negative radius carries the line past the centre by tail, opposite the tip.
    dl->AddLine(on_dial(c, -tail, a), on_dial(c, length, a), col, thickness);
    dl->AddCircleFilled(c, thickness * 1.6f, col);
}

// Maps value linearly from min..max to a0..a1: with 0 to 100, a value of 25 lies a quarter of the
// way. A zero span or a non-finite value rests at a0. Clamping acts on the fraction, so a scale
// with min above max works too.
float gauge_angle(const GaugeStyle& s, float value) {
    float span = s.max - s.min;
    float t = span != 0 && std::isfinite(value) ? (value - s.min) / span : 0.0f;
    if (s.clamp) t = std::clamp(t, 0.0f, 1.0f);
    return s.a0 + (s.a1 - s.a0) * t;
}

void gauge(ImDrawList* dl, ImVec2 c, float r, const GaugeStyle& s, float value) {
    dl->AddCircleFilled(c, r, s.face, 48);
    dl->AddCircle(c, r, s.rim, 48, std::max(1.0f, r * 0.04f));
    // With 10 major and 5 minor divisions there are 50 small intervals. The longer major ticks,
    // drawn afterwards, cover each fifth small one.
    const int minors = std::max(1, s.major) * std::max(1, s.minor);
    dial_ticks(dl, c, r * 0.92f, r * 0.08f, s.a0, s.a1, minors, s.ticks, std::max(1.0f, r * 0.015f));
    dial_ticks(dl, c, r * 0.92f, r * 0.18f, s.a0, s.a1, std::max(1, s.major), s.ticks, std::max(1.5f, r * 0.035f));
    needle(dl, c, r * 0.78f, gauge_angle(s, value), s.hand, std::max(1.5f, r * 0.04f), r * 0.12f);
}

float bearing_offset(float bearing_deg, float heading_deg) {
    // fmod keeps the sign and stays within 360 either way, so one correction is enough to reach
    // the range above -180 up to 180. Bearing 10 at heading 350 gives -340, then 20.
    float d = std::fmod(bearing_deg - heading_deg, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

// Scales the offset from world_center to pixels, then rotates it; positive rotation turns the map
// clockwise on screen.
ImVec2 MapView::to_screen(Vec2 w) const {
    float dx = (w.x - world_center.x) * px_per_m, dy = (w.y - world_center.y) * px_per_m;
    float cs = std::cos(rotation), sn = std::sin(rotation);
    return ImVec2(screen_center.x + dx * cs - dy * sn, screen_center.y + dx * sn + dy * cs);
}

// The inverse of to_screen(): rotates back, then divides by the scale. A zero scale gives
// world_center instead of dividing by zero.
Vec2 MapView::to_world(ImVec2 s) const {
    float dx = s.x - screen_center.x, dy = s.y - screen_center.y;
    float cs = std::cos(rotation), sn = std::sin(rotation);
    float k = px_per_m != 0 ? 1.0f / px_per_m : 0.0f;
    return Vec2(world_center.x + (dx * cs + dy * sn) * k, world_center.y + (-dx * sn + dy * cs) * k);
}

void dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float thickness, float dash, float gap) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0 || dash <= 0) return;
    float ux = dx / len, uy = dy / len;
    // A positive dash and a gap of at least 0 keep the step above zero, so the loop ends. The last
    // dash is cut at b: length 9 with dash 4 and gap 2 draws 0-4 and 6-9.
    const float step = dash + std::max(gap, 0.0f);
    for (float t = 0; t < len; t += step) {
        float e = std::min(t + dash, len);
        dl->AddLine(ImVec2(a.x + ux * t, a.y + uy * t), ImVec2(a.x + ux * e, a.y + uy * e), col, thickness);
    }
}

void dashed_circle(ImDrawList* dl, ImVec2 c, float r, ImU32 col, float thickness, int dashes) {
    if (dashes < 1) return;
    const float step = TAU / float(dashes);
    // Each dash fills half its step: 12 dashes give 30 degree steps with 15 drawn.
    for (int i = 0; i < dashes; ++i) arc(dl, c, r, i * step, i * step + step * 0.5f, col, thickness, 6);
}

// h holds half extents, so the box is twice h in size. With positive h the corners run clockwise
// on screen, the winding ImGui's smoothed fills expect.
void rotated_rect(ImDrawList* dl, ImVec2 c, ImVec2 h, float angle, ImU32 col, bool filled, float thickness) {
    float cs = std::cos(angle), sn = std::sin(angle);
    auto p = [&](float x, float y) { return ImVec2(c.x + x * cs - y * sn, c.y + x * sn + y * cs); };
    ImVec2 q[4] = {p(-h.x, -h.y), p(h.x, -h.y), p(h.x, h.y), p(-h.x, h.y)};
    if (filled)
        dl->AddQuadFilled(q[0], q[1], q[2], q[3], col);
    else
        dl->AddQuad(q[0], q[1], q[2], q[3], col, thickness);
}

// The tip sits exactly on the given point and the body trails behind it; at angle 0 the arrow
// points up with its base length below.
void arrow_marker(ImDrawList* dl, ImVec2 tip, float a, float length, float width, ImU32 col) {
    ImVec2 base = on_dial(tip, -length, a);
    ImVec2 l = on_dial(base, width * 0.5f, a - PI / 2), r = on_dial(base, width * 0.5f, a + PI / 2);
    dl->AddTriangleFilled(tip, r, l, col);
}

void crosshair(ImDrawList* dl, ImVec2 c, float gap, float length, ImU32 col, float thickness) {
    dl->AddLine(ImVec2(c.x - gap - length, c.y), ImVec2(c.x - gap, c.y), col, thickness);
    dl->AddLine(ImVec2(c.x + gap, c.y), ImVec2(c.x + gap + length, c.y), col, thickness);
    dl->AddLine(ImVec2(c.x, c.y - gap - length), ImVec2(c.x, c.y - gap), col, thickness);
    dl->AddLine(ImVec2(c.x, c.y + gap), ImVec2(c.x, c.y + gap + length), col, thickness);
}

}  // namespace eng::ui_draw
