/*
 * Runs the crash log through whole game runs in scratch folders and checks which session files and
 * reports each run leaves behind. A run is a scene tree with a CrashLog installed in it, and
 * destroying the tree ends the run cleanly. Crashed runs are imitated by writing their lock,
 * status and engine log files by hand before the next run starts, so files must be in place before
 * GameRun is built. The last two tests cover the engine log's rotation and the reading of the
 * version file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/log_file.h"
#include "engine/io/process_info.h"
#include "game/core/crash_log.h"
#include "game/core/game_version.h"
#include "support/scratch_dir.h"

using game::CrashLog;
using eng::Files;
namespace fs = std::filesystem;

namespace {
constexpr int DEAD_PID = 999999999;  // above any pid_max

// The scratch root is static, so tests in one process share it and are kept apart by name. The
// named folder is wiped first, because a leftover lock would count as one more dead run.
std::string fresh_dir(const std::string& name) {
    static testsupport::ScratchDir root("kolbrant-crash");
    fs::path dir = root.path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "logs");
    return dir.string();
}

std::string lock_of(const std::string& dir, const std::string& id) { return dir + "/session_" + id + ".lock"; }
std::string stats_of(const std::string& dir, const std::string& id) { return dir + "/session_stats_" + id + ".log"; }

std::vector<std::string> reports(const std::string& dir) {
    std::vector<std::string> out;
    for (auto& n : Files::list(dir + "/crash_reports")) out.push_back(dir + "/crash_reports/" + n);
    return out;
}

// One run of the game, from construction to the end of scope. CrashLog::install takes over the
// object and hands back a plain pointer, so log must not be used once the tree is gone.
struct GameRun {
    eng::SceneTree tree;
    CrashLog* log;
    explicit GameRun(const std::string& dir) { log = CrashLog::install(tree, std::make_unique<CrashLog>(dir, dir + "/logs")); }
};

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }
};
}  // namespace

TEST_F(CrashLogTest, NormalRunLeavesNothingAndNextStartReportsNothing) {
    std::string dir = fresh_dir("normal");
    {
        GameRun run(dir);
        EXPECT_TRUE(Files::exists(run.log->LOCK));
        EXPECT_EQ(Files::mode_of(run.log->STATS), 0600u);
        EXPECT_EQ(Files::mode_of(run.log->LOCK), 0600u);
        CrashLog::mark(run.tree.root(), "взрыв у ангара");
        auto stats = Files::read_text(run.log->STATS);
        ASSERT_TRUE(stats);
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(stats->rfind("СТАРТ ", 0), 0u);
        EXPECT_NE(stats->find("\n  "), std::string::npos);
        EXPECT_NE(stats->find(" взрыв у ангара\n"), std::string::npos);
    }  // leaving the tree is the end of the run
    // Listing the whole folder proves more than checking the lock and status log one by one: a
    // crash_reports folder made without need would fail here too.
    EXPECT_EQ(Files::list(dir), std::vector<std::string>{"logs"});
    GameRun next(dir);
    EXPECT_EQ(next.log->report_path, "");
}

TEST_F(CrashLogTest, KilledRunBecomesOneReportWithItsLogs) {
    std::string dir = fresh_dir("killed");
    const std::string id = std::to_string(DEAD_PID);
    ASSERT_TRUE(Files::write_atomic(lock_of(dir, id), "2025-03-07T14:05:09\n"));
    ASSERT_TRUE(Files::write_atomic(stats_of(dir, id), "СТАРТ dead run\n14:05:14 к/с 60\n"));
    ASSERT_TRUE(Files::write_atomic(dir + "/logs/kolbrant2_2025-03-07T14-05-09.log", "dead run engine log\n"));
    // Two decoys: an older rotated log and the log under the running name. The report must quote
    // the rotated log stamped 14-05-09, the newest one, whose time also matches the lock.
    ASSERT_TRUE(Files::write_atomic(dir + "/logs/kolbrant2_2025-01-01T00-00-00.log", "older log\n"));
    ASSERT_TRUE(Files::write_atomic(dir + "/logs/kolbrant2.log", "the running log\n"));

    GameRun run(dir);
    auto all = reports(dir);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(run.log->report_path, all[0]);
    EXPECT_EQ(Files::mode_of(all[0]), 0600u);
    auto text = Files::read_text(all[0]);
    ASSERT_TRUE(text);
    // The prefix fixes the order of the sections and the blank line between them. Text after the
    // engine log is left open.
    EXPECT_EQ(text->rfind("Kolbrant 2 — отчёт о вылете (прошлый запуск завершился аварийно).\n\n"
                          "=== Сводка состояния прошлой сессии (каждые 5 с) ===\nСТАРТ dead run\n14:05:14 к/с 60\n\n"
                          "=== Журнал KolbrantEngine прошлого запуска ===\ndead run engine log\n",
                          0),
              0u);
    // The session files must go once the report is written, or the following start would report
    // the same crash again.
    EXPECT_FALSE(Files::exists(lock_of(dir, id)));
    EXPECT_FALSE(Files::exists(stats_of(dir, id)));
}

TEST_F(CrashLogTest, LiveRunsAreLeftAloneAndRecycledPidsAreNot) {
    std::string dir = fresh_dir("live");
    // The parent runs and its stamp matches: another instance of the game.
    const std::string parent = std::to_string(::getppid());
    // A pid alone can't identify a run, since the system hands pids out again. The stamp in the
    // lock tells whether the process now holding the pid is the one that wrote it.
    ASSERT_TRUE(Files::write_atomic(lock_of(dir, parent), "t\nstamp " + eng::ProcessInfo::start_stamp(::getppid()) + "\n"));
    ASSERT_TRUE(Files::write_atomic(stats_of(dir, parent), "live\n"));
    // Our own pid, but written by an earlier run that had it: that run is dead.
    const std::string own = std::to_string(::getpid());
    ASSERT_TRUE(Files::write_atomic(lock_of(dir, own), "t\nstamp not-this-run\n"));
    ASSERT_TRUE(Files::write_atomic(stats_of(dir, own), "earlier run with our pid\n"));
    // An orphan status log of another pid, and a lock whose name holds no number.
    ASSERT_TRUE(Files::write_atomic(stats_of(dir, "4242"), "orphan\n"));
    ASSERT_TRUE(Files::write_atomic(lock_of(dir, "x"), "t\n"));

    GameRun run(dir);
    EXPECT_TRUE(Files::exists(lock_of(dir, parent)));
    EXPECT_EQ(*Files::read_text(stats_of(dir, parent)), "live\n");
    EXPECT_FALSE(Files::exists(stats_of(dir, "4242")));
    EXPECT_FALSE(Files::exists(lock_of(dir, "x")));
    // Two dead runs in the same second: two reports, neither overwritten.
    auto all = reports(dir);
    // The parent's live run adds no report, so a count of three would mean it was taken for dead.
    ASSERT_EQ(all.size(), 2u);
    bool found_own = false;
    for (auto& r : all) found_own |= Files::read_text(r)->find("earlier run with our pid\n") != std::string::npos;
    EXPECT_TRUE(found_own);
    // The stale lock of our pid was replaced by ours, with a fresh status log.
    EXPECT_EQ(Files::read_text(run.log->STATS)->find("earlier run"), std::string::npos);
    // The new lock carries our own stamp, which is what a later start compares, as with the
    // parent's lock above.
    EXPECT_NE(Files::read_text(run.log->LOCK)->find("stamp " + eng::ProcessInfo::start_stamp(::getpid())), std::string::npos);
}

TEST_F(CrashLogTest, ReportWithoutStatusOrEngineLog) {
    std::string dir = fresh_dir("bare");
    // Pid 0 in the lock name still counts as a dead run, and a lock with no other files beside it
    // is enough for a report.
    ASSERT_TRUE(Files::write_atomic(lock_of(dir, "0"), "t\n"));
    GameRun run(dir);
    auto text = Files::read_text(run.log->report_path);
    ASSERT_TRUE(text);
    // An absent status log leaves its section empty: the heading is followed directly by the blank
    // line and the next heading.
    EXPECT_NE(text->find("===\n\n=== Журнал"), std::string::npos);
    EXPECT_NE(text->find("прошлого запуска ===\n(журнала нет)\n"), std::string::npos);
}

TEST_F(CrashLogTest, StatusLineEveryFiveSeconds) {
    std::string dir = fresh_dir("status");
    GameRun run(dir);
    // The probe is set after the install and still shows up, as the last part of each status line.
    run.log->probes.player = [] { return std::string("игрок (12, 3, -40)"); };
    run.tree.step(60 * 11);  // 11 s of frames
    auto stats = *Files::read_text(run.log->STATS);
    // Counts status lines by their frame rate label. Lines fall due at 5 s and 10 s, so 11 s give
    // two, and the spare second keeps the count off the boundary.
    int lines = 0;
    for (size_t at = 0; (at = stats.find(" к/с ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_NE(stats.find(" к/с 60, "), std::string::npos);
    EXPECT_NE(stats.find(", память "), std::string::npos);
    EXPECT_NE(stats.find(" МБ, игрок (12, 3, -40)\n"), std::string::npos);
}

TEST_F(CrashLogTest, EngineLogKeepsTheRunBefore) {
    std::string dir = fresh_dir("logfile") + "/logs";
    // The stamp in the first line of the old log becomes part of its new name: 2025-03-07T14-05-09
    // gives kolbrant2_2025-03-07T14-05-09.log. The running log then starts anew under the plain
    // name.
    ASSERT_TRUE(Files::write_atomic(dir + "/kolbrant2.log", "LOG START 2025-03-07T14-05-09\nfirst\n"));
    ASSERT_TRUE(eng::LogFile::start(dir));
    eng::Log::info("second run line");
    eng::LogFile::stop();
    EXPECT_EQ(eng::LogFile::newest_earlier(dir), dir + "/kolbrant2_2025-03-07T14-05-09.log");
    EXPECT_NE(Files::read_text(dir + "/kolbrant2.log")->find("second run line\n"), std::string::npos);
    EXPECT_EQ(Files::mode_of(dir + "/kolbrant2.log"), 0600u);
}

TEST(GameVersion, TextFromGoodBrokenAndMissingFiles) {
    eng::Log::set_console(false);
    testsupport::ScratchDir scratch("kolbrant-version");
    const fs::path& dir = scratch.path();
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        {"{\"version\": \"1.4.2\"}", "1.4.2"},
        {"{\"version\": 7}", "7"},
        {"{\"version\": ", "?"},
        {"[\"1.0\"]", "?"},
        {"{\"name\": \"x\"}", "?"},
        {nullptr, "?"},
    };
    for (auto& c : cases) {
        std::string path = (dir / "version.json").string();
        // Clears the file of the case before, so that the null case really reads a missing path.
        Files::remove(path);
        if (c.file) {
            ASSERT_TRUE(Files::write_atomic(path, c.file));
        }
        EXPECT_EQ(game::GameVersion::read(path), c.want) << (c.file ? c.file : "(missing)");
    }
    EXPECT_EQ(game::GameVersion::text(), "0.1.0");  // the shipped data/version.json
    eng::Log::set_console(true);
}
