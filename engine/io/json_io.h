#pragma once
// JSON data files. Include only where JSON is read: nlohmann's header is heavy.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/variant.h"
#include "net_protocol/json_limits.h"

namespace eng {

class JsonIO {
public:
    // Caps every reader holds to: arrays and objects nested deeper, or text longer, are refused
    // whole with a warning, before any tree is built. The depth and its scan are the protocol
    // library's, so the relay, which has no engine, holds messages to the same cap.
    static constexpr int MAX_DEPTH = netp::MAX_JSON_DEPTH;
    static constexpr size_t MAX_BYTES = 16 * 1024 * 1024;
    static bool depth_within(std::string_view text, int max_depth = MAX_DEPTH) {
        return netp::json_depth_within(text, max_depth);
    }

    // A missing, malformed, too deep or too large file warns and gives nullopt.
    static std::optional<nlohmann::json> read(const std::string& path);
    // For files whose key order means something.
    static std::optional<nlohmann::ordered_json> read_ordered(const std::string& path);
    static std::optional<nlohmann::json> parse(const std::string& text);
    // Values nested deeper than MAX_DEPTH come out as nil, so neither side recurses without end.
    static Variant to_variant(const nlohmann::json& j);
    static nlohmann::json from_variant(const Variant& v);
};

}  // namespace eng
