// Heap allocation counter of vh_allocation_count.h. A sanitizer build owns malloc, so the count comes
// from the sanitizer's allocation hook; any other build puts its own malloc family in front of the
// C library's, which counts and forwards (operator new calls malloc).
#include "vh_allocation_count.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <execinfo.h>
#include <link.h>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_COUNT_WITH_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_COUNT_WITH_SANITIZER_HOOK 1
#endif
#endif

#ifdef VH_COUNT_WITH_SANITIZER_HOOK
// The sanitizer runtimes' interface (GCC installs no header for the hooks).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#endif

namespace {

struct Range {
    uintptr_t from, to;
};

std::atomic<uint64_t> g_allocations{0};
std::atomic<bool> g_trace{false};
// Ranges are only added, before the counting that matters; readers see a published count.
constexpr size_t kMaxRanges = 16;
Range g_ignored[kMaxRanges];
std::atomic<size_t> g_ignoredCount{0};
// Set while this thread unwinds or prints: what that allocates is the counter's own.
thread_local bool t_busy = false;

bool underIgnoredLibrary()
{
    const size_t ranges = g_ignoredCount.load(std::memory_order_acquire);
    if (ranges == 0)
        return false;
    void* frames[64];
    const int depth = backtrace(frames, 64);
    for (int i = 0; i < depth; ++i) {
        const auto pc = reinterpret_cast<uintptr_t>(frames[i]);
        for (size_t r = 0; r < ranges; ++r)
            if (pc >= g_ignored[r].from && pc < g_ignored[r].to)
                return true;
    }
    return false;
}

void count()
{
    if (t_busy)
        return;
    t_busy = true;
    if (!underIgnoredLibrary()) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
#ifdef VH_COUNT_WITH_SANITIZER_HOOK
        if (g_trace.load(std::memory_order_relaxed))
            __sanitizer_print_stack_trace();
#endif
    }
    t_busy = false;
}

} // namespace

#ifdef VH_COUNT_WITH_SANITIZER_HOOK
namespace {
void onMalloc(const volatile void*, size_t)
{
    count();
}
void onFree(const volatile void*) {}

[[maybe_unused]] const int g_installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace

#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace vhtest {

uint64_t allocationCount()
{
    return g_allocations.load();
}

void ignoreAllocationsUnder(const void* address)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // The executable segments of the loaded object that has a segment holding the address.
    struct Search {
        uintptr_t address;
        std::vector<Range> found;
    } search{reinterpret_cast<uintptr_t>(address), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::vector<Range> code;
            bool holds = false;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = object->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                const uintptr_t from = object->dlpi_addr + ph.p_vaddr, to = from + ph.p_memsz;
                holds = holds || (s->address >= from && s->address < to);
                if (ph.p_flags & PF_X)
                    code.push_back({from, to});
            }
            if (holds)
                s->found = code;
            return holds ? 1 : 0;
        },
        &search);
    void* warm[4];
    t_busy = true;
    backtrace(warm, 4); // the unwinder loads itself on first use
    t_busy = false;
    size_t n = g_ignoredCount.load();
    for (const Range& r : search.found)
        if (n < kMaxRanges)
            g_ignored[n++] = r;
    g_ignoredCount.store(n, std::memory_order_release);
}

void stopIgnoringAllocations()
{
    g_ignoredCount.store(0, std::memory_order_release);
}

void traceAllocations(bool on)
{
    g_trace = on;
}

} // namespace vhtest
