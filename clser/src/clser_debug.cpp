// Debug lines of the Camera Link serial library, and the load and unload lines.
#include "clser_debug.h"

#include "clser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

extern "C" {
uint32_t gdwZnxClDebug = 0;
}

namespace clser {
namespace {

void writeLine(const char* caption, const char* text)
{
    // One write per line, so that lines of several threads do not interleave.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

// The library's load and unload lines; at load the flag word is still 0 unless a loader
// preset it, so in practice only the unload line shows.
__attribute__((constructor)) void onLoad()
{
    if (gdwZnxClDebug != 0)
        writeLine("DllMain", "Entering...");
}

__attribute__((destructor)) void onUnload()
{
    if (gdwZnxClDebug != 0)
        writeLine("DllMain", "Leaving...");
}

} // namespace

bool debugEnabled(uint32_t bit)
{
    return (gdwZnxClDebug & bit) != 0;
}

void debugText(uint32_t bit, const char* format, ...)
{
    if (!debugEnabled(bit))
        return;
    char text[kDebugTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    writeLine(kDebugCaption, text);
}

void debugDump(uint32_t bit, const char* label, const void* data, uint32_t count, uint32_t valid)
{
    if (!debugEnabled(bit))
        return;
    char text[kDebugTextSize];
    int used = std::snprintf(text, sizeof text, "[%s:%u]", label, count);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t shown = bytes == nullptr ? 0 : std::min<uint32_t>({count, valid, 16});
    for (uint32_t i = 0; i < shown && used >= 0 && size_t(used) < sizeof text; ++i)
        used += std::snprintf(text + used, sizeof text - used, "%02x ", bytes[i]);
    if (used >= 0 && size_t(used) < sizeof text)
        std::snprintf(text + used, sizeof text - used, "]");
    writeLine(kDebugCaption, text);
}

} // namespace clser
