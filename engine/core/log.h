#pragma once
// The engine log: plain lines, game diagnostics start with an upper-case tag ("ПЕРФ: ...").
#include <functional>
#include <string>

namespace eng {

class Log {
public:
    enum class Level { Info, Warning, Error };
    using Sink = std::function<void(Level, const std::string&)>;

    static void info(const std::string& line);
    static void warn(const std::string& line);
    static void error(const std::string& line);
    static void write(Level level, const std::string& line);

    // printf-style helpers; the format must be a literal so the compiler checks it.
    static void infof(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void warnf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    // Extra receivers (the crash log keeps the tail of the log). Returns an id for remove_sink.
    static int add_sink(Sink sink);
    static void remove_sink(int id);
    // Tests silence the console; sinks still receive lines.
    static void set_console(bool on);
    // The last lines written, oldest first (kept for crash reports).
    static std::string tail(int max_lines);
};

}  // namespace eng
