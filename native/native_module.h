#pragma once
// The native module's identity, checked by the game at start-up.
#include <string>

namespace native {
std::string module_version();
}
