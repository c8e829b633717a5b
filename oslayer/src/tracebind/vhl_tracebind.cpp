// Run-time binding of the trace libraries: the entry table, its stubs, loading and unloading.
#include "vhl_trace.h"
#include "vhl_trace_testing.h"

#include <cstdio>
#include <link.h>
#include <mutex>
#include <optional>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "vhl_status.h"

namespace {

uint32_t stubGetApiVersion()
{
    return 0;
}
uint32_t stubOpen()
{
    return 0;
}
uint32_t stubClose()
{
    return 0;
}
uint32_t stubTraceF(const char*, ...)
{
    return 0;
}
uint32_t stubTimestampF(uint64_t, const char*, ...)
{
    return 0;
}
uint32_t stubSave(const char*, char**)
{
    return 0;
}
void stubFree(void*) {}
int32_t stubIsEnabled()
{
    return 0;
}
const char* stubErrorToString(uint32_t)
{
    return "";
}
uint32_t stubServerStart()
{
    return 0;
}
uint32_t stubServerStop()
{
    return 0;
}

#if defined(__i386__)
constexpr char kTraceLibrary[] = "libvhtlw32.so";
constexpr char kServerLibrary[] = "libvhtsw32.so";
#else
constexpr char kTraceLibrary[] = "libvhtlx64.so";
constexpr char kServerLibrary[] = "libvhtsx64.so";
#endif

template <typename Fn> void setEntry(Fn& entry, Fn value)
{
    __atomic_store_n(&entry, value, __ATOMIC_RELEASE);
}

void traceStubs(bool withVersion)
{
    if (withVersion)
        setEntry(g_sVhlTrace.VH_TraceGetApiVersion, &stubGetApiVersion);
    setEntry(g_sVhlTrace.VH_TraceOpen, &stubOpen);
    setEntry(g_sVhlTrace.VH_TraceClose, &stubClose);
    setEntry(g_sVhlTrace.VH_TraceF, &stubTraceF);
    setEntry(g_sVhlTrace.VH_TraceTimestampF, &stubTimestampF);
    setEntry(g_sVhlTrace.VH_TraceSave, &stubSave);
    setEntry(g_sVhlTrace.VH_TraceFree, &stubFree);
    setEntry(g_sVhlTrace.VH_TraceIsEnabled, &stubIsEnabled);
    setEntry(g_sVhlTrace.VH_TraceErrorToString, &stubErrorToString);
}

void serverStubs()
{
    setEntry(g_sVhlTrace.VH_TraceServerStart, &stubServerStart);
    setEntry(g_sVhlTrace.VH_TraceServerStop, &stubServerStop);
}

// Binding and unbinding are rare; one lock keeps two threads from loading twice.
std::mutex g_bindMutex;
void* g_traceModule = nullptr;
void* g_serverModule = nullptr;

std::optional<std::string> g_dirOverride;
std::optional<std::string> g_traceNameOverride;
std::optional<std::string> g_serverNameOverride;

// Directory of the program or library that holds this code.
std::string ownDirectory()
{
    if (g_dirOverride)
        return *g_dirOverride;
    Dl_info info{};
    link_map* map = nullptr;
    std::string path;
    if (dladdr1(reinterpret_cast<void*>(&ownDirectory), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        char resolved[PATH_MAX];
        if (realpath(map->l_name, resolved) != nullptr)
            path = resolved;
    } else {
        // The main program has no name in its link map.
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            path.assign(exe, static_cast<size_t>(n));
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || path[0] != '/' ? std::string() : path.substr(0, slash);
}

void* load(const std::string& fileName)
{
    const std::string dir = ownDirectory();
    if (!dir.empty()) {
        if (void* module = dlopen((dir + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    if (g_dirOverride)
        return nullptr; // a test that names the directory wants that directory only
    // A bare name: the system's search (run paths, LD_LIBRARY_PATH, the cache), which
    // does not include the current directory.
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn> Fn lookUp(void* module, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(module, name));
}

void unbindTraceLocked()
{
    if (g_traceModule == nullptr)
        return;
    // Stubs first: no entry ever points into a library that is gone.
    traceStubs(true);
    dlclose(g_traceModule);
    g_traceModule = nullptr;
}

void unbindServerLocked()
{
    if (g_serverModule == nullptr)
        return;
    serverStubs();
    dlclose(g_serverModule);
    g_serverModule = nullptr;
}

int bindTraceLocked()
{
    if (g_traceModule != nullptr)
        return 1;
    void* module = load(VHL_TraceLibraryName());
    if (module == nullptr) {
        traceStubs(true);
        return 0;
    }
    g_traceModule = module;
    auto version = lookUp<VhlTraceGetApiVersionFn>(module, "VH_TraceGetApiVersion");
    if (version == nullptr) {
        // Loaded but without a version: bound, every entry on its stub.
        traceStubs(true);
        return 1;
    }
    if (version() < VHL_TRACE_MIN_API_VERSION) {
        traceStubs(true);
        return 1;
    }
    auto open = lookUp<VhlTraceOpenFn>(module, "VH_TraceOpen");
    auto close = lookUp<VhlTraceCloseFn>(module, "VH_TraceClose");
    auto traceF = lookUp<VhlTraceFFn>(module, "VH_TraceF");
    auto timestampF = lookUp<VhlTraceTimestampFFn>(module, "VH_TraceTimestampF");
    auto save = lookUp<VhlTraceSaveFn>(module, "VH_TraceSave");
    auto free = lookUp<VhlTraceFreeFn>(module, "VH_TraceFree");
    auto isEnabled = lookUp<VhlTraceIsEnabledFn>(module, "VH_TraceIsEnabled");
    auto errorToString = lookUp<VhlTraceErrorToStringFn>(module, "VH_TraceErrorToString");
    if (!open || !close || !traceF || !timestampF || !save || !free || !isEnabled || !errorToString) {
        unbindTraceLocked();
        return 0;
    }
    setEntry(g_sVhlTrace.VH_TraceOpen, open);
    setEntry(g_sVhlTrace.VH_TraceClose, close);
    setEntry(g_sVhlTrace.VH_TraceF, traceF);
    setEntry(g_sVhlTrace.VH_TraceTimestampF, timestampF);
    setEntry(g_sVhlTrace.VH_TraceSave, save);
    setEntry(g_sVhlTrace.VH_TraceFree, free);
    setEntry(g_sVhlTrace.VH_TraceIsEnabled, isEnabled);
    setEntry(g_sVhlTrace.VH_TraceErrorToString, errorToString);
    setEntry(g_sVhlTrace.VH_TraceGetApiVersion, version);
    return 1;
}

int bindServerLocked()
{
    if (g_serverModule != nullptr)
        return 1;
    void* module = load(VHL_TraceServerLibraryName());
    if (module == nullptr) {
        serverStubs();
        return 0;
    }
    auto start = lookUp<VhlTraceServerStartFn>(module, "VH_TraceServerStart");
    auto stop = lookUp<VhlTraceServerStopFn>(module, "VH_TraceServerStop");
    if (start == nullptr || stop == nullptr) {
        serverStubs();
        dlclose(module);
        return 0;
    }
    g_serverModule = module;
    setEntry(g_sVhlTrace.VH_TraceServerStart, start);
    setEntry(g_sVhlTrace.VH_TraceServerStop, stop);
    return 1;
}

int32_t initLocked()
{
    if (bindTraceLocked() == 0)
        return ZNX_STATUS_OK; // no trace library: tracing stays on the stubs
    bindServerLocked();
    const uint32_t error = VHL_TRACE_ENTRY(VH_TraceOpen)();
    if (error != 0) {
        // Kept for a debugger: nobody shows it.
        char message[512];
        std::snprintf(message, sizeof message, "Failed initializing Trace library: %s",
                      VHL_TRACE_ENTRY(VH_TraceErrorToString)(error));
        (void)message;
        unbindServerLocked();
        unbindTraceLocked();
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return ZNX_STATUS_OK;
}

} // namespace

extern "C" {

VhlTraceEntries g_sVhlTrace = {
    &stubServerStart, &stubServerStop, &stubGetApiVersion, &stubOpen,      &stubClose,         &stubTraceF,
    &stubTimestampF,  &stubSave,       &stubFree,          &stubIsEnabled, &stubErrorToString,
};

int VHL_TraceBind(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    return bindTraceLocked();
}

void VHL_TraceUnbind(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    unbindTraceLocked();
}

int VHL_TraceServerBind(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    return bindServerLocked();
}

void VHL_TraceServerUnbind(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    unbindServerLocked();
}

const char* VHL_TraceLibraryName(void)
{
    return g_traceNameOverride ? g_traceNameOverride->c_str() : kTraceLibrary;
}

const char* VHL_TraceServerLibraryName(void)
{
    return g_serverNameOverride ? g_serverNameOverride->c_str() : kServerLibrary;
}

int32_t VHL_TraceInit(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    return initLocked();
}

int32_t VHL_TraceAcquire(int32_t* plCounter)
{
    if (plCounter == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (*plCounter == 0) {
        int32_t status = initLocked();
        if (status != ZNX_STATUS_OK)
            return status;
    }
    ++*plCounter;
    return ZNX_STATUS_OK;
}

int32_t VHL_TraceRelease(int32_t* plCounter)
{
    if (plCounter == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (--*plCounter <= 0) {
        VHL_TRACE_ENTRY(VH_TraceServerStop)();
        VHL_TRACE_ENTRY(VH_TraceClose)();
        unbindServerLocked();
        unbindTraceLocked();
    }
    return ZNX_STATUS_OK;
}

void VHL_TraceBindSearchOverride(const char* pszDirectory, const char* pszTraceName,
                                 const char* pszServerName)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_dirOverride = pszDirectory ? std::optional<std::string>(pszDirectory) : std::nullopt;
    g_traceNameOverride = pszTraceName ? std::optional<std::string>(pszTraceName) : std::nullopt;
    g_serverNameOverride = pszServerName ? std::optional<std::string>(pszServerName) : std::nullopt;
}

} // extern "C"
