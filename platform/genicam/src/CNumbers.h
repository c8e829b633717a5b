// Numbers as descriptions, formulas and feature bags spell them: the C locale's, whatever locale the
// process set (a Qt program sets LC_NUMERIC from the environment, where the decimal mark may be a
// comma). Header-only so that the programs which compile the formula evaluator alone have it too.
#pragma once

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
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

// A finite text that no double holds: it overflows to an infinity or underflows to zero although
// its digits are not all zero. Subnormal results are doubles and read as such.
inline bool OutsideDoubleRange(double value, int error)
{
    return error == ERANGE && (std::isinf(value) || value == 0.0);
}

enum class NumberText { Read, NotANumber, OutOfRange };

// A whole text as a double, by one rule for every sign and form: an optional '+' or '-', then a
// decimal number ("2.5", ".5", "5e3"), a hexadecimal one with an optional binary exponent
// ("0x10", "0x1p3", either case), or "inf"/"infinity"/"nan" in any case. No blank, second sign or
// locale's decimal mark is part of a number. A finite spelling beyond the double's range is
// OutOfRange, never an infinity or zero.
inline NumberText ReadDoubleC(const std::string& text, double& value)
{
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (i >= text.size())
        return NumberText::NotANumber;
    // ASCII alone: the C library's character classes follow the process's locale.
    const char first = text[i];
    const char lower = static_cast<char>(first | 0x20);
    if (!(first >= '0' && first <= '9') && first != '.' && lower != 'i' && lower != 'n')
        return NumberText::NotANumber;
    // strtod's "nan(chars)" names a payload no description or person writes.
    if (text.find('(') != std::string::npos)
        return NumberText::NotANumber;
    char* end = nullptr;
    errno = 0;
    const double v = StrtodC(text.c_str(), &end);
    const int error = errno;
    if (!end || end != text.c_str() + text.size())
        return NumberText::NotANumber;
    if (OutsideDoubleRange(v, error))
        return NumberText::OutOfRange;
    value = v;
    return NumberText::Read;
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
