// The settings reader: any text parses without a throw, and what it kept writes back and reads
// the same.
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/io/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    eng::ConfigFile cfg;
    cfg.parse(text);
    std::string out = cfg.to_text();
    eng::ConfigFile again;
    again.parse(out);
    if (again.errors() != 0 || again.to_text() != out) std::abort();
    auto v = eng::Variant::parse(text);
    if (v) (void)v->to_text();
    return 0;
}
