// The airfield layout reader: any text gives a layout (maybe empty) whose lines and strips
// stay within their count of pieces, and whose lines' copies come out as many as counted.
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "game/world/airfield.h"
#include "game/world/airfield_layout.h"
#include "game/world/vegetation.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    using game::AirfieldLayout;
    auto j = eng::JsonIO::parse(std::string(reinterpret_cast<const char*>(data), size));
    AirfieldLayout l = AirfieldLayout::parse(j ? eng::JsonIO::to_variant(*j) : eng::Variant(), "fuzz");
    if (l.empty()) check(l.strips.empty() && l.lines.empty() && l.spawn.empty());
    for (const auto& s : l.strips) {
        check(s.length > 0.0f && s.width > 0.0f);
        check(s.cells() >= 1 && s.cells() <= AirfieldLayout::MAX_PIECES);
    }
    for (const auto& line : l.lines) {
        int n = line.pieces();
        check(n >= 1 && n <= AirfieldLayout::MAX_PIECES);
        check(int(game::Airfield::line_copies(line).size()) == n);
    }
    for (const auto& [name, p] : l.spawn) check(l.find_spawn(name) != nullptr);
    (void)l.veg_site();
    return 0;
}
