#pragma once
// Each side's store of gear the bots take their kit from: a building at its airfield's
// "armory" spawn, a count per gear id, racks that show one piece of sixteen kinds as gear lying
// in the world, and a restock every 40 s. Its state is the world's (`Armory::State`).
#include <array>
#include <map>
#include <optional>
#include <string>

#include "engine/core/math.h"

namespace game {

class World;

class Armory {
public:
    static constexpr int SIDES = 2;
    static constexpr float RESTOCK = 40.0f;
    static constexpr float REACH = 250.0f;
    static constexpr int64_t RACK_BASE = 7000;
    static constexpr int SLOTS = 16;
    static constexpr const char* MODEL = "armory";

    struct Stock {
        const char* id;
        int count;
    };
    // The full count of each id for a side at scale 1.
    static constexpr std::array<Stock, 20> STOCK{{
        {"rifle_heavy", 6},   {"rifle_light", 6},    {"rifle_battle", 3},  {"mg_light", 3},
        {"smg_stock", 4},     {"smg_compact", 3},    {"sniper_bolt", 3},   {"sniper_dmr", 3},
        {"sniper_heavy", 1},  {"rifle_scoped", 2},   {"launcher", 5},      {"launcher_guided", 2},
        {"pistol", 10},       {"grenade_frag", 40},  {"grenade_smoke", 10}, {"grenade_flash", 10},
        {"medkit_large", 8},  {"defibrillator", 5},  {"binoculars_60", 6}, {"vest_light", 20},
    }};
    // What rack slot i shows.
    static constexpr std::array<const char*, SLOTS> SHOWN{
        "rifle_heavy", "rifle_light", "rifle_battle", "mg_light",     "smg_stock",     "sniper_bolt",
        "sniper_dmr",  "launcher",    "launcher_guided", "pistol",    "grenade_frag",  "grenade_smoke",
        "grenade_flash", "medkit_large", "defibrillator", "binoculars_60"};

    // The world's armories.
    struct State {
        std::array<std::optional<std::map<std::string, int>>, SIDES> stock;  // none: no armory
        std::array<eng::Vec3, SIDES> position{};
        std::array<int, SIDES> scale{1, 1};
        float timer = 0.0f;
        bool quiet = false;  // while raised, takes are free
    };

    // The world-build stage: both sides' buildings, walls, stocks and racks.
    static void build(World& w);
    // A side's stock opens full at a point (the building places it; tests call it alone).
    static void open(World& w, int side, const eng::Vec3& at);

    static void set_scale(World& w, int side, int k);
    static int full(const World& w, int side, const std::string& id);
    static int count(const World& w, int side, const std::string& id);
    static bool has_any(const World& w, int side);
    // Infinitely far for a side without one.
    static eng::Vec3 position_of(const World& w, int side);
    // One piece taken near a point; on the last piece of a racked id the rack item goes too
    // (where this peer keeps the world's gear).
    static bool take(World& w, int side, const std::string& id, const eng::Vec3& near);
    static void tick(World& w, float seconds);
    static void set_quiet(World& w, bool on);

    static int64_t rack_gid(int side, int slot) { return RACK_BASE + 100 * side + slot; }
    static int stock_index(const std::string& id);
    static int slot_of(const std::string& id);
};

}  // namespace game
