#include "engine/io/process_info.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace eng {

int ProcessInfo::pid() { return int(::getpid()); }

bool ProcessInfo::is_running(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    // A killed process waits as a zombie until its parent reaps it: it no longer runs.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

std::string ProcessInfo::start_stamp(int pid) {
    if (pid <= 0) return {};
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The name field may hold blanks and parentheses: count fields after the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Fields 3.. follow the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return {};
    std::string boot;
    std::ifstream b("/proc/sys/kernel/random/boot_id");
    std::getline(b, boot);
    return boot + ":" + field;
}

std::string ProcessInfo::os_name() {
    struct utsname u {};
    if (::uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

uint64_t ProcessInfo::memory_in_use() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    if (n != 2) return 0;
    return uint64_t(resident) * uint64_t(::sysconf(_SC_PAGESIZE));
}

void ProcessInfo::kill_self() { ::_exit(0); }

}  // namespace eng
