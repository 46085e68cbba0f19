/*
 * Returns a fixed string as the module's version.
 */
#include "native/native_module.h"

namespace native {
std::string module_version() { return "1"; }
}
