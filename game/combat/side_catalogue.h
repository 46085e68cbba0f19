#pragma once
// data/sides.json typed once when it is read: the home side, each side's names, colour and flag
// shapes, and the flag decal spots per vehicle model. Every value has one default and one range
// in the tables below; a missing or bad value takes its default, one out of range is clamped,
// each with a warning. Readers take the fields as they are.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/math.h"

namespace eng {
class Variant;
}

namespace game {

// Flag shapes in the flag's own frame: u across (0 left .. 1 right), v down (0 top .. 1 bottom).
struct FlagRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
// The band from the bottom-left corner to the top-right one.
struct FlagDiag {
    float width = 0.0f;
};
struct FlagRing {
    float u = 0.5f, v = 0.5f, radius = 0.0f, width = 0.0f;
};
struct FlagStar {
    float u = 0.5f, v = 0.5f, radius = 0.0f;
    int points = 5;
};
using FlagForm = std::variant<FlagRect, FlagDiag, FlagRing, FlagStar>;

struct FlagShape {
    FlagForm form;
    eng::Color color{1.0f};
};

// One flag decal place on a vehicle: centre (vehicle frame), flank (+1 left, -1 right), size.
struct FlagSpot {
    eng::Vec3 at{0.0f};
    float out = 1.0f;
    float w = 0.6f, h = 0.4f;
};

struct SideDef {
    std::string name;        // translation key of the full name
    std::string short_name;  // translation key of the short one ("short" in the file)
    eng::Color color{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};  // #808080
    std::vector<FlagShape> flag;  // painted in order over white cloth
};

// One number of a shape or a spot: its name in warnings, default and range.
struct SideNumber {
    const char* what;
    float def, min, max;
};

namespace side_keys {
// clang-format off
// A missing size draws nothing; a missing centre is the cloth's middle.
inline constexpr std::array<SideNumber, 4> RECT{{
    {"x", 0.0f, 0.0f, 1.0f}, {"y", 0.0f, 0.0f, 1.0f}, {"w", 0.0f, 0.0f, 1.0f}, {"h", 0.0f, 0.0f, 1.0f}}};
inline constexpr SideNumber DIAG{"width", 0.0f, 0.0f, 2.0f};
inline constexpr std::array<SideNumber, 4> RING{{
    {"u", 0.5f, 0.0f, 1.0f}, {"v", 0.5f, 0.0f, 1.0f}, {"radius", 0.0f, 0.0f, 1.0f}, {"width", 0.0f, 0.0f, 1.0f}}};
// The points are a whole number: a fraction is cut off.
inline constexpr std::array<SideNumber, 4> STAR{{
    {"u", 0.5f, 0.0f, 1.0f}, {"v", 0.5f, 0.0f, 1.0f}, {"radius", 0.0f, 0.0f, 1.0f}, {"points", 5.0f, 2.0f, 24.0f}}};
// A spot is [x, y, z, flank, w, h]: without its place it is left out; the flank is its sign.
inline constexpr float SPOT_REACH = 100.0f;
inline constexpr std::array<SideNumber, 2> SPOT_SIZE{{{"w", 0.6f, 0.01f, 20.0f}, {"h", 0.4f, 0.01f, 20.0f}}};
// clang-format on

template <size_t N>
constexpr bool sound(const std::array<SideNumber, N>& t) {
    for (const SideNumber& n : t)
        if (n.min > n.max || n.def < n.min || n.def > n.max) return false;
    return true;
}
static_assert(sound(RECT) && sound(RING) && sound(STAR) && sound(SPOT_SIZE) && sound(std::array{DIAG}),
              "side keys: ranges low to high, defaults inside them");
static_assert(STAR[3].def == float(FlagStar{}.points) && SPOT_SIZE[0].def == FlagSpot{}.w &&
                  SPOT_SIZE[1].def == FlagSpot{}.h,
              "side keys: the structs' defaults are the tables'");
}  // namespace side_keys

class SideCatalogue {
public:
    static constexpr const char* DATA_PATH = "data/sides.json";
    // The game assumes two sides: a file with fewer gets plain grey ones added.
    static constexpr int MIN_SIDES = 2;

    int player = 0;  // the home side
    std::vector<SideDef> sides;
    std::map<std::string, std::vector<FlagSpot>> spots;  // by model name

    // The parsed file; warnings start with `where`. Never fails: what cannot be read keeps its
    // default, and there are always at least MIN_SIDES sides.
    static SideCatalogue read(const eng::Variant& file, const std::string& where);
    // The file at `path` (a resolved one; "" for none). A missing or malformed file gives two
    // plain grey sides without flags, and says so.
    static SideCatalogue load(const std::string& path);
    // A plain side of that number, as the catalogue adds for a missing one.
    static SideDef plain(int index);
    // An HTML colour "#rrggbb" or "#rgb" (the '#' may be left out); nullopt for anything else.
    static std::optional<eng::Color> color_of(const std::string& text);
};

}  // namespace game
