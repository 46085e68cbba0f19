#pragma once
// One item's definition from data/gear.json, typed once when the catalogue is read: each key has
// one default and one range in the tables below, a value out of its range is clamped and a value
// of the wrong type replaced by the default, both with a warning. Readers take the fields as
// they are and write no defaults of their own.
#include <array>
#include <string>

#include <glm/vec2.hpp>

namespace eng {
class Variant;
}

namespace game {

using Cells = glm::ivec2;  // columns, rows

struct GearDef {
    std::string id;     // "" for an id the catalogue does not hold
    std::string kind;   // "melee", "rifle", "ammo", "med", ...; "" for none
    std::string slot;   // the equipment slot; "" = bag only
    std::string node;   // the item's node in the gear model library; "" = no model
    std::string ammo;   // the gear id that fills the magazine
    Cells size{1, 1};   // footprint in the bag
    bool automatic = false;  // "auto": keeps firing while the trigger is held

    int stack = 1;  // how many one bag entry holds
    int mag = 0;    // magazine size; 0: no magazine (the item does not reload)
    int count = 1;  // a fresh entry's count: "mag" when absent, else 1

    float rate = 5.0f;  // actions per second
    float dmg = 20.0f;  // of one bullet or knife hit, or of a frag grenade's blast
    float vehicle_dmg = 3.0f;  // of one bullet to a vehicle: 0.15 x dmg when absent
    float speed = 700.0f;      // muzzle speed, m/s
    float spread = 1.0f;       // dispersion cone, full angle in degrees
    float recoil = 1.5f;       // degrees per shot
    float reload = 2.0f;       // seconds
    float reach = 2.0f;        // knife reach, m
    float zoom = 1.3f;         // magnification aimed (3.5 or more: an optic); binoculars' top
    float lock = 2.0f;         // steady aim to lock a target, s
    float use = 3.0f;          // time to use a medical item or the defibrillator, s
    float heal = 0.0f;         // health a medical item restores
    float armor = 0.0f;        // a vest's full armour
    float mass = 1.0f;         // kg, lying in the world
    float fuse = 3.0f;         // grenade fuse, s
    float radius = 8.0f;       // frag blast or flash dazzle radius, m
    float smoke = 30.0f;       // how long a smoke cloud holds, s
    float blind = 4.5f;        // full blinding time of a flash, s

    bool empty() const { return id.empty(); }
    bool has_mag() const { return mag > 0; }

    // The definition of one "items" entry; warnings name the id and the key. Never fails: what
    // cannot be read keeps its default.
    static GearDef read(const std::string& id, const eng::Variant& entry, const std::string& where);
};

// The number keys: the text in the file, the default, the range.
struct GearNumber {
    const char* key;
    float def, min, max;
    float GearDef::*field;
};
struct GearWhole {
    const char* key;
    int def, min, max;
    int GearDef::*field;
};
// A default that depends on what the item is: its kind, or for grenades its id.
struct GearOwnDefault {
    const char* what;
    const char* key;
    float def;
};

namespace gear_keys {
// clang-format off
inline constexpr std::array<GearNumber, 18> NUMBERS{{
    {"rate",        5.0f,   0.05f, 100.0f,   &GearDef::rate},
    {"dmg",         20.0f,  0.0f,  100000.0f, &GearDef::dmg},
    // Absent: 0.15 x dmg, filled after the others.
    {"vehicle_dmg", 3.0f,   0.0f,  100000.0f, &GearDef::vehicle_dmg},
    // The bullet field refuses anything faster than 2000 m/s.
    {"speed",       700.0f, 1.0f,  2000.0f,  &GearDef::speed},
    {"spread",      1.0f,   0.0f,  45.0f,    &GearDef::spread},
    {"recoil",      1.5f,   0.0f,  45.0f,    &GearDef::recoil},
    {"reload",      2.0f,   0.0f,  60.0f,    &GearDef::reload},
    {"reach",       2.0f,   0.0f,  10.0f,    &GearDef::reach},
    {"zoom",        1.3f,   1.0f,  40.0f,    &GearDef::zoom},
    {"lock",        2.0f,   0.0f,  60.0f,    &GearDef::lock},
    {"use",         3.0f,   0.0f,  60.0f,    &GearDef::use},
    {"heal",        0.0f,   0.0f,  1000.0f,  &GearDef::heal},
    {"armor",       0.0f,   0.0f,  10000.0f, &GearDef::armor},
    {"mass",        1.0f,   0.2f,  1000.0f,  &GearDef::mass},
    {"fuse",        3.0f,   0.0f,  60.0f,    &GearDef::fuse},
    {"radius",      8.0f,   0.0f,  500.0f,   &GearDef::radius},
    {"smoke",       30.0f,  0.0f,  600.0f,   &GearDef::smoke},
    {"blind",       4.5f,   0.0f,  60.0f,    &GearDef::blind},
}};
inline constexpr std::array<GearWhole, 3> WHOLES{{
    {"stack", 1, 1, 1000000, &GearDef::stack},
    // Absent: no magazine.
    {"mag",   0, 1, 100000,  &GearDef::mag},
    // Absent: "mag", else 1.
    {"count", 1, 0, 1000000, &GearDef::count},
}};
inline constexpr std::array<GearOwnDefault, 3> OWN_DEFAULTS{{
    {"melee",         "rate",   1.5f},
    {"grenade_frag",  "dmg",    160.0f},
    {"grenade_flash", "radius", 16.0f},
}};
// clang-format on

constexpr bool tables_sound() {
    for (const GearNumber& n : NUMBERS)
        if (n.min > n.max || n.def < n.min || n.def > n.max) return false;
    for (const GearWhole& w : WHOLES)
        if (w.min > w.max) return false;
    return true;
}
static_assert(tables_sound(), "gear keys: ranges low to high, defaults inside them");
}  // namespace gear_keys

}  // namespace game
