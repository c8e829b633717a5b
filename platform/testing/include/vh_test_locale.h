// The locale a test program's twin must run under (VH_TEST_LOCALE, see cmake/VhModule.cmake).
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vhtest {

// Whether the program runs under the locale its twin was registered for, once its main has taken the
// environment's (setlocale(LC_ALL, "") or a Qt application object). A machine that lacks the locale
// leaves the program in the C locale without a word, and the twin would pass without testing
// anything: that is said, and the program fails. True where no locale is asked for.
inline bool RunsUnderTestLocale()
{
    const char* wanted = std::getenv("VH_TEST_LOCALE");
    if (!wanted || !*wanted)
        return true;
    const char* now = std::setlocale(LC_ALL, nullptr);
    if (now && std::strcmp(now, wanted) == 0)
        return true;
    std::fprintf(stderr,
                 "This test runs under the locale %s, but the program runs under %s: is it installed "
                 "(scripts/deps generates it)?\n",
                 wanted, now ? now : "none");
    return false;
}

} // namespace vhtest
