#include "engine/io/process_info.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace eng {

int ProcessInfo::pid() { return int(::getpid()); }

bool ProcessInfo::is_running(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) == 0) return true;
    return errno == EPERM;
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
