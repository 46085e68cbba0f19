/*
 * Turns palette colours, strings and rectangles into ImGui draw-list calls, and cleans outside
 * text for display. text() and panel() draw nothing on a null draw list, and text() returns a zero
 * size for the null font that font() gives without a Ui. Nothing is kept between calls.
 */
#include "game/ui/ui_look.h"

#include <algorithm>

#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"

namespace game::look {

ImU32 col(const eng::Color& c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, std::clamp(c.w * alpha_scale, 0.0f, 1.0f)));
}

ImFont* font(const eng::Ui* ui, float px, bool bold) {
    return ui ? ui->font(bold ? eng::UiFont::Bold : eng::UiFont::Regular, px) : nullptr;
}

ImVec2 text_size(ImFont* f, float px, std::string_view s) { return eng::ui_draw::text_size(f, px, s); }

ImVec2 text(ImDrawList* dl, ImFont* f, float px, ImVec2 anchor, Align align, std::string_view s,
            const eng::Color& colour) {
    ImVec2 block(0, 0);
    if (!f || s.empty()) return block;
    const ImU32 c = col(colour);
    // The outline's alpha is scaled by the text's, so fading type loses its rim too:
    // half-transparent text gets 0.75 * 0.5 = 0.375.
    const ImU32 outline = col(OUTLINE, colour.w);
    // A thicker rim for big type keeps it readable over bright sand.
    const float rim = px >= 26.0f ? 2.0f : px >= 18.0f ? 1.5f : 1.0f;
    float y = anchor.y;
    size_t start = 0;
    // The bound is inclusive so that a closing line break still counts its empty last line: one
    // letter and a break measure 2 * px high.
    while (start <= s.size()) {
        size_t nl = s.find('\n', start);
        std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        ImVec2 sz = text_size(f, px, line);
        float x = align == Align::Left ? anchor.x : align == Align::Center ? anchor.x - sz.x * 0.5f : anchor.x - sz.x;
        if (dl && !line.empty()) eng::ui_draw::text_outlined(dl, f, px, ImVec2(std::floor(x), std::floor(y)), c, line, outline, rim);
        block.x = std::max(block.x, sz.x);
        y += px;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    block.y = y - anchor.y;
    return block;
}

void panel(ImDrawList* dl, ImVec2 min, ImVec2 max, const eng::Color& colour, float rounding) {
    if (dl && max.x > min.x && max.y > min.y) dl->AddRectFilled(min, max, col(colour), rounding);
}

std::string plain_text(std::string_view s, size_t max_chars) {
    std::string out;
    out.reserve(std::min(s.size(), max_chars * 4));
    size_t chars = 0;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an invalid
        // lead. A sequence running past the end is broken too.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // Tested before adding, so text of exactly max_chars passes whole. With max_chars 3,
        // "abcde" has its "c" removed and ends as "ab…".
        if (chars == max_chars) {
            // One more character would not fit: end with the ellipsis in place of the last one.
            if (!out.empty()) {
                size_t cut = out.size() - 1;
                while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
                out.resize(cut);
            }
            out += "\u2026";
            return out;
        }
        if (!ok) {
            out += '?';
            // Skipping a single byte lets decoding pick up again at the next valid lead byte.
            i += 1;
        } else if (len == 1 && (c < 0x20 || c == 0x7F)) {
            out += ' ';
            i += 1;
        } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            out += ' ';  // C1 controls
            i += 2;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
        ++chars;
    }
    return out;
}

}  // namespace game::look
