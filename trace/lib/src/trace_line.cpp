// Building one trace line without allocation: a cached thread stamp and a stack buffer.
#include "trace_line.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "trace_format.h"
#include "trace_os.h"

namespace vhtrace {

namespace {

// Decimal digits of value, right-aligned in a field of at least width characters (as "%*llu").
size_t writeUnsigned(char* out, uint64_t value, size_t width)
{
    char digits[20];
    char* end = digits + sizeof digits;
    char* start = decimalDigits(value, end);
    size_t n = static_cast<size_t>(end - start);
    size_t length = 0;
    while (length + n < width)
        out[length++] = ' ';
    std::memcpy(out + length, start, n);
    return length + n;
}

// As "%*d".
size_t writeSigned(char* out, int32_t value, size_t width)
{
    if (value >= 0)
        return writeUnsigned(out, static_cast<uint64_t>(value), width);
    char digits[12];
    size_t n = 0;
    uint64_t magnitude = static_cast<uint64_t>(-static_cast<int64_t>(value));
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    digits[n++] = '-';
    size_t length = 0;
    while (length + n < width)
        out[length++] = ' ';
    while (n > 0)
        out[length++] = digits[--n];
    return length;
}

struct CachedStamp {
    unsigned generation = 0; // 0: not made yet
    ThreadStamp stamp{};
};

// A forked child's thread has a new id but inherits the cache of the thread that forked:
// every fork starts a new generation of stamps.
std::atomic<unsigned> g_generation{1};
std::once_flag g_forkHandler;

void newGenerationAfterFork()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

ThreadStamp makeThreadStamp(int32_t threadId, int32_t priority)
{
    ThreadStamp stamp{};
    size_t n = writeSigned(stamp.text, threadId, 4);
    stamp.text[n++] = ',';
    n += writeSigned(stamp.text + n, priority, 2);
    stamp.text[n++] = ',';
    stamp.text[n] = '\0';
    stamp.length = n;
    return stamp;
}

const ThreadStamp& currentThreadStamp()
{
    thread_local CachedStamp cached;
    const unsigned generation = g_generation.load(std::memory_order_relaxed);
    if (cached.generation != generation) {
        std::call_once(g_forkHandler, [] { pthread_atfork(nullptr, nullptr, newGenerationAfterFork); });
        cached.stamp = makeThreadStamp(static_cast<int32_t>(currentThreadId()), currentThreadPriority());
        cached.generation = generation;
    }
    return cached.stamp;
}

size_t formatPrefix(char* out, uint64_t timestampNs, const ThreadStamp& stamp)
{
    size_t n = writeUnsigned(out, timestampNs, 0);
    out[n++] = ',';
    std::memcpy(out + n, stamp.text, stamp.length);
    return n + stamp.length;
}

long buildLine(char* out, uint64_t timestampNs, const char* format, va_list args)
{
    const size_t prefix = formatPrefix(out, timestampNs, currentThreadStamp());
    const size_t space = kLineBufferSize - prefix;
    int written = formatMessage(out + prefix, space, format, args);
    if (written < 0)
        return -1;
    size_t message = static_cast<size_t>(written) < space ? static_cast<size_t>(written) : space - 1;
    return static_cast<long>(prefix + message);
}

} // namespace vhtrace
