/*
 * Measures time on the steady clock from static initialisation, so changes to the system's wall
 * clock do not matter.
 */
#include "engine/core/clock.h"

#include <chrono>

namespace eng {
namespace {
const auto g_start = std::chrono::steady_clock::now();
}

uint64_t Clock::ticks_usec() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_start).count());
}

uint64_t Clock::ticks_msec() { return ticks_usec() / 1000; }

}  // namespace eng
