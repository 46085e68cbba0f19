#pragma once
// Makes crashes visible after the fact. While the game runs it keeps a lock file and a status
// log per process in the user data folder; a normal end removes both. A lock left by a process
// that no longer runs means that run died: its status log and the engine log of that run
// become a crash report at the next start. One for the whole run, a service of the tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace eng {
class Node;
class SceneTree;
}  // namespace eng

namespace game {

class CrashLog {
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
    Probes probes;

    static constexpr double STATUS_PERIOD = 5.0;

    // dir: where locks, status logs and the report folder live (default: the user data
    // folder); logs_dir: the engine's log folder (default: the one the engine writes).
    explicit CrashLog(std::string dir = {}, std::string logs_dir = {});
    // The end of the run when it ends normally: the lock and the status log go.
    ~CrashLog();
    CrashLog(const CrashLog&) = delete;
    CrashLog& operator=(const CrashLog&) = delete;

    // Makes the log the tree's service and starts it: reports of dead runs, this run's lock,
    // then a status line every STATUS_PERIOD seconds of frames.
    static CrashLog* install(eng::SceneTree& tree, std::unique_ptr<CrashLog> log);
    static CrashLog* of(const eng::SceneTree* tree);
    static CrashLog* of(const eng::Node* node);

    // Adds a time-stamped event line to the engine log and to this process's status log.
    void mark(const std::string& text);
    // The same from a node: only the engine log when its tree keeps no crash log.
    static void mark(const eng::Node* from, const std::string& text);
    // Removes this process's lock file and status log.
    void clean_exit();
    // One frame of delta seconds (the tree's frame hook calls it).
    void frame(double delta);

    std::string report_path;  // the report written at this start, "" when none
    std::string LOCK;
    std::string STATS;

    // Local time texts: "2025-03-07T14:05:09" and "14:05:09".
    static std::string date_time();
    static std::string clock_time();
    std::string status_line() const;

private:
    void start();
    void find_crashed();
    bool lock_is_live(int pid, const std::string& lock_path) const;
    std::string write_report(int dead_pid);
    void append(const std::string& line) const;

    eng::SceneTree* _tree = nullptr;
    int _frame_hook = 0;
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
