#pragma once
#include <cstdint>
#include <string>

namespace eng {

class ProcessInfo {
public:
    static int pid();
    static bool is_running(int pid);
    // Identifies one run of a process: boot id and start time of the pid, "" when unknown.
    // A recycled pid gets a different stamp.
    static std::string start_stamp(int pid);
    static std::string os_name();        // "Linux 6.1.0 x86_64"
    static uint64_t memory_in_use();     // resident bytes
    [[noreturn]] static void kill_self(); // ends the process at once, no clean-up
};

}  // namespace eng
