// The trace library's exports: counted open and close, trace lines, saving, autosave at unload.
#include "vh_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "ring_mutex.h"
#include "trace_file.h"
#include "trace_line.h"
#include "trace_os.h"
#include "trace_ring.h"
#include "trace_save_for_reply.h"
#include "utf8_text.h"
#include "vh_trace_settings.h"

namespace vhtrace {
namespace {

constexpr char kHeader[] = "Timestamp,Thread Id,Thread Priority,Message\r\n";
// Names tried for one TraceSave before it gives up.
constexpr int kMaxSaveNameAttempts = 100;
// The size of the pieces a save's text is held and written in.
constexpr size_t kSavePieceSize = 4 * 1024 * 1024;

// Process-wide state. Its storage is never destroyed by the C++ run time: the library's
// unload routine runs after static destructors at process exit and still needs the ring.
struct TraceState {
    // Guards open and close (the trace lock of the OS layer): openCount changes, enabled,
    // saveDirectory. Every trace call reads the two flags: they get a cache line of their
    // own, away from the mutex that the writing threads pass around.
    alignas(64) std::atomic<uint32_t> openCount{0};
    std::atomic<bool> enabled{false};
    std::optional<std::string> saveDirectory;

    // Guards the ring and the line sequence. A trace call looks at the ring only under
    // this mutex, so a close that frees the ring can never pull it from under a writer.
    alignas(64) RingMutex ringMutex;
    std::unique_ptr<TraceRing> ring;
    uint64_t linesStored = 0; // every line ever stored, across rings

    bool usable = false; // the trace lock and its error record exist
};

alignas(TraceState) unsigned char g_storage[sizeof(TraceState)];
TraceState* g_state = nullptr;

struct TraceLockGuard {
    TraceLockGuard() : held(acquireTraceLock()) {}
    ~TraceLockGuard()
    {
        if (held)
            releaseTraceLock();
    }
    TraceLockGuard(const TraceLockGuard&) = delete;
    TraceLockGuard& operator=(const TraceLockGuard&) = delete;
    bool held;
};

VH_TraceError storeLine(uint64_t timestampNs, const char* format, va_list args)
{
    TraceState* state = g_state;
    if (state == nullptr || state->openCount.load(std::memory_order_acquire) == 0)
        return VH_TraceNotInitialised;
    if (!state->enabled.load(std::memory_order_relaxed))
        return VH_TraceNoError;
    if (format == nullptr)
        return VH_TraceInvalidArgument;
    char line[kLineBufferSize];
    long length = buildLine(line, timestampNs, format, args);
    if (length < 0)
        return VH_TraceInternalError;
    std::lock_guard<RingMutex> lock(state->ringMutex);
    if (!state->ring)
        return VH_TraceNotInitialised; // the last close ran while the line was being built
    state->ring->store(line, static_cast<size_t>(length));
    ++state->linesStored;
    return VH_TraceNoError;
}

// Writes the header and the ring to path. The lines written leave the ring only once the
// file holds them; lines stored meanwhile stay.
VH_TraceError saveToFile(const char* path, FileMode mode, bool* nameTaken = nullptr)
{
    TraceState* state = g_state;
    if (path == nullptr)
        return VH_TraceInvalidArgument;
    if (state == nullptr || state->openCount.load(std::memory_order_acquire) == 0)
        return VH_TraceNotInitialised;
    if (!state->enabled.load(std::memory_order_relaxed))
        return VH_TraceNoError;

    // The text in pieces: the largest ring's needs no one block of its size (which a 32-bit
    // process may not have beside the ring), and the file is written from them piece by piece.
    std::vector<std::string> text;
    uint64_t savedThrough = 0;
    {
        std::lock_guard<RingMutex> lock(state->ringMutex);
        if (!state->ring)
            return VH_TraceNotInitialised;
        try {
            text.emplace_back(kHeader, sizeof kHeader - 1);
            state->ring->appendTextPieces(text, kSavePieceSize);
        } catch (const std::bad_alloc&) {
            return VH_TraceOutOfMemory;
        } catch (const std::length_error&) {
            return VH_TraceOutOfMemory;
        }
        savedThrough = state->linesStored;
    }

    VH_TraceError result = writeTraceFile(path, text, mode, nameTaken);
    if (result != VH_TraceNoError)
        return result;

    std::lock_guard<RingMutex> lock(state->ringMutex);
    if (state->ring) {
        // Lines stored after the snapshot are newer than every saved one; those stay.
        const uint64_t newer = state->linesStored - savedThrough;
        const uint32_t count = state->ring->count();
        if (newer < count)
            state->ring->dropOldest(static_cast<uint32_t>(count - newer));
    }
    return VH_TraceNoError;
}

// The ring sizes the library takes: the same bounds the trace desk offers its operator.
bool ringSizeAccepted(uint32_t length, uint32_t count)
{
    return length >= VH_TRACE_MIN_MESSAGE_LENGTH && length <= VH_TRACE_MAX_MESSAGE_LENGTH &&
           count >= VH_TRACE_MIN_MESSAGE_COUNT && count <= VH_TRACE_MAX_MESSAGE_COUNT;
}

char* copyText(const std::string& text)
{
    auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer != nullptr)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

void autosave()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    path += "/znx_trace_autosave.log";
    saveToFile(path.c_str(), FileMode::SharedDirectory);
}

// Saves the ring under a name into the save directory. With utf8PathOnly, for a caller that names
// the file in UTF-8 text, a path of other bytes is refused before anything is written.
VH_TraceError saveUnderName(const char* pszName, bool utf8PathOnly, char** ppszPath)
{
    if (pszName == nullptr || ppszPath == nullptr)
        return VH_TraceInvalidArgument;
    *ppszPath = nullptr;
    TraceState* state = g_state;

    std::string directory;
    bool haveDirectory = false;
    if (state != nullptr && state->usable) {
        TraceLockGuard guard;
        if (state->saveDirectory) {
            directory = *state->saveDirectory;
            haveDirectory = true;
        }
    }
    if (!haveDirectory) {
        char* setting = nullptr;
        VH_TraceError error = VH_TraceSettingGetLogFileName(&setting);
        if (error != VH_TraceNoError)
            return error;
        directory = setting;
        std::free(setting);
    }

    if (directory.empty())
        return VH_TraceInternalError; // no directory: never the file system's root by accident

    char* fileName = nullptr;
    VH_TraceError error = VH_TraceMakeLogFileName(currentProcessId(), std::time(nullptr), pszName, &fileName);
    if (error != VH_TraceNoError)
        return error;
    std::string first;
    try {
        first = directory + "/" + fileName;
    } catch (const std::bad_alloc&) {
        std::free(fileName);
        return VH_TraceOutOfMemory;
    }
    std::free(fileName);

    // The name comes from a peer: the file is always a new one. When the name is taken
    // (a save in the same second, or anything planted in a shared folder) the next free
    // "-2", "-3"... name is used instead.
    // Checked on the very directory this save uses, before anything is written: the "-2"... names
    // below add only ASCII.
    if (utf8PathOnly && !IsUtf8Text(first)) {
        char* refused = copyText(first);
        if (refused == nullptr)
            return VH_TraceOutOfMemory;
        *ppszPath = refused;
        errno = EILSEQ;
        return VH_TraceInvalidArgument;
    }

    VH_TraceError result = VH_TraceNoError;
    std::string path;
    for (int attempt = 1; attempt <= kMaxSaveNameAttempts; ++attempt) {
        try {
            path = attempt == 1 ? first
                                : first.substr(0, first.size() - 4) + "-" + std::to_string(attempt) + ".log";
        } catch (const std::bad_alloc&) {
            return VH_TraceOutOfMemory;
        }
        bool taken = false;
        result = saveToFile(path.c_str(), FileMode::NewFile, &taken);
        if (!taken)
            break;
    }
    const int why = errno; // of a file that could not be created or written whole
    char* handedOut = copyText(path);
    if (handedOut == nullptr)
        return VH_TraceOutOfMemory;
    *ppszPath = handedOut;
    errno = why;
    return result;
}

} // namespace
} // namespace vhtrace

