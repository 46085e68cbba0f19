#pragma once
// JSON data files. Include only where JSON is read: nlohmann's header is heavy.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/core/variant.h"

namespace eng {

class JsonIO {
public:
    // A missing or malformed file warns and gives nullopt.
    static std::optional<nlohmann::json> read(const std::string& path);
    // For files whose key order means something.
    static std::optional<nlohmann::ordered_json> read_ordered(const std::string& path);
    static std::optional<nlohmann::json> parse(const std::string& text);
    static Variant to_variant(const nlohmann::json& j);
    static nlohmann::json from_variant(const Variant& v);
};

}  // namespace eng
