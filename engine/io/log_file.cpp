/*
 * Copies log lines into a file through a sink registered with Log. start() first closes a log
 * still in use, then rotates the previous run's file to a dated name, opens a fresh one and adds
 * the sink. The sink, stop() and dir() share one State, whose mutex guards the descriptor and
 * folder. Dated names sort by time, and both the pruning and newest_earlier() depend on that.
 */
#include "engine/io/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"

namespace eng {
namespace {
const char* HEADER = "LOG START ";

struct State {
    std::mutex mutex;
    int fd = -1;
    // 0 means that no sink is registered.
    int sink = 0;
    std::string dir;
};
State& state() {
    static State s;
    return s;
}

std::string stamp_of(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    // Fixed-width fields from year down to second make character order equal time order. Dashes
    // replace the colons in the time, as the stamp becomes part of a file name.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
    return buf;
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

bool is_earlier_log(const std::string& name) {
    // The '_' keeps the running log, which has none after the prefix, out of the earlier ones.
    return starts_with(name, std::string(LogFile::PREFIX) + "_") && ends_with(name, ".log");
}

// The earlier run's start time: from its header line, else from the file's change time.
std::string start_of(const std::string& path) {
    auto text = Files::read_text(path);
    if (text && starts_with(*text, HEADER)) {
        // A stamp such as 2025-03-07T14-05-09 is 19 characters long. The text is checked before
        // use because it goes into a file name, where a stray '/' would change the path.
        std::string s = text->substr(std::string(HEADER).size(), 19);
        bool ok = s.size() == 19;
        for (char c : s)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == 'T')) ok = false;
        if (ok) return s;
    }
    struct stat st {};
    time_t t = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    return stamp_of(t);
}

void rotate(const std::string& dir) {
    std::string running = dir + "/" + LogFile::running_name();
    if (Files::exists(running)) {
        std::string base = dir + "/" + LogFile::PREFIX + "_" + start_of(running);
        std::string target = base + ".log";
        // Two runs started in the same second share a stamp, so the second gets "_2" before
        // ".log".
        for (int n = 2; Files::exists(target) && n < 1000; ++n) target = base + "_" + std::to_string(n) + ".log";
        // If the old log can't be moved it is dropped, so that the new run starts with a file of
        // its own.
        if (::rename(running.c_str(), target.c_str()) != 0) Files::remove(running);
    }
    std::vector<std::string> earlier;
    for (auto& name : Files::list(dir))
        if (is_earlier_log(name)) earlier.push_back(name);
    // The list is sorted oldest first. With 12 earlier logs and KEEP at 10, indexes 0 and 1 are
    // removed and the loop stops at 2.
    for (size_t i = 0; i + LogFile::KEEP < earlier.size(); ++i) Files::remove(dir + "/" + earlier[i]);
}

void write_line(int fd, const std::string& line) {
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Gives up silently: the sink calls this with the mutex held, and logging from here could
        // come back to that same mutex.
        if (n <= 0) return;
        done += size_t(n);
    }
}
}  // namespace

std::string LogFile::running_name() { return std::string(PREFIX) + ".log"; }

bool LogFile::start(const std::string& dir_in) {
    stop();
    std::string dir = dir_in.empty() ? Paths::user_dir() + "/logs" : dir_in;
    if (!Files::make_dirs(dir)) {
        Log::warn("LogFile: cannot create " + dir);
        return false;
    }
    ::chmod(dir.c_str(), 0700);
    rotate(dir);
    std::string path = dir + "/" + running_name();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::warn("LogFile: cannot open " + path);
        return false;
    }
    write_line(fd, std::string(HEADER) + stamp_of(std::time(nullptr)));
    auto& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Set before the sink is added, so the first line it receives already has a file to go to.
        s.fd = fd;
        s.dir = dir;
    }
    s.sink = Log::add_sink([](Log::Level level, const std::string& line) {
        auto& st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.fd < 0) return;
        const char* prefix = level == Log::Level::Warning ? "WARNING: " : level == Log::Level::Error ? "ERROR: " : "";
        write_line(st.fd, prefix + line);
    });
    return true;
}

void LogFile::stop() {
    auto& s = state();
    // The sink goes before the descriptor is closed. A call still under way either finishes its
    // line under the mutex or finds fd at -1 and returns.
    if (s.sink) Log::remove_sink(s.sink);
    s.sink = 0;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.dir.clear();
}

std::string LogFile::dir() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dir;
}

std::string LogFile::newest_earlier(const std::string& dir) {
    std::string best;
    for (auto& name : Files::list(dir))
        if (is_earlier_log(name) && name > best) best = name;
    return best.empty() ? std::string() : dir + "/" + best;
}

}  // namespace eng
