/*
 * Wraps file system calls so that failures come back as false, nullopt, 0 or an empty list instead
 * of exceptions. Whole-file writes go to a temp file whose name carries the writer's pid, which
 * then replaces the target by rename. That pid lets remove_stale_temps() tell a dead writer's
 * leftovers from a write in progress.
 */
#include "engine/io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"

namespace fs = std::filesystem;

namespace eng {
namespace {
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // write() may take fewer bytes than asked. If 4 of 10 are taken, the next call starts at
        // offset 4 with 6 left; a call cut short by a signal is simply repeated.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}
}  // namespace

std::optional<std::string> Files::read_text(const std::string& path) {
    std::error_code ec;
    // Keeps directories, pipes and devices out; opening a pipe without a writer would block.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool Files::exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool Files::is_dir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Files::make_dirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The final check decides, since create_directories also returns false when the folder was
    // there already.
    return fs::is_directory(path, ec);
}

bool Files::remove(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

// Temp files are named "<file>.tmp<pid>.<random>".
void Files::remove_stale_temps(const std::string& path) {
    fs::path p(path);
    std::string dir = p.parent_path().string();
    std::string prefix = p.filename().string() + ".tmp";
    for (const std::string& name : list(dir.empty() ? "." : dir)) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t at = prefix.size(), end = at;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
        // Without digits after ".tmp" the name is not one of ours: "a.cfg.tmpl" is left alone,
        // while "a.cfg.tmp4211.x" gives pid 4211.
        if (end == at) continue;
        long pid = std::strtol(name.substr(at, end - at).c_str(), nullptr, 10);
        // Our own pid is skipped because another thread may be in the middle of a write.
        if (pid <= 0 || pid == long(::getpid())) continue;
        // Signal 0 sends nothing and only tests that the process exists; EPERM means it does,
        // under another user.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;  // its writer still runs
        std::string full = (dir.empty() ? name : dir + "/" + name);
        if (::unlink(full.c_str()) == 0) Log::warn("Files: removed a stale temp file " + full);
    }
}

bool Files::write_atomic(const std::string& path, const std::string& data, unsigned mode) {
    remove_stale_temps(path);
    // Shared by all threads, so each attempt in this process mixes in a different count.
    static std::atomic<uint64_t> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        uint64_t salt = std::random_device{}() ^ (uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) << 8) ^
                        counter.fetch_add(1);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(salt));
        tmp = path + ".tmp" + std::to_string(::getpid()) + "." + suffix;
        // O_EXCL: never an existing file or a symlink planted at the name.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
        // Only a name that is already taken is worth another try; other errors, such as a missing
        // folder, would repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        Log::warn("Files: cannot write " + path);
        return false;
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when the write failed.
    ok = (::close(fd) == 0) && ok;
    // The temp file lies in the target's folder, so the rename stays within one file system. The
    // target takes on the new file's mode, and a symlink at path is replaced, not followed.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        Log::warn("Files: cannot write " + path);
        return false;
    }
    // Make the rename itself durable.
    std::string dir = fs::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool Files::append(const std::string& path, const std::string& data, unsigned mode) {
    // O_APPEND puts each write at the current end of the file. mode counts only when this call
    // creates it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0) return false;
    bool ok = write_all(fd, data);
    ::close(fd);
    return ok;
}

std::vector<std::string> Files::list(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.push_back(it->path().filename().string());
    // Directory order is unspecified; LogFile's rotation relies on this sort to find its oldest
    // logs.
    std::sort(out.begin(), out.end());
    return out;
}

unsigned Files::mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return unsigned(st.st_mode & 07777);
}

}  // namespace eng
