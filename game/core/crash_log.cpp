/*
 * Detects that an earlier run died and keeps the data to explain it. A running session holds a
 * lock file and appends status and event lines to a stats file, both named by its pid;
 * clean_exit() removes them, so a lock whose process is gone marks a crash. start() first turns
 * such leftovers into reports, then writes this run's own lock, and frame() adds a status line
 * once per period. The process start stamp in the lock tells a live run from a recycled pid.
 */
#include "game/core/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/io/files.h"
#include "engine/io/log_file.h"
#include "engine/io/paths.h"
#include "engine/io/process_info.h"

namespace game {

namespace {
const char* LOCK_PREFIX = "session_";
const char* LOCK_SUFFIX = ".lock";
const char* STATS_PREFIX = "session_stats_";
const char* STATS_SUFFIX = ".log";
const char* STAMP_KEY = "stamp ";

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& e) {
    // The size test comes first: for a shorter name the subtraction would wrap and compare would
    // throw.
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// The number between prefix and suffix; a name without one reads as 0.
int pid_in(const std::string& name, const std::string& prefix, const std::string& suffix) {
    // Callers have already checked that the name has both the prefix and the suffix.
    std::string mid = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits at most keep stoi within int. "session_412.lock" gives 412, "session_abc.lock"
    // gives 0, which lock_is_live treats as dead.
    if (mid.empty() || mid.size() > 9) return 0;
    for (char c : mid)
        if (c < '0' || c > '9') return 0;
    return std::stoi(mid);
}

std::string format_time(const char* fmt) {
    time_t t = std::time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// Calling an empty std::function throws, so an unset probe counts as 0.
int64_t probe(const std::function<int64_t()>& f) { return f ? f() : 0; }

bool write_fd(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop continues from what is done; an
        // interrupted call is retried, any other failure ends it.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}
}  // namespace

// Only works out names; no file is touched until start(). The pid in them keeps runs going side by
// side apart.
CrashLog::CrashLog(std::string dir, std::string logs_dir)
    : _dir(std::move(dir)), _logs_dir(std::move(logs_dir)), _pid(eng::ProcessInfo::pid()) {
    if (_dir.empty()) _dir = eng::Paths::user_dir();
    _stamp = eng::ProcessInfo::start_stamp(_pid);
    LOCK = _dir + "/" + LOCK_PREFIX + std::to_string(_pid) + LOCK_SUFFIX;
    STATS = _dir + "/" + STATS_PREFIX + std::to_string(_pid) + STATS_SUFFIX;
}

CrashLog::~CrashLog() {
    // The hook holds a raw pointer to this object and must not outlive it.
    if (_tree) _tree->frame_end.disconnect(_frame_hook);
    if (_started) clean_exit();
}

CrashLog* CrashLog::install(eng::SceneTree& tree, std::unique_ptr<CrashLog> log) {
    CrashLog* c = tree.set_service(std::move(log));
    c->_tree = &tree;
    c->_frame_hook = tree.frame_end.connect([c](double dt) { c->frame(dt); });
    c->start();
    return c;
}

CrashLog* CrashLog::of(const eng::SceneTree* tree) { return tree ? tree->service<CrashLog>() : nullptr; }

CrashLog* CrashLog::of(const eng::Node* node) { return node ? of(node->tree()) : nullptr; }

std::string CrashLog::date_time() { return format_time("%Y-%m-%dT%H:%M:%S"); }
std::string CrashLog::clock_time() { return format_time("%H:%M:%S"); }

void CrashLog::start() {
    if (_started) return;
    _started = true;
    // Must precede this run's own lock and first line: a dead run with the same pid used the same
    // file names, and its lock would be overwritten and its stats mixed with ours.
    find_crashed();
    // The stamp tells a later start whether this pid still belongs to this run.
    if (!eng::Files::write_atomic(LOCK, date_time() + "\n" + STAMP_KEY + _stamp + "\n", 0600))
        eng::Log::warn("ВЫЛЕТ: нельзя записать " + LOCK + ", о вылете этого запуска отчёта не будет");
    append("СТАРТ " + date_time() + ", версия " + eng::LogFile::ENGINE_NAME + " " + eng::LogFile::ENGINE_VERSION + ", " +
           eng::ProcessInfo::os_name() + ", видеокарта " + (probes.video_adapter ? probes.video_adapter() : "нет"));
    if (!report_path.empty()) eng::Log::info("ВЫЛЕТ: прошлый запуск завершился аварийно, отчёт: " + report_path);
}

void CrashLog::frame(double delta) {
    _since_status += delta;
    ++_frames;
    if (_since_status < STATUS_PERIOD) return;
    // Average over the whole period, used when no fps probe is set: 300 frames in 5 s give 60.
    _frame_rate = double(_frames) / _since_status;
    _since_status = 0.0;
    _frames = 0;
    append(status_line());
}

std::string CrashLog::status_line() const {
    auto* t = _tree;
    double mib = 1048576.0;
    return eng::strfmt(
        "%s к/с %d, объектов %d, узлов %d, тел активных %d, обломков %d, деревьев упало %d, кусков следов %d, "
        "память %.0f МБ, видео %.0f МБ, %s",
        {clock_time(), int64_t(probes.fps ? probes.fps() : _frame_rate), int64_t(eng::Node::live_count()),
         int64_t(t ? t->node_count() : 0), probe(probes.bodies), probe(probes.debris), probe(probes.fallen_trees),
         probe(probes.mark_chunks), double(eng::ProcessInfo::memory_in_use()) / mib,
         (probes.video_bytes ? probes.video_bytes() : 0.0) / mib, probes.player ? probes.player() : std::string()});
}

void CrashLog::mark(const std::string& text) {
    std::string line = clock_time() + " " + text;
    eng::Log::info("СОБЫТИЕ " + line);
    append("  " + line);
}

// Works from nodes without a crash log too: the event then goes to the engine log alone.
void CrashLog::mark(const eng::Node* from, const std::string& text) {
    if (auto* c = of(from)) c->mark(text);
    else eng::Log::info("СОБЫТИЕ " + clock_time() + " " + text);
}

void CrashLog::clean_exit() {
    // The lock goes first. If the run dies between the two removals, the stats file left without a
    // lock is swept by a later start and no crash is reported.
    if (eng::Files::exists(LOCK)) eng::Files::remove(LOCK);
    if (eng::Files::exists(STATS)) eng::Files::remove(STATS);
}

void CrashLog::append(const std::string& line) const {
    // One open, write, close per line: each line is on disk before the next frame.
    int fd = ::open(STATS.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Stats are best effort: a line that can't be written is dropped and the game goes on.
    if (fd < 0) return;
    write_fd(fd, line + "\n");
    ::close(fd);
}

bool CrashLog::lock_is_live(int pid, const std::string& lock_path) const {
    std::string stamp;
    if (auto text = eng::Files::read_text(lock_path)) {
        // The leading newline makes the key match only at the start of a line. In "T\nstamp 77\n"
        // the match is at 1, the value starts at 8 and ends before the newline at 10, giving "77".
        size_t at = text->find(std::string("\n") + STAMP_KEY);
        if (at != std::string::npos) {
            size_t from = at + 1 + std::string(STAMP_KEY).size();
            // With no closing newline the length becomes huge and substr stops at the end of the
            // text.
            stamp = text->substr(from, text->find('\n', from) - from);
        }
    }
    // Our own pid: a lock with another stamp was left by an earlier run that had this pid.
    if (pid == _pid) return stamp.empty() || stamp == _stamp;
    // From here the pid is another process's; an unreadable number, 0, counts as dead.
    if (pid <= 0 || !eng::ProcessInfo::is_running(pid)) return false;
    // A running pid that started at another time is a recycled pid: that run is dead.
    if (stamp.empty()) return true;
    std::string now = eng::ProcessInfo::start_stamp(pid);
    // When the start time can't be read, a running pid gets the benefit of the doubt, so a live
    // session keeps its lock and stats.
    return now.empty() || now == stamp;
}

// Two passes: the first reports dead runs by their locks, the second clears stats files that have
// no lock left to explain them.
void CrashLog::find_crashed() {
    if (!eng::Files::is_dir(_dir)) return;
    for (auto& name : eng::Files::list(_dir)) {
        if (!starts_with(name, LOCK_PREFIX) || !ends_with(name, LOCK_SUFFIX)) continue;
        std::string lock = _dir + "/" + name;
        int pid = pid_in(name, LOCK_PREFIX, LOCK_SUFFIX);
        if (lock_is_live(pid, lock)) continue;
        // Has to run before the removals below, since the report copies the dead run's stats. With
        // several dead runs, report_path keeps the result of the last one handled.
        report_path = write_report(pid);
        eng::Files::remove(lock);
        std::string stats = _dir + "/" + STATS_PREFIX + std::to_string(pid) + STATS_SUFFIX;
        if (eng::Files::exists(stats)) eng::Files::remove(stats);
    }
    for (auto& name : eng::Files::list(_dir)) {
        if (!starts_with(name, STATS_PREFIX) || !ends_with(name, STATS_SUFFIX)) continue;
        int pid = pid_in(name, STATS_PREFIX, STATS_SUFFIX);
        // This run's own stats name is left alone; its lock does not exist yet at this point of
        // start().
        if (pid == _pid) continue;
        if (eng::Files::exists(_dir + "/" + LOCK_PREFIX + std::to_string(pid) + LOCK_SUFFIX)) continue;
        eng::Files::remove(_dir + "/" + name);
    }
}

std::string CrashLog::write_report(int dead_pid) {
    // Colons in the time become dashes for the file name: 12:30:05 turns into 12-30-05.
    std::string stamp = date_time();
    for (auto& c : stamp)
        if (c == ':') c = '-';
    // Reports copy whole logs, so they stay in the user's own folder, readable by the user only.
    std::string folder = _dir + "/crash_reports";
    if (!eng::Files::make_dirs(folder)) {
        eng::Log::warn("ВЫЛЕТ: нельзя создать " + folder);
        return {};
    }
    ::chmod(folder.c_str(), 0700);
    int fd = -1;
    std::string path;
    // Several dead runs found in one second get numbered names instead of overwriting.
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        path = folder + "/crash_" + stamp + (n == 1 ? "" : "_" + std::to_string(n)) + ".txt";
        // O_EXCL refuses an existing file, which moves the loop on to "_2", "_3" and so on; any
        // other error would repeat for each name, so it ends the search.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        eng::Log::warn("ВЫЛЕТ: нельзя записать отчёт в " + folder);
        return {};
    }
    std::string out = "Kolbrant 2 — отчёт о вылете (прошлый запуск завершился аварийно).\n\n";
    out += "=== Сводка состояния прошлой сессии (каждые 5 с) ===\n";
    // A missing stats file just leaves its section empty; the report is still written.
    if (auto stats = eng::Files::read_text(_dir + "/" + STATS_PREFIX + std::to_string(dead_pid) + STATS_SUFFIX)) out += *stats;
    out += "\n=== Журнал " + std::string(eng::LogFile::ENGINE_NAME) + " прошлого запуска ===\n";
    std::string logs = _logs_dir.empty() ? eng::LogFile::dir() : _logs_dir;
    if (logs.empty()) logs = eng::Paths::user_dir() + "/logs";
    std::string earlier = eng::LogFile::newest_earlier(logs);
    auto log_text = earlier.empty() ? std::nullopt : eng::Files::read_text(earlier);
    out += log_text ? *log_text : std::string("(журнала нет)\n");
    bool ok = write_fd(fd, out) && ::fsync(fd) == 0;
    // close() stands on the left so that the descriptor is released even when the write or the
    // sync has failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        eng::Log::warn("ВЫЛЕТ: отчёт записан не полностью: " + path);
    }
    // An incomplete report still returns its path, as the part that was written may help.
    return path;
}

}  // namespace game
