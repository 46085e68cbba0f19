#pragma once
// The game's screen look, shared by the heads-up display and the menus: its colours, type on
// the world (warm white with a dark outline and shadow), translucent panels, and the one way
// text from outside (nicks, chat, room names, server messages) is made safe to show. Widget
// screens get the same palette from the engine's theme (engine/ui/ui.cpp); these are for what
// is drawn on draw lists.
//
// Every drawing call here takes text as plain text: nothing in it is ever read as a format.
#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/math.h"

namespace eng {
class Ui;
}

namespace game::look {

// Colours.
inline const eng::Color TEXT{1.0f, 0.96f, 0.88f, 1.0f};        // every HUD line
inline const eng::Color AMBER{1.0f, 0.85f, 0.5f, 1.0f};        // engines off, crash notice, reverse
inline const eng::Color ALARM{1.0f, 0.45f, 0.3f, 1.0f};        // stall, too slow
inline const eng::Color WRECK{1.0f, 0.4f, 0.3f, 1.0f};         // the vehicle is wrecked
inline const eng::Color LOCK{1.0f, 0.22f, 0.15f, 1.0f};        // missile lock
inline const eng::Color ACCENT{0.78f, 0.62f, 0.34f, 1.0f};     // sand: chat senders, highlights
inline const eng::Color MUTED{0.62f, 0.6f, 0.56f, 1.0f};       // placeholders, disabled text
inline const eng::Color PANEL{0.04f, 0.045f, 0.05f, 0.55f};    // boxes behind HUD text
inline const eng::Color OUTLINE{0.0f, 0.0f, 0.0f, 0.75f};
inline constexpr float ROUNDING = 8.0f;

ImU32 col(const eng::Color& c, float alpha_scale = 1.0f);

// Fonts of the ladder: the baked size nearest at or above px. Null without a Ui.
ImFont* font(const eng::Ui* ui, float px, bool bold = false);

enum class Align { Left, Center, Right };

// Outlined type with a shadow. Lines break at '\n' only; each line is aligned on x about
// anchor.x, the first line's top at anchor.y. Returns the block's size.
ImVec2 text(ImDrawList* dl, ImFont* f, float px, ImVec2 anchor, Align align, std::string_view s,
            const eng::Color& colour = TEXT);
ImVec2 text_size(ImFont* f, float px, std::string_view s);
// A translucent rounded box.
void panel(ImDrawList* dl, ImVec2 min, ImVec2 max, const eng::Color& colour = PANEL, float rounding = ROUNDING);

// Text from outside made safe to draw: control characters (line breaks too, so a message
// cannot fake lines of its own) become blanks, broken UTF-8 becomes "?", and it is cut to at
// most max_chars characters with "…" at the end. Everything else stays as it came ("%s" too).
std::string plain_text(std::string_view s, size_t max_chars);

// Caps the game uses for outside text.
inline constexpr size_t NICK_MAX = 32;
inline constexpr size_t TEXT_MAX = 200;

}  // namespace game::look
