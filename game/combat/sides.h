#pragma once
// The two sides: which is the home side and which the player's, their names, colours and
// worn-cloth flags, a vehicle's side (its meta "side") with its flag decals, and the flag
// patches on a soldier's sleeves. The catalogue (data/sides.json) and the flag pictures are made
// once for the run and never change after.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/resources.h"
#include "game/combat/side_catalogue.h"

namespace eng {
class Node;
class Node3D;
}  // namespace eng

namespace game {

class Sides {
public:
    static constexpr const char* DATA_PATH = SideCatalogue::DATA_PATH;
    static constexpr int FLAG_W = 192, FLAG_H = 128;
    static constexpr float ASPECT = 1.5f;
    static const eng::Color RIM_DEAD;

    using Spot = FlagSpot;

    static int base_side();
    // The side of the run's settings (those of `from`'s tree) when it names a side, else the
    // home side.
    static int player_side(const eng::Node* from = nullptr);
    static int count();
    static int side_of(const eng::Node* node);
    // Whether a node's side is the player's.
    static bool own(const eng::Node* node);
    static eng::Color color(int side);
    static eng::Color dead_color(int side);
    static std::string title(int side, bool short_name = false);
    // The side's flag picture, drawn once with the catalogue; null for no side.
    static eng::TexturePtr flag(int side);
    // Sets the vehicle's side and puts that side's flags on it: at the model's "Flag_" nodes,
    // else at the spots the data file gives for the model name.
    static void assign(eng::Node3D* body, int side, const std::string& model_name, eng::Node3D* model = nullptr);
    // Replaces the sleeve flag patches of a soldier model; side -1 only removes them.
    static void sleeves(eng::Node3D* model, int side);

    // The flag's picture (CPU) and the shape test behind it, for the cache and tests.
    static eng::Image flag_image(int side);
    // Whether a flag shape covers the point (u, v) of the flag.
    static bool covers(const FlagForm& shape, float u, float v);
    static std::vector<Spot> spots(const std::string& model_name);
    // An HTML colour "#rrggbb" or "#rgb"; white, with a warning, for anything else.
    static eng::Color parse_color(const std::string& text);
};

}  // namespace game
