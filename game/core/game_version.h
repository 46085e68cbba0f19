#pragma once
// The game's version text from data/version.json, read once and kept.
#include <string>

namespace game {

class GameVersion {
public:
    // The "version" value as text; "?" when the file is missing, not a JSON object or has no
    // such key. An empty result is read again at the next call.
    static std::string text();
    // Same rule on a given file, uncached (tests, tools).
    static std::string read(const std::string& path);
    static void forget();  // drops the kept text

private:
    static std::string _text;
};

}  // namespace game
