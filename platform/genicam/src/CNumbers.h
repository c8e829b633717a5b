// Numbers as descriptions, formulas and feature bags spell them: the C locale's, whatever locale the
// process set (a Qt program sets LC_NUMERIC from the environment, where the decimal mark may be a
// comma). Header-only so that the programs which compile the formula evaluator alone have it too.
#pragma once

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

namespace GenApi::impl {

// The C locale as an object of its own: the process's locale and each thread's stay as they are.
inline locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// strtod in the C locale: the same texts as ever (blanks before, a sign, hexadecimal, inf, nan).
inline double StrtodC(const char* text, char** end)
{
    return strtod_l(text, end, CLocale());
}

// printf's "%.*g" and "%.0f" in the C locale.
inline std::string FormatGeneralC(double v, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}
inline std::string FormatWholeC(double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

} // namespace GenApi::impl
