/*
 * Reads a version from a JSON file and keeps the first non-empty result in a static string, so the
 * "?" of a failed read also stays until forget().
 */
#include "game/core/game_version.h"

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"

namespace game {

std::string GameVersion::_text;

std::string GameVersion::read(const std::string& path) {
    auto raw = path.empty() ? std::nullopt : eng::Files::read_text(path);
    if (!raw) {
        eng::Log::warn("нет файла версии data/version.json");
        return "?";
    }
    auto parsed = eng::JsonIO::parse(*raw);
    if (!parsed || !parsed->is_object() || !parsed->contains("version")) {
        eng::Log::warn("испорчен файл версии " + path);
        return "?";
    }
    const auto& v = (*parsed)["version"];
    // A value that is not a string comes back as its JSON text: the number 3 gives "3".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string GameVersion::text() {
    if (_text.empty()) _text = read(eng::Paths::resource("data/version.json"));
    return _text;
}

void GameVersion::forget() { _text.clear(); }

}  // namespace game
