#pragma once
// Makes crashes visible after the fact. While the game runs it keeps a lock file and a status
// log per process in the user data folder; a normal end removes both. A lock left by a process
// that no longer runs means that run died: its status log and the engine log of that run
// become a crash report at the next start.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/node.h"

namespace game {

class CrashLog : public eng::Node {
public:
    // Figures of the status line that other parts of the game supply once they exist; a
    // missing one reads 0 (or "" for texts).
    struct Probes {
        std::function<double()> fps;            // default: frames counted over the period
        std::function<int64_t()> bodies;        // active physics bodies
        std::function<int64_t()> debris;        // live debris bodies
        std::function<int64_t()> fallen_trees;
        std::function<int64_t()> mark_chunks;   // tyre and track mark pieces
        std::function<double()> video_bytes;
        std::function<std::string()> player;    // "игрок (x, y, z) в Jeep" or ""
        std::function<std::string()> video_adapter;
    };
    static Probes probes;

    static constexpr double STATUS_PERIOD = 5.0;

    // dir: where locks, status logs and the report folder live (default: the user data
    // folder); logs_dir: the engine's log folder (default: the one the engine writes).
    explicit CrashLog(std::string dir = {}, std::string logs_dir = {});
    ~CrashLog() override;

    // Adds a time-stamped event line to the engine log and to this process's status log.
    static void mark(const std::string& text);
    // Removes this process's lock file and status log.
    void clean_exit();

    std::string report_path;  // the report written at this start, "" when none
    std::string LOCK;
    std::string STATS;

    // Local time texts: "2025-03-07T14:05:09" and "14:05:09".
    static std::string date_time();
    static std::string clock_time();
    std::string status_line() const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void find_crashed();
    bool lock_is_live(int pid, const std::string& lock_path) const;
    std::string write_report(int dead_pid);
    void append(const std::string& line) const;

    std::string _dir;
    std::string _logs_dir;
    int _pid;
    std::string _stamp;  // this run's process stamp, kept in the lock
    double _since_status = 0.0;
    int _frames = 0;
    double _frame_rate = 0.0;  // over the last status period, when no probe gives the engine's
    bool _started = false;
};

}  // namespace game