using namespace vhtrace;

__attribute__((constructor)) static void vhTraceLibraryLoad()
{
    g_state = ::new (g_storage) TraceState();
    g_state->usable = createTraceLock();
}

__attribute__((destructor)) static void vhTraceLibraryUnload()
{
    TraceState* state = g_state;
    if (state == nullptr)
        return;
    autosave();
    {
        // Frees what an open that was never closed left behind (matters when the library is
        // unloaded from a running process). Later calls find no ring and answer "not open".
        TraceLockGuard guard;
        state->openCount.store(0, std::memory_order_release);
        state->enabled.store(false, std::memory_order_relaxed);
        state->saveDirectory.reset();
        std::lock_guard<RingMutex> lock(state->ringMutex);
        state->ring.reset();
    }
    if (state->usable)
        destroyTraceLock();
    state->usable = false;
}

extern "C" {

VH_TraceError VH_TraceOpen(void)
{
    VH_TraceSettings settings{};
    uint32_t value = 0;
    VH_TraceError error = VH_TraceSettingGetLogMaxMessageCount(&value);
    if (error != VH_TraceNoError)
        return error;
    settings.ulMaxMessageCount = value;
    error = VH_TraceSettingGetLogMaxMessageLength(&value);
    if (error != VH_TraceNoError)
        return error;
    settings.ulMaxMessageLength = value;
    error = VH_TraceSettingGetLogEnabled(&value);
    if (error != VH_TraceNoError)
        return error;
    settings.iEnabled = value != 0 ? 1 : 0;
    settings.pszSaveDirectory = nullptr;
    return VH_TraceOpenPriv(&settings);
}

VH_TraceError VH_TraceOpenPriv(const VH_TraceSettings* psSettings)
{
    TraceState* state = g_state;
    if (psSettings == nullptr)
        return VH_TraceInvalidArgument;
    if (state == nullptr || !state->usable)
        return VH_TraceInternalError;
    TraceLockGuard guard;
    if (!guard.held)
        return VH_TraceInternalError;
    const uint32_t count = state->openCount.load(std::memory_order_relaxed);
    if (count > 0) {
        // The first open's settings stay for as long as the ring lives.
        state->openCount.store(count + 1, std::memory_order_release);
        return VH_TraceNoError;
    }
    if (!ringSizeAccepted(psSettings->ulMaxMessageLength, psSettings->ulMaxMessageCount))
        return VH_TraceInvalidArgument;
    std::optional<std::string> directory;
    try {
        if (psSettings->pszSaveDirectory != nullptr)
            directory = std::string(psSettings->pszSaveDirectory);
    } catch (const std::bad_alloc&) {
        return VH_TraceOutOfMemory;
    }
    std::unique_ptr<TraceRing> ring =
        TraceRing::create(psSettings->ulMaxMessageLength, psSettings->ulMaxMessageCount);
    if (!ring)
        return VH_TraceOutOfMemory;
    {
        std::lock_guard<RingMutex> lock(state->ringMutex);
        if (state->ring)
            return VH_TraceAlreadyInitialised;
        state->ring = std::move(ring);
    }
    state->saveDirectory = std::move(directory);
    state->enabled.store(psSettings->iEnabled != 0, std::memory_order_relaxed);
    state->openCount.store(1, std::memory_order_release);
    return VH_TraceNoError;
}

VH_TraceError VH_TraceClose(void)
{
    TraceState* state = g_state;
    if (state == nullptr || !state->usable)
        return VH_TraceNotInitialised;
    TraceLockGuard guard;
    if (!guard.held)
        return VH_TraceInternalError;
    const uint32_t count = state->openCount.load(std::memory_order_relaxed);
    if (count == 0)
        return VH_TraceNotInitialised;
    state->openCount.store(count - 1, std::memory_order_release);
    if (count == 1) {
        std::unique_ptr<TraceRing> ring;
        {
            std::lock_guard<RingMutex> lock(state->ringMutex);
            ring = std::move(state->ring);
        }
        state->enabled.store(false, std::memory_order_relaxed);
        state->saveDirectory.reset();
    }
    return VH_TraceNoError;
}

VH_TraceError VH_TraceF(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VH_TraceError result = VH_TraceNotInitialised;
    if (g_state != nullptr && g_state->openCount.load(std::memory_order_acquire) != 0)
        result = storeLine(currentTimeNs(), pszFormat, args);
    va_end(args);
    return result;
}

VH_TraceError VH_TraceTimestampF(uint64_t ullTimestampNs, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VH_TraceError result = storeLine(ullTimestampNs, pszFormat, args);
    va_end(args);
    return result;
}

VH_TraceError VH_TraceSaveToFile(const char* pszPath)
{
    return saveToFile(pszPath, FileMode::Replace);
}

VH_TraceError VH_TraceSave(const char* pszName, char** ppszPath)
{
    return saveUnderName(pszName, false, ppszPath);
}

VH_TraceError VH_TraceSaveForReply(const char* pszName, char** ppszPath)
{
    return saveUnderName(pszName, true, ppszPath);
}

VH_TraceError VH_TraceMakeFileHeader(char** ppszHeader)
{
    if (ppszHeader == nullptr)
        return VH_TraceInvalidArgument;
    auto* buffer = static_cast<char*>(std::calloc(128, 1));
    if (buffer == nullptr)
        return VH_TraceOutOfMemory;
    std::memcpy(buffer, kHeader, sizeof kHeader);
    *ppszHeader = buffer;
    return VH_TraceNoError;
}

int32_t VH_TraceIsEnabled(void)
{
    TraceState* state = g_state;
    return state != nullptr && state->openCount.load(std::memory_order_acquire) != 0 &&
                   state->enabled.load(std::memory_order_relaxed)
               ? 1
               : 0;
}

const char* VH_TraceErrorToString(VH_TraceError eError)
{
    switch (eError) {
    case VH_TraceNoError:
        return "VH_TraceNoError";
    case VH_TraceInvalidArgument:
        return "VH_TraceInvalidArgument";
    case VH_TraceRegistryError:
        return "VH_TraceRegistryError";
    case VH_TraceAlreadyInitialised:
        return "VH_TraceAlreadyInitialised";
    case VH_TraceNotInitialised:
        return "VH_TraceNotInitialised";
    case VH_TraceIOError:
        return "VH_TraceIOError";
    case VH_TraceInternalError:
        return "VH_TraceInternalError";
    case VH_TraceOutOfMemory:
        return "VH_TraceOutOfMemory";
    default:
        return "Unknown Trace error";
    }
}

uint32_t VH_TraceGetApiVersion(void)
{
    return VH_TRACE_API_VERSION;
}

void VH_TraceFree(void* pBuffer)
{
    std::free(pBuffer);
}

} // extern "C"
