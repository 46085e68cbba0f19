#pragma once
#include <cstdint>
#include <string>

namespace eng {

class ProcessInfo {
public:
    static int pid();
    static bool is_running(int pid);
    static std::string os_name();        // "Linux 6.1.0 x86_64"
    static uint64_t memory_in_use();     // resident bytes
    [[noreturn]] static void kill_self(); // ends the process at once, no clean-up
};

}  // namespace eng
