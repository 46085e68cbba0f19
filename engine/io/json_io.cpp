#include "engine/io/json_io.h"

#include "engine/core/log.h"
#include "engine/io/files.h"

namespace eng {

std::optional<nlohmann::json> JsonIO::parse(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<nlohmann::json> JsonIO::read(const std::string& path) {
    auto text = Files::read_text(path);
    if (!text) {
        Log::warn("JSON: cannot read " + path);
        return std::nullopt;
    }
    auto j = parse(*text);
    if (!j) Log::warn("JSON: malformed " + path);
    return j;
}

std::optional<nlohmann::ordered_json> JsonIO::read_ordered(const std::string& path) {
    auto text = Files::read_text(path);
    if (!text) {
        Log::warn("JSON: cannot read " + path);
        return std::nullopt;
    }
    auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (j.is_discarded()) {
        Log::warn("JSON: malformed " + path);
        return std::nullopt;
    }
    return j;
}

Variant JsonIO::to_variant(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return Variant(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return Variant(int64_t(j.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned: return Variant(int64_t(j.get<uint64_t>()));
        case nlohmann::json::value_t::number_float: return Variant(j.get<double>());
        case nlohmann::json::value_t::string: return Variant(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            Variant::Array a;
            for (auto& e : j) a.push_back(to_variant(e));
            return Variant(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            Variant d = Variant::dict();
            for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), to_variant(it.value()));
            return d;
        }
        default: return Variant();
    }
}

nlohmann::json JsonIO::from_variant(const Variant& v) {
    switch (v.type()) {
        case Variant::Type::Nil: return nullptr;
        case Variant::Type::Bool: return v.as_bool();
        case Variant::Type::Int: return v.as_int();
        case Variant::Type::Float: return v.as_float();
        case Variant::Type::String: return v.as_string();
        case Variant::Type::Array: {
            auto a = nlohmann::json::array();
            for (auto& e : v.as_array()) a.push_back(from_variant(e));
            return a;
        }
        case Variant::Type::Dict: {
            auto o = nlohmann::json::object();
            for (auto& [k, e] : v.as_dict()) o[k] = from_variant(e);
            return o;
        }
    }
    return nullptr;
}

}  // namespace eng
