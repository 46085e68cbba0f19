#pragma once
// The graphics values: one typed table with each key's text (as in settings.cfg), its desktop
// and mobile defaults and the range a file, a switch or a screen may set. Code names a value by
// its typed key (gfx::hour), so a misspelt key does not compile and no reader writes a default.
#include <array>
#include <string_view>

#include "engine/core/variant.h"

namespace game {

struct GraphicsEntry {
    int index;        // place in the table: the order of the file
    const char* key;  // the text in settings.cfg
    bool is_bool;
    double desktop, mobile;
    double min, max;  // bools: 0..1
};

template <class T>
struct GraphicsKey {
    GraphicsEntry entry;
};
using GraphicsBool = GraphicsKey<bool>;
using GraphicsFloat = GraphicsKey<double>;

namespace gfx {
// clang-format off
inline constexpr GraphicsBool  shadows        {{ 0, "shadows",         true,  1,      1,     0,   1}};
inline constexpr GraphicsBool  tree_shadows   {{ 1, "tree_shadows",    true,  0,      0,     0,   1}};
inline constexpr GraphicsBool  ssao           {{ 2, "ssao",            true,  1,      0,     0,   1}};
inline constexpr GraphicsBool  glow           {{ 3, "glow",            true,  1,      0,     0,   1}};
inline constexpr GraphicsBool  fog            {{ 4, "fog",             true,  1,      1,     0,   1}};
inline constexpr GraphicsBool  film           {{ 5, "film",            true,  0,      0,     0,   1}};
inline constexpr GraphicsBool  grass          {{ 6, "grass",           true,  1,      1,     0,   1}};
inline constexpr GraphicsBool  wind           {{ 7, "wind",            true,  1,      0,     0,   1}};
inline constexpr GraphicsBool  fps            {{ 8, "fps",             true,  1,      1,     0,   1}};
// Millions of 3D pixels; a hand-edited file may go well beyond what the screen offers.
inline constexpr GraphicsFloat budget         {{ 9, "budget",          false, 1.1,    0.4,   0.1, 10}};
inline constexpr GraphicsFloat hour           {{10, "hour",            false, 12.5,   12.5,  0,   24}};
inline constexpr GraphicsBool  lod_fade       {{11, "lod_fade",        true,  1,      0,     0,   1}};
inline constexpr GraphicsFloat tree_near      {{12, "tree_near",       false, 1.0,    0.5,   0.1, 4}};
inline constexpr GraphicsFloat tree_mid       {{13, "tree_mid",        false, 1.0,    0.5,   0.1, 4}};
inline constexpr GraphicsBool  billboards     {{14, "billboards",      true,  1,      1,     0,   1}};
inline constexpr GraphicsFloat billboard_range{{15, "billboard_range", false, 3000.0, 900.0, 0,   10000}};
inline constexpr GraphicsFloat grass_near     {{16, "grass_near",      false, 55.0,   20.0,  0,   300}};
inline constexpr GraphicsBool  grass_far      {{17, "grass_far",       true,  1,      0,     0,   1}};
inline constexpr GraphicsFloat grass_far_range{{18, "grass_far_range", false, 130.0,  60.0,  0,   600}};
inline constexpr GraphicsFloat dirt_edge      {{19, "dirt_edge",       false, 7.0,    7.0,   0,   50}};
inline constexpr GraphicsFloat squad_ui       {{20, "squad_ui",        false, 1.0,    1.0,   0.5, 4}};
// clang-format on

inline constexpr std::array<const GraphicsEntry*, 21> ALL{
    &shadows.entry,    &tree_shadows.entry, &ssao.entry,       &glow.entry,      &fog.entry,
    &film.entry,       &grass.entry,        &wind.entry,       &fps.entry,       &budget.entry,
    &hour.entry,       &lod_fade.entry,     &tree_near.entry,  &tree_mid.entry,  &billboards.entry,
    &billboard_range.entry, &grass_near.entry, &grass_far.entry, &grass_far_range.entry,
    &dirt_edge.entry,  &squad_ui.entry,
};

constexpr bool table_in_order() {
    for (size_t i = 0; i < ALL.size(); ++i)
        if (ALL[i]->index != int(i) || ALL[i]->min > ALL[i]->max) return false;
    return true;
}
static_assert(table_in_order(), "graphics table: every key at its own index, ranges low to high");

// The entry of a key's text, nullptr for a key the table does not have.
const GraphicsEntry* find(std::string_view key);
}  // namespace gfx

// One set of graphics values (the user's, or the defaults).
class GraphicsValues {
public:
    explicit GraphicsValues(bool mobile = false);

    bool get(GraphicsBool k) const { return _v[size_t(k.entry.index)] != 0.0; }
    double get(GraphicsFloat k) const { return _v[size_t(k.entry.index)]; }
    void set(GraphicsBool k, bool v) { _v[size_t(k.entry.index)] = v ? 1.0 : 0.0; }
    // Clamped into the key's range; a value that is not finite is refused with a warning.
    void set(GraphicsFloat k, double v);

    // By the key's text, for the settings file and the settings screen: a bool key takes a bool,
    // a number key any finite number (clamped). An unknown key or a wrong type is refused with a
    // warning, and false.
    bool set_value(std::string_view key, const eng::Variant& v);
    bool set_value(const GraphicsEntry& e, const eng::Variant& v);
    // As the file writes it: a bool or a float.
    eng::Variant value(const GraphicsEntry& e) const;
    eng::Variant value(std::string_view key) const;  // nil for an unknown key

    bool operator==(const GraphicsValues&) const = default;

private:
    std::array<double, gfx::ALL.size()> _v{};
};

}  // namespace game
