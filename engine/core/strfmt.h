#pragma once
// Safe placeholder formatting for format strings that come from data (translation tables):
// %s, %d, %i, %f, %.Nf, %x and %% are filled from typed arguments; a missing argument leaves the
// placeholder as written, an extra one is ignored. Never reads past what it was given.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace eng {

class FmtArg {
public:
    FmtArg(int v) : _v(int64_t(v)) {}
    FmtArg(long v) : _v(int64_t(v)) {}
    FmtArg(long long v) : _v(int64_t(v)) {}
    FmtArg(unsigned v) : _v(int64_t(v)) {}
    FmtArg(unsigned long v) : _v(int64_t(v)) {}
    FmtArg(unsigned long long v) : _v(int64_t(v)) {}
    FmtArg(double v) : _v(v) {}
    FmtArg(float v) : _v(double(v)) {}
    FmtArg(const char* v) : _v(std::string(v ? v : "")) {}
    FmtArg(std::string v) : _v(std::move(v)) {}
    FmtArg(std::string_view v) : _v(std::string(v)) {}
    const std::variant<int64_t, double, std::string>& value() const { return _v; }

private:
    std::variant<int64_t, double, std::string> _v;
};

std::string strfmt(std::string_view fmt, std::initializer_list<FmtArg> args);

}  // namespace eng
