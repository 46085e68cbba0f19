// The gear catalogue reader: any text gives a catalogue (maybe empty) whose every definition
// lies in its ranges, and the same text as the model library's sheet gives finite aim poses.
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "game/items/gear.h"

namespace {

void check(bool ok) {
    // Unlike assert(), abort() stays active in NDEBUG builds, and a fuzzer records it as a crash.
    if (!ok) std::abort();
}

bool cells_ok(const game::Cells& c) { return c.x >= 1 && c.x <= 64 && c.y >= 1 && c.y <= 64; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    using game::Gear;
    std::string text(reinterpret_cast<const char*>(data), size);
    bool read = Gear::load_text(text, "fuzz");
    // A refused text must leave no definitions behind; an accepted one may still hold none.
    check(read || Gear::ids().empty());
    check(cells_ok(Gear::backpack()));
    auto sheet = eng::JsonIO::parse(text);
    // Text that is not JSON becomes a null Variant, so aim poses are also tried without a sheet.
    Gear::set_library(nullptr, sheet ? eng::JsonIO::to_variant(*sheet) : eng::Variant());
    int numbered = 0;
    for (const std::string& id : Gear::ids()) {
        const game::GearDef& d = Gear::def(id);
        check(d.id == id && Gear::has(id) && Gear::ids()[size_t(Gear::index_of(id))] == id);
        check(cells_ok(d.size) && d.stack >= 1 && d.count >= 0 && d.mag >= 0);
        // Goes through the table of field pointers and ranges, so a number added there is checked
        // here as well.
        for (const game::GearNumber& n : game::gear_keys::NUMBERS) {
            float v = d.*n.field;
            check(std::isfinite(v) && v >= n.min && v <= n.max);
        }
        // Index 0 means the id has no network number.
        if (int n = Gear::net_index(id)) {
            check(Gear::net_id(n) == id);
            ++numbered;
        }
        (void)Gear::is_weapon(id);
        (void)Gear::title(id);
        Gear::AimPose pose = Gear::aim_pose(id);
        check(std::isfinite(pose.eye.x) && std::isfinite(pose.eye.y) && std::isfinite(pose.eye.z));
        check(std::isfinite(pose.rot.w) && std::isfinite(pose.rot.x) && std::isfinite(pose.rot.y) &&
              std::isfinite(pose.rot.z));
    }
    // Numbers stop at 255: a catalogue of 300 ids has 255 numbered ones and 45 that give 0.
    check(numbered == std::min<int>(int(Gear::ids().size()), 255));
    const eng::Variant& caches = Gear::data().get("caches");
    if (caches.is_dict())
        for (const auto& [name, list] : caches.as_dict())
            for (const std::string& id : Gear::cache(name)) check(Gear::has(id));
    // The catalogue is static state, so it is cleared before the next input in the same process.
    Gear::reset();
    return 0;
}
