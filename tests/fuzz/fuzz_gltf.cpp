// The model loader on any bytes (binary or text glTF); what loads must also instantiate.
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/model_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (eng::Log::set_console(false), true);
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    std::string err;
    if (auto asset = eng::Models::load_memory(bytes, "fuzz", "", &err)) asset->instantiate();
    return 0;
}
