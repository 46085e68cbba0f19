#pragma once
#include <cstdint>

namespace eng {

// Monotonic time since the process started.
class Clock {
public:
    static uint64_t ticks_msec();
    static uint64_t ticks_usec();
    static double seconds() { return double(ticks_usec()) / 1e6; }
};

}  // namespace eng
