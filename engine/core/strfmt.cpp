/*
 * Walks the format text once, copying plain characters and filling each placeholder with the next
 * argument, converted to suit the letter even when the stored type differs. The format strings
 * given to snprintf are fixed here and never come from the caller.
 */
#include "engine/core/strfmt.h"

#include <cstdio>
#include <vector>

namespace eng {

std::string strfmt(std::string_view fmt, std::initializer_list<FmtArg> args) {
    std::vector<const FmtArg*> list;
    for (auto& a : args) list.push_back(&a);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A lone '%' at the very end introduces nothing, so it is copied like any other character.
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        if (fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Optional precision ".N" and a conversion letter.
        size_t j = i + 1;
        int precision = -1;
        if (j < fmt.size() && fmt[j] == '.') {
            ++j;
            // A bare "." means precision 0. Reading stops once the number reaches 20, which keeps
            // it from overflowing: in "%.255f" it stops at 25, the next character is no conversion
            // letter, and the text is copied as written.
            precision = 0;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && precision < 20) precision = precision * 10 + (fmt[j++] - '0');
        }
        if (j >= fmt.size() || std::string_view("sdifx").find(fmt[j]) == std::string_view::npos) {
            // Only the '%' is written and no argument is used up; the loop then copies the rest,
            // so "%5d" comes out unchanged.
            out += c;
            continue;
        }
        char conv = fmt[j];
        if (next >= list.size()) {
            out.append(fmt.substr(i, j - i + 1));
            i = j;
            continue;
        }
        const auto& v = list[next++]->value();
        char buf[64];
        if (conv == 's') {
            if (auto* s = std::get_if<std::string>(&v)) out += *s;
            else if (auto* n = std::get_if<int64_t>(&v)) out += std::to_string(*n);
            else {
                std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
                out += buf;
            }
        } else if (conv == 'd' || conv == 'i' || conv == 'x') {
            // A double loses its fraction (2.9 gives 2); text is read up to its first non-digit,
            // so "12ab" gives 12 and "ab" gives 0.
            long long n = 0;
            if (auto* p = std::get_if<int64_t>(&v)) n = *p;
            else if (auto* d = std::get_if<double>(&v)) n = (long long)(*d);
            else n = std::atoll(std::get<std::string>(v).c_str());
            std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%lld", n);
            out += buf;
        } else {
            double d = 0;
            if (auto* p = std::get_if<double>(&v)) d = *p;
            else if (auto* n = std::get_if<int64_t>(&v)) d = double(*n);
            else d = std::atof(std::get<std::string>(v).c_str());
            // Without a precision six decimals are written, so the integer 3 becomes "3.000000".
            std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, d);
            out += buf;
        }
        i = j;
    }
    return out;
}

}  // namespace eng
