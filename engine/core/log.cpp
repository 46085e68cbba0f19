/*
 * Sends each line to the console, a bounded tail in memory and the registered sinks, with one
 * mutex guarding the shared state. The level and format helpers all end in write(), which runs a
 * copy of the sinks after unlocking, so a sink may call back into Log without a deadlock. Sinks
 * can therefore run on several threads at once.
 */
#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace eng {
namespace {
struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int next_id = 1;
    bool console = true;
    std::deque<std::string> tail;
};
// Built on first use, so static initialisers elsewhere can already log.
LogState& state() {
    static LogState s;
    return s;
}
constexpr size_t TAIL_LINES = 400;

std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    // Measuring uses up an argument list, and the second pass needs an unused one.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    // For "abc" n is 3 and the limit 4: the terminator lands on the string's own.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}
}  // namespace

void Log::write(Level level, const std::string& line) {
    auto& s = state();
    std::map<int, Sink> sinks;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.console) {
            FILE* f = level == Level::Info ? stdout : stderr;
            const char* prefix = level == Level::Warning ? "WARNING: " : level == Level::Error ? "ERROR: " : "";
            std::fprintf(f, "%s%s\n", prefix, line.c_str());
            std::fflush(f);
        }
        // Stored without the level prefix.
        s.tail.push_back(line);
        while (s.tail.size() > TAIL_LINES) s.tail.pop_front();
        sinks = s.sinks;
    }
    for (auto& [id, sink] : sinks) sink(level, line);
}

void Log::info(const std::string& line) { write(Level::Info, line); }
void Log::warn(const std::string& line) { write(Level::Warning, line); }
void Log::error(const std::string& line) { write(Level::Error, line); }

void Log::infof(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    info(s);
}

void Log::warnf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    warn(s);
}

int Log::add_sink(Sink sink) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int id = s.next_id++;
    s.sinks[id] = std::move(sink);
    return id;
}

// A write() that has already copied the sinks may still call this one afterwards.
void Log::remove_sink(int id) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sinks.erase(id);
}

void Log::set_console(bool on) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.console = on;
}

std::string Log::tail(int max_lines) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string out;
    // With 400 lines kept, a max_lines of 50 starts at 350.
    size_t start = s.tail.size() > size_t(max_lines) ? s.tail.size() - size_t(max_lines) : 0;
    for (size_t i = start; i < s.tail.size(); ++i) {
        out += s.tail[i];
        out += '\n';
    }
    return out;
}

}  // namespace eng
