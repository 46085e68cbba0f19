#pragma once
// The engine's own log on disk: every log line also goes to "logs/kolbrant2.log" in the user
// data folder. At start the log of the run before is kept under its start time
// ("kolbrant2_2025-03-07T14-05-09.log"), so crash reports can take the log of a dead run.
#include <string>

namespace eng {

class LogFile {
public:
    static constexpr const char* ENGINE_NAME = "KolbrantEngine";
    static constexpr const char* ENGINE_VERSION = "0.1";
    static constexpr const char* PREFIX = "kolbrant2";
    static constexpr int KEEP = 10;  // earlier logs kept

    // dir defaults to "logs" in the user data folder. False when the log cannot be opened
    // (the game then logs to the console only).
    static bool start(const std::string& dir = {});
    static void stop();
    static std::string dir();                    // the folder in use ("" before start)
    static std::string running_name();           // "kolbrant2.log"
    // Newest log of an earlier run in dir (plain character order), "" when none.
    static std::string newest_earlier(const std::string& dir);
};

}  // namespace eng
