// The JSON reader every data file and network message goes through, and the conversions to and
// from the engine's values.
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "net_protocol/json_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    bool shallow = eng::JsonIO::depth_within(text);
    if (shallow != netp::json_depth_within(text, netp::MAX_JSON_DEPTH)) std::abort();
    auto j = eng::JsonIO::parse(text);
    if (j && !shallow) std::abort();
    if (j) {
        eng::Variant v = eng::JsonIO::to_variant(*j);
        nlohmann::json back = eng::JsonIO::from_variant(v);
        (void)back.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        (void)v.to_text();
    }
    return 0;
}
