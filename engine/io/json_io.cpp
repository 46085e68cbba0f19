/*
 * Reads JSON under fixed size and depth caps and converts between nlohmann trees and Variant. Both
 * file readers go through read_capped(), while parse() applies the same refusal() test to text
 * already in memory. The converters recurse with a depth counter of their own, because a tree or
 * Variant passed to them need not have come from these readers.
 */
#include "engine/io/json_io.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/io/files.h"

namespace eng {
namespace {

// Why a text may not be parsed, empty when it may.
std::string refusal(const std::string& text) {
    // The cheap size test comes first, so the depth scan never runs over an oversized text. The
    // wording has to fit both callers' messages, "<path> is ..." and "text ... refused".
    if (text.size() > JsonIO::MAX_BYTES) return "larger than " + std::to_string(JsonIO::MAX_BYTES) + " bytes";
    if (!JsonIO::depth_within(text)) return "nested deeper than " + std::to_string(JsonIO::MAX_DEPTH);
    return {};
}

std::optional<std::string> read_capped(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // Asking for the size first avoids loading a huge file just to refuse it. If the size can't be
    // had, the read below reports the problem.
    if (!ec && size > JsonIO::MAX_BYTES) {
        Log::warn("JSON: " + path + " is larger than " + std::to_string(JsonIO::MAX_BYTES) + " bytes");
        return std::nullopt;
    }
    auto text = Files::read_text(path);
    if (!text) {
        Log::warn("JSON: cannot read " + path);
        return std::nullopt;
    }
    // The size is tested again here on the text really read, since the file may have grown after
    // the first look or its size may have been unknown.
    if (auto why = refusal(*text); !why.empty()) {
        Log::warn("JSON: " + path + " is " + why);
        return std::nullopt;
    }
    return text;
}

// Declared here because the public converters come before the definitions. The unnamed namespace
// reopened below is the same one, so the names match.
Variant to_variant_at(const nlohmann::json& j, int depth);
nlohmann::json from_variant_at(const Variant& v, int depth);

}  // namespace

std::optional<nlohmann::json> JsonIO::parse(const std::string& text) {
    if (auto why = refusal(text); !why.empty()) {
        Log::warn("JSON: text " + why + " refused");
        return std::nullopt;
    }
    // The false turns exceptions off: malformed text gives a discarded value, which must be tested
    // for before use.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<nlohmann::json> JsonIO::read(const std::string& path) {
    auto text = read_capped(path);
    if (!text) return std::nullopt;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded()) {
        Log::warn("JSON: malformed " + path);
        return std::nullopt;
    }
    return j;
}

std::optional<nlohmann::ordered_json> JsonIO::read_ordered(const std::string& path) {
    auto text = read_capped(path);
    if (!text) return std::nullopt;
    // ordered_json keeps keys in file order, where plain json sorts them by name.
    auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (j.is_discarded()) {
        Log::warn("JSON: malformed " + path);
        return std::nullopt;
    }
    return j;
}

// The outermost value counts as depth 1.
Variant JsonIO::to_variant(const nlohmann::json& j) { return to_variant_at(j, 1); }
nlohmann::json JsonIO::from_variant(const Variant& v) { return from_variant_at(v, 1); }

namespace {

Variant to_variant_at(const nlohmann::json& j, int depth) {
    // Only containers are cut off. An array at exactly MAX_DEPTH keeps its numbers and strings,
    // which sit one level deeper, but an array inside it becomes nil.
    if (depth > JsonIO::MAX_DEPTH && (j.is_array() || j.is_object())) return Variant();
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return Variant(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return Variant(int64_t(j.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned: return Variant(int64_t(j.get<uint64_t>()));
        case nlohmann::json::value_t::number_float: return Variant(j.get<double>());
        case nlohmann::json::value_t::string: return Variant(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            Variant::Array a;
            for (auto& e : j) a.push_back(to_variant_at(e, depth + 1));
            return Variant(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            Variant d = Variant::dict();
            for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), to_variant_at(it.value(), depth + 1));
            return d;
        }
        // JSON null ends here, along with the binary and discarded kinds.
        default: return Variant();
    }
}

nlohmann::json from_variant_at(const Variant& v, int depth) {
    // The same cut in the other direction: a container past the cap becomes JSON null and its
    // siblings are kept.
    if (depth > JsonIO::MAX_DEPTH && (v.is_array() || v.is_dict())) return nullptr;
    switch (v.type()) {
        case Variant::Type::Nil: return nullptr;
        case Variant::Type::Bool: return v.as_bool();
        case Variant::Type::Int: return v.as_int();
        case Variant::Type::Float: return v.as_float();
        case Variant::Type::String: return v.as_string();
        case Variant::Type::Array: {
            auto a = nlohmann::json::array();
            for (auto& e : v.as_array()) a.push_back(from_variant_at(e, depth + 1));
            return a;
        }
        case Variant::Type::Dict: {
            auto o = nlohmann::json::object();
            for (auto& [k, e] : v.as_dict()) o[k] = from_variant_at(e, depth + 1);
            return o;
        }
    }
    // Reached only if type() holds a value outside the listed cases.
    return nullptr;
}

}  // namespace

}  // namespace eng
