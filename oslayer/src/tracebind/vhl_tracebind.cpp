// Run-time binding of the trace libraries: the entry table, its stubs, loading and unloading.
#include "vhl_trace.h"
#include "vhl_trace_testing.h"
#include "vhl_width.h"

#include <cstdio>
#include <link.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "vhl_status.h"

namespace {

// Loads the trace library and its server library at run time and routes calls to them through one
// table of function pointers. The table starts on stubs that do nothing and answer 0, an empty
// string or nothing, so callers need not ask whether a library is present. Binding looks a library
// up, checks its functions and swaps the entries; unbinding restores the stubs before closing it.
// One mutex guards the handles, the search overrides and the counters passed in by callers.
// Functions ending in Locked expect that mutex to be held, and the exported functions that change
// bindings take it.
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
// Answers 0 without writing to the output pointer, so a caller has to set that pointer beforehand
// if it reads it afterwards.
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

constexpr char kTraceLibrary[] = VHL_LIBRARY_NAME("vhtl");
constexpr char kServerLibrary[] = VHL_LIBRARY_NAME("vhts");

// Replaces one entry atomically, as other threads may be calling through the table meanwhile. Fn
// is deduced from both arguments, so a function whose type differs from the entry's does not
// compile.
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
// Handle of the loaded library, null while unbound. A non-null handle does not mean real entries:
// a library without a version function, or with too low a version, stays loaded with the stubs in
// place.
void* g_traceModule = nullptr;
void* g_serverModule = nullptr;

// Replaces only the directory that is tried first; the loader's search path is still used after
// it. An empty string skips that first step.
std::optional<std::string> g_dirOverride;
std::optional<std::string> g_traceNameOverride;
std::optional<std::string> g_serverNameOverride;

// The program or library that holds this code: its file (empty for the main program,
// which has no name in its link map) and its directory.
struct OwnObject {
    std::string file;
    std::string directory;
};

// Asks the loader which object contains this very function, so the answer is right whether the
// code sits in a shared library or in the program itself.
OwnObject ownObject()
{
    OwnObject own;
    Dl_info info{};
    link_map* map = nullptr;
    std::string path;
    if (dladdr1(reinterpret_cast<void*>(&ownObject), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        own.file = map->l_name;
        char resolved[PATH_MAX];
        // Symbolic links are resolved, so the directory is the one where the file really lies. If
        // this fails, path stays empty and so does the directory.
        if (realpath(map->l_name, resolved) != nullptr)
            path = resolved;
    } else {
        char exe[PATH_MAX];
        // readlink does not add a terminator, hence the assignment by length below.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            path.assign(exe, static_cast<size_t>(n));
    }
    const size_t slash = path.rfind('/');
    // "/usr/lib/x.so" gives "/usr/lib". A path that is not absolute gives no directory, and load
    // then skips that step.
    if (slash != std::string::npos && path[0] == '/')
        own.directory = path.substr(0, slash);
    return own;
}

// The directories the loader searches for a bare name on behalf of the object holding
// this code (LD_LIBRARY_PATH, its run path, the system's directories), in order.
std::vector<std::string> loaderSearchPath(const OwnObject& own)
{
    std::vector<std::string> dirs;
    // RTLD_NOLOAD only fetches a handle to an object that is already loaded; null stands for the
    // main program. The handle still counts as a reference, which the dlclose below gives back.
    void* self = dlopen(own.file.empty() ? nullptr : own.file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr)
        return dirs;
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // The first query tells how many bytes the list needs. Elements of Dl_serinfo give the
        // storage the right alignment, and the extra one makes up for the division rounding down:
        // 100 bytes at 32 each give 3 + 1 elements.
        std::vector<Dl_serinfo> storage(size.dls_size / sizeof(Dl_serinfo) + 1);
        Dl_serinfo* info = storage.data();
        // The second query requires the size and count from the first one to be in the buffer
        // already.
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                dirs.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(self);
    return dirs;
}

void* openFile(const std::string& path)
{
    // Skips directories without the file. The paths tried here contain a slash, so dlopen opens
    // exactly that file and does not search.
    if (access(path.c_str(), F_OK) != 0)
        return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here, where the next directory can
    // be tried, rather than at a later call. RTLD_LOCAL keeps its symbols out of other libraries'
    // lookups.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Beside the calling object first, then the loader's search path: only its absolute
// directories, since an empty or relative entry would mean the current directory, where
// anybody may have put a library of that name. When the search path has no such entry,
// the loader's own search (with its cache) is used as well.
void* load(const std::string& fileName)
{
    const OwnObject own = ownObject();
    const std::string first = g_dirOverride ? *g_dirOverride : own.directory;
    if (!first.empty())
        if (void* module = openFile(first + "/" + fileName))
            return module;
    bool relativeEntry = false;
    for (const std::string& dir : loaderSearchPath(own)) {
        if (dir.empty() || dir[0] != '/') {
            relativeEntry = true;
            continue;
        }
        if (void* module = openFile(dir + "/" + fileName))
            return module;
    }
    // The loader's own search would also visit the entry skipped above. With "/opt/a", "." and
    // "/opt/b", both absolute directories are tried and the search ends here.
    if (relativeEntry)
        return nullptr;
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Gives null if the library lacks the name. The cast checks nothing, so Fn has to match the
// library's real signature.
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

// Same order as for the trace library: the entries go back to the stubs before the code behind
// them is unloaded.
void unbindServerLocked()
{
    if (g_serverModule == nullptr)
        return;
    serverStubs();
    dlclose(g_serverModule);
    g_serverModule = nullptr;
}

// Returns 1 if a library is loaded and 0 if not; being bound already counts as 1 and loads nothing
// again. On each path that leaves without the real functions, the entries are on their stubs.
int bindTraceLocked()
{
    if (g_traceModule != nullptr)
        return 1;
    void* module = load(VHL_TraceLibraryName());
    if (module == nullptr) {
        traceStubs(true);
        return 0;
    }
    // Stored before the functions are looked up, because unbindTraceLocked below works on this
    // handle.
    g_traceModule = module;
    auto version = lookUp<VhlTraceGetApiVersionFn>(module, "VH_TraceGetApiVersion");
    if (version == nullptr) {
        // Loaded but without a version: bound, every entry on its stub.
        traceStubs(true);
        return 1;
    }
    // An older library stays loaded but unused. The version entry is a stub too, so callers see
    // version 0 and not the library's own number.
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
    // All or nothing: one missing function unloads the library, so real functions and stubs are
    // not mixed.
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
    // Stored last, after the other entries have been switched to the library.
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
        // The handle has not been stored in g_serverModule yet, so it is closed directly here and
        // not through unbindServerLocked.
        dlclose(module);
        return 0;
    }
    g_serverModule = module;
    setEntry(g_sVhlTrace.VH_TraceServerStart, start);
    setEntry(g_sVhlTrace.VH_TraceServerStop, stop);
    return 1;
}

// Binds both libraries and opens tracing. A missing trace library is not an error, and a missing
// server library is ignored, because its entries then stay on stubs.
int32_t initLocked()
{
    if (bindTraceLocked() == 0)
        return ZNX_STATUS_OK; // no trace library: tracing stays on the stubs
    bindServerLocked();
    // Called through the table, so with a library that was left on the stubs this yields 0 and
    // counts as success.
    const uint32_t error = VHL_TRACE_ENTRY(VH_TraceOpen)();
    if (error != 0) {
        // Kept for a debugger: nobody shows it.
        char message[512];
        // The text has to be fetched before the unbinding below, since the function and its string
        // belong to the library.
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

// Set up with constant addresses, so the table is usable before any constructor runs. The order
// must follow the fields of VhlTraceEntries: several stubs share one signature and would compile
// in the wrong place.
VhlTraceEntries g_sVhlTrace = {
    &stubServerStart, &stubServerStop, &stubGetApiVersion, &stubOpen,      &stubClose,         &stubTraceF,
    &stubTimestampF,  &stubSave,       &stubFree,          &stubIsEnabled, &stubErrorToString,
};

int VHL_TraceBind(void)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    return bindTraceLocked();
}

// Only swaps the entries and unloads. It does not call VH_TraceClose or look at any counter;
// VHL_TraceRelease does both.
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

// Takes no lock, because bindTraceLocked calls it with g_bindMutex already held and that mutex is
// not recursive. A pointer to an override lasts until the override is next changed.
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

// Counts users in a counter owned by the caller; it must start at 0 and be changed only under this
// mutex. The first acquire, 0 to 1, initialises tracing, and a second one only counts to 2.
int32_t VHL_TraceAcquire(int32_t* plCounter)
{
    if (plCounter == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (*plCounter == 0) {
        int32_t status = initLocked();
        // The counter is left at 0, so the next acquire tries the initialisation again.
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
        // The server is stopped and tracing closed while the libraries are still loaded; after the
        // unbinding these calls would reach only the stubs. If nothing was bound, they reach the
        // stubs already.
        VHL_TRACE_ENTRY(VH_TraceServerStop)();
        VHL_TRACE_ENTRY(VH_TraceClose)();
        unbindServerLocked();
        unbindTraceLocked();
    }
    return ZNX_STATUS_OK;
}

// Each null restores the default for that setting. A library that is already bound stays as it is;
// the new values count from the next load.
void VHL_TraceBindSearchOverride(const char* pszDirectory, const char* pszTraceName,
                                 const char* pszServerName)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_dirOverride = pszDirectory ? std::optional<std::string>(pszDirectory) : std::nullopt;
    g_traceNameOverride = pszTraceName ? std::optional<std::string>(pszTraceName) : std::nullopt;
    g_serverNameOverride = pszServerName ? std::optional<std::string>(pszServerName) : std::nullopt;
}

} // extern "C"
