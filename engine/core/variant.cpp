/*
 * Converts a dynamic value to and from a JSON-like text, and gives lenient access to what it
 * holds. Reading is a recursive descent: the helpers take a position, move it past what they
 * consumed and return nullopt on malformed input, which callers pass up, so one bad element fails
 * the whole parse. Writing recurses in the same way and uses the same notation, including nan and
 * inf, which strict JSON lacks. Const accessors fall back to defaults or shared empty values,
 * while the mutable container accessors change the held type to fit.
 */
#include "engine/core/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>

namespace eng {
namespace {
// Const lookups return references, so a miss needs an object that outlives the call; these three
// serve that purpose.
const Variant k_nil;
const Variant::Array k_empty_array;
const Variant::Dict k_empty_dict;
// The outermost value is at depth 0, so 33 nested arrays still parse and a value inside the
// innermost one fails. The limit bounds the recursion, and with it the stack that deeply nested
// text can use.
constexpr int MAX_DEPTH = 32;  // as every JSON reader

void skip_ws(std::string_view t, size_t& p) {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\r' || t[p] == '\n')) ++p;
}

bool starts(std::string_view t, size_t p, std::string_view w) { return t.substr(p, w.size()) == w; }

// Splits the code point into a lead byte, whose high bits tell the length, and continuation bytes
// of six bits each. For 0xE9 the top part is 3 and the low six bits are 0x29, giving C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Expects p on the opening quote and moves it past the closing one only on success. An unknown
// escape, or text that ends before the closing quote, gives nullopt; raw line breaks inside the
// quotes are accepted as they stand.
std::optional<std::string> parse_string(std::string_view t, size_t& p) {
    if (p >= t.size() || t[p] != '"') return std::nullopt;
    size_t q = p + 1;
    std::string out;
    while (q < t.size()) {
        char c = t[q++];
        if (c == '"') {
            p = q;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (q >= t.size()) return std::nullopt;
        char e = t[q++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'u': {
                // The loop below reads four digits without further bounds checks, so they must all
                // be there first.
                if (q + 4 > t.size()) return std::nullopt;
                uint32_t cp = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = t[q++];
                    cp <<= 4;
                    if (h >= '0' && h <= '9') cp |= uint32_t(h - '0');
                    else if (h >= 'a' && h <= 'f') cp |= uint32_t(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') cp |= uint32_t(h - 'A' + 10);
                    else return std::nullopt;
                }
                append_utf8(out, cp);
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Variant> parse_value(std::string_view t, size_t& p, int depth);

// Gathers the characters a number may hold, then lets the C library judge the result. An inner
// sign is taken only right after an exponent letter, so "1e-2" is read whole while "1-2" ends
// after the 1.
std::optional<Variant> parse_number(std::string_view t, size_t& p) {
    size_t q = p;
    if (q < t.size() && (t[q] == '-' || t[q] == '+')) ++q;
    if (starts(t, q, "inf")) {
        double v = t[p] == '-' ? -INFINITY : INFINITY;
        p = q + 3;
        return Variant(v);
    }
    bool is_float = false;
    size_t digits = 0;
    while (q < t.size()) {
        char c = t[q];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' || c == 'e' || c == 'E') is_float = true;
        else if ((c == '-' || c == '+') && (t[q - 1] == 'e' || t[q - 1] == 'E')) {
        } else break;
        ++q;
    }
    if (digits == 0) return std::nullopt;
    // strtoll and strtod need a terminated string, which a string_view does not promise.
    std::string num(t.substr(p, q - p));
    char* end = nullptr;
    if (!is_float) {
        errno = 0;
        long long v = std::strtoll(num.c_str(), &end, 10);
        if (end && *end == '\0' && errno == 0) {
            p = q;
            return Variant(int64_t(v));
        }
    }
    // Reached by floats and by integers that do not fit 64 bits: 9223372036854775808 sets errno
    // above and becomes a double. With "1.2.3" strtod stops at the second dot, so the text is
    // refused.
    double d = std::strtod(num.c_str(), &end);
    if (!end || *end != '\0') return std::nullopt;
    p = q;
    return Variant(d);
}

// The first character after whitespace picks the reader. What matches no other form is tried as a
// number, which fails when it holds no digit.
std::optional<Variant> parse_value(std::string_view t, size_t& p, int depth) {
    if (depth > MAX_DEPTH) return std::nullopt;
    skip_ws(t, p);
    if (p >= t.size()) return std::nullopt;
    char c = t[p];
    if (c == '"') {
        auto s = parse_string(t, p);
        if (!s) return std::nullopt;
        return Variant(std::move(*s));
    }
    if (c == '[') {
        size_t q = p + 1;
        Variant::Array arr;
        skip_ws(t, q);
        if (q < t.size() && t[q] == ']') {
            p = q + 1;
            return Variant(std::move(arr));
        }
        while (true) {
            auto v = parse_value(t, q, depth + 1);
            if (!v) return std::nullopt;
            arr.push_back(std::move(*v));
            skip_ws(t, q);
            if (q < t.size() && t[q] == ',') {
                // A comma demands another element, so "[1,]" fails: the ']' starts no value.
                ++q;
                continue;
            }
            if (q < t.size() && t[q] == ']') {
                p = q + 1;
                return Variant(std::move(arr));
            }
            return std::nullopt;
        }
    }
    if (c == '{') {
        size_t q = p + 1;
        Variant result = Variant::dict();
        skip_ws(t, q);
        if (q < t.size() && t[q] == '}') {
            p = q + 1;
            return result;
        }
        while (true) {
            skip_ws(t, q);
            auto key = parse_string(t, q);
            if (!key) return std::nullopt;
            skip_ws(t, q);
            if (q >= t.size() || t[q] != ':') return std::nullopt;
            ++q;
            auto v = parse_value(t, q, depth + 1);
            if (!v) return std::nullopt;
            // A repeated key overwrites the earlier value but keeps its first place in the order.
            result.set(*key, std::move(*v));
            skip_ws(t, q);
            if (q < t.size() && t[q] == ',') {
                ++q;
                continue;
            }
            if (q < t.size() && t[q] == '}') {
                p = q + 1;
                return result;
            }
            return std::nullopt;
        }
    }
    if (starts(t, p, "true")) {
        p += 4;
        return Variant(true);
    }
    if (starts(t, p, "false")) {
        p += 5;
        return Variant(false);
    }
    if (starts(t, p, "null")) {
        p += 4;
        return Variant();
    }
    // Tested here because parse_number knows "inf" but not "nan".
    if (starts(t, p, "nan")) {
        p += 3;
        return Variant(double(NAN));
    }
    return parse_number(t, p);
}

void quote(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else out += char(c);
        }
    }
    out += '"';
}

void to_text_into(const Variant& v, std::string& out) {
    switch (v.type()) {
        case Variant::Type::Nil: out += "null"; break;
        case Variant::Type::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Variant::Type::Int: out += std::to_string(v.as_int()); break;
        case Variant::Type::Float: {
            double d = v.as_float();
            if (std::isnan(d)) out += "nan";
            else if (std::isinf(d)) out += d < 0 ? "-inf" : "inf";
            else {
                // Shortest text that reads back to the same double (1.1, not 1.1000000000000001).
                char buf[64];
                auto res = std::to_chars(buf, buf + sizeof buf, d);
                std::string s(buf, res.ptr);
                // Keep a float a float when read back.
                if (s.find_first_of(".eE") == std::string::npos) s += ".0";
                out += s;
            }
            break;
        }
        case Variant::Type::String: quote(out, v.as_string()); break;
        case Variant::Type::Array: {
            out += '[';
            bool first = true;
            for (auto& e : v.as_array()) {
                if (!first) out += ", ";
                first = false;
                to_text_into(e, out);
            }
            out += ']';
            break;
        }
        case Variant::Type::Dict: {
            out += '{';
            bool first = true;
            for (auto& [k, e] : v.as_dict()) {
                if (!first) out += ", ";
                first = false;
                quote(out, k);
                out += ": ";
                to_text_into(e, out);
            }
            out += '}';
            break;
        }
    }
}
}  // namespace

bool Variant::as_bool(bool def) const {
    if (auto* b = std::get_if<bool>(&_v)) return *b;
    return def;
}

// A float is not converted: a held 2.0 gives def, whereas as_float accepts an int too. The ".0"
// written by to_text_into therefore matters, as without it 2.0 would be read back as an int.
int64_t Variant::as_int(int64_t def) const {
    if (auto* i = std::get_if<int64_t>(&_v)) return *i;
    return def;
}

double Variant::as_float(double def) const {
    if (auto* d = std::get_if<double>(&_v)) return *d;
    if (auto* i = std::get_if<int64_t>(&_v)) return double(*i);
    return def;
}

std::string Variant::as_string(const std::string& def) const {
    if (auto* s = std::get_if<std::string>(&_v)) return *s;
    return def;
}

const Variant::Array& Variant::as_array() const {
    if (auto* a = std::get_if<Array>(&_v)) return *a;
    return k_empty_array;
}

// A value of another type is replaced by an empty array and lost, so calling this on a non-const
// Variant just to look can change it. The const overload leaves the value alone.
Variant::Array& Variant::as_array() {
    if (!is_array()) _v = Array{};
    return std::get<Array>(_v);
}

const Variant::Dict& Variant::as_dict() const {
    if (auto* d = std::get_if<Dict>(&_v)) return *d;
    return k_empty_dict;
}

Variant::Dict& Variant::as_dict() {
    if (!is_dict()) _v = Dict{};
    return std::get<Dict>(_v);
}

// A missing key and a value that is no dict both give nil, so lookups can be chained without
// checks in between. Use has to tell a stored null from an absent key.
const Variant& Variant::get(std::string_view key) const {
    if (auto* d = std::get_if<Dict>(&_v))
        for (auto& [k, v] : *d)
            if (k == key) return v;
    return k_nil;
}

bool Variant::has(std::string_view key) const {
    if (auto* d = std::get_if<Dict>(&_v))
        for (auto& [k, v] : *d)
            if (k == key) return true;
    return false;
}

void Variant::set(const std::string& key, Variant value) { (*this)[key] = std::move(value); }

// Finds the key or appends it with a nil value. On anything but a dict, as_dict first discards the
// old value. Searching before appending keeps keys unique here, which is what lets erase stop at
// its first match.
Variant& Variant::operator[](const std::string& key) {
    auto& d = as_dict();
    for (auto& [k, v] : d)
        if (k == key) return v;
    d.emplace_back(key, Variant());
    return d.back().second;
}

bool Variant::erase(std::string_view key) {
    if (auto* d = std::get_if<Dict>(&_v)) {
        for (auto it = d->begin(); it != d->end(); ++it)
            if (it->first == key) {
                d->erase(it);
                // The loop has to end here, since the erase may have invalidated its iterator.
                return true;
            }
    }
    return false;
}

// Counts elements of arrays and dicts only; a string gives 0 whatever its length.
size_t Variant::size() const {
    if (auto* a = std::get_if<Array>(&_v)) return a->size();
    if (auto* d = std::get_if<Dict>(&_v)) return d->size();
    return 0;
}

std::string Variant::to_text() const {
    std::string out;
    to_text_into(*this, out);
    return out;
}

// Reads one value out of a longer text. It works on a copy of pos, so a failure leaves the
// caller's position untouched; on success pos stands right behind the value. With "1 2" and pos 0,
// the first call returns 1 and sets pos to 1, and a second call returns 2.
std::optional<Variant> Variant::parse(std::string_view text, size_t& pos) {
    size_t p = pos;
    auto v = parse_value(text, p, 0);
    if (v) pos = p;
    return v;
}

std::optional<Variant> Variant::parse(std::string_view text) {
    size_t p = 0;
    auto v = parse_value(text, p, 0);
    if (!v) return std::nullopt;
    skip_ws(text, p);
    // Only whitespace may follow the value, so "1 2" is refused here although the overload with a
    // position accepts its first number.
    if (p != text.size()) return std::nullopt;
    return v;
}

}  // namespace eng
