// Core acquisition library stand-in (libznxlx64.so).
//
// What a core library has to decide for itself, and how this one does it:
// - Handles are numbers 1 to 64 (the board libraries accept core numbers in that range); the
//   lowest free number is given out. A handle keeps the settings of group 0x07 (board variant,
//   board number, channel number, configuration mode, the discovery word 0xC0070600 preset to
//   1, the configuration file) until it is opened; an open handle routes every other parameter
//   to its channel in the board library.
// - The board library is "libznxsx05x64.so", looked for next to this library first, then in
//   each folder of ZNX_BOARD_LIBRARY_PATH (colon-separated). It is loaded when the first handle
//   opens and stays loaded until the process ends: a plug-in's threads and process-wide records
//   must not outlive its code. The board library finds its boards when it loads, so a process
//   sees the boards that existed at its first open.
// - No lock is held while a board-library slot runs: configuration-file processing and the
//   configuration save call ZNX_ParameterGet and ZNX_ParameterSet back on the same handle.
// - Opening applies the handle's configuration file (slot 24) when one is set.
// - Reports of a channel reach the handle's error handler (ZNX_ErrHandlerDefault when none was
//   given) through a per-number trampoline.
// - Serial ports are counted, once per process at the first ZNX_ComParameterGet, by opening
//   every board and channel for serial use only and closing them again; a port keeps its board
//   and channel. Asking for a port's handle opens a new handle for serial use only; while that
//   handle lives (until ZNX_Destroy), the port is in use and a second request is refused.
// - The board variant of an open handle is the variant of the board it found.
// - A receive that gets fewer bytes than asked within its time-out answers ZNX_STATUS_TIMEOUT
//   with the count received, as serial tools expect of a short read.
// - A communication-only open of a board whose primary and secondary firmware do not match
//   (the board library's "Board Firmware Mismatch" report) answers ZNX_STATUS_FIRMWARE_MISMATCH
//   with that report as the error text; the channel is open all the same (see znx.h).
#include "znx.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint32_t kMaxHandles = 64;
constexpr const char* kBoardLibrary = "libznxsx05x64.so";

struct BoardLibrary {
    void* pvDl = nullptr;
    const ZhdOpTable* psOps = nullptr;
    int users = 0;
};

struct Handle {
    uint32_t number = 0;
    ZnxErrorHandler pfnHandler = nullptr;
    uint32_t ulBoardVariant = ZNX_BOARD_DIGITAL;
    uint32_t ulBoardNumber = ZNX_BOARD_ANY;
    uint32_t ulChannelNumber = ZNX_CHANNEL_ANY;
    uint32_t ulConfigMode = ZNX_CONFIG_FULL;
    uint32_t ulDiscovery = 1;
    std::string configFile;
    // Open state.
    bool open = false;
    uint32_t ulBoardHandle = 0;
    ErrInfo* psErrInfo = nullptr;
    const ZhdOpTable* psOps = nullptr;
    // While a communication-only open runs, the firmware-mismatch report is kept here instead
    // of reaching the handler; the open then answers it with its own status.
    std::mutex reportMutex;
    bool capturing = false;
    std::string mismatch;
};

constexpr const char* kMismatchReport = "Board Firmware Mismatch";

std::mutex g_mutex;
std::array<std::shared_ptr<Handle>, kMaxHandles> g_handles;
BoardLibrary g_library;
struct SerialPort {
    uint32_t ulBoardNumber = 0;
    uint32_t ulChannelNumber = 0;
    std::weak_ptr<Handle> user; // the handle given out for the port, while it lives
};
std::mutex g_serialMutex;              // the port table; never held with g_mutex
std::vector<SerialPort> g_serialPorts; // by port index

std::shared_ptr<Handle> find(uint32_t number)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (number < 1 || number > kMaxHandles)
        return nullptr;
    return g_handles[number - 1];
}

void report(const Handle* h, const char* pszFunction, uint32_t status, const char* pszText)
{
    ZnxErrorHandler fn = h && h->pfnHandler ? h->pfnHandler : ZNX_ErrHandlerDefault;
    fn(pszFunction, status, pszText);
}

// Keeps the report when it is the firmware mismatch of a communication-only open.
bool captured(Handle& h, const char* pszText)
{
    std::lock_guard<std::mutex> lock(h.reportMutex);
    if (!h.capturing || pszText == nullptr ||
        std::strncmp(pszText, kMismatchReport, std::strlen(kMismatchReport)) != 0)
        return false;
    h.mismatch = pszText;
    return true;
}

template <size_t N> void reportTrampoline(const char* pszRoutine, int32_t lStatus, const char* pszText)
{
    std::shared_ptr<Handle> h = find(N + 1);
    if (h && captured(*h, pszText))
        return;
    report(h.get(), pszRoutine, static_cast<uint32_t>(lStatus), pszText);
}

template <size_t... I>
constexpr std::array<ZnxReportFn, sizeof...(I)> makeTrampolines(std::index_sequence<I...>)
{
    return {&reportTrampoline<I>...};
}

constexpr auto kTrampolines = makeTrampolines(std::make_index_sequence<kMaxHandles>{});

std::string ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ZNX_Create), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string findBoardLibrary()
{
    std::vector<std::string> folders{ownFolder()};
    if (const char* env = std::getenv("ZNX_BOARD_LIBRARY_PATH")) {
        std::string list = env;
        size_t pos = 0;
        while (pos <= list.size()) {
            size_t end = list.find(':', pos);
            if (end == std::string::npos)
                end = list.size();
            if (end > pos)
                folders.push_back(list.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + kBoardLibrary;
        if (exists(candidate))
            return candidate;
    }
    return {};
}

// Loads the board library for one more user; the table, or NULL with a report.
const ZhdOpTable* acquireLibrary(const Handle* h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_library.psOps != nullptr) {
        ++g_library.users;
        return g_library.psOps;
    }
    const std::string path = findBoardLibrary();
    if (path.empty()) {
        report(h, "ZNX_Open", ZNX_STATUS_OPEN_FAILED, "Board library libznxsx05x64.so not found");
        return nullptr;
    }
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        report(h, "ZNX_Open", ZNX_STATUS_OPEN_FAILED, dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<ZhdEntryFn>(dlsym(dl, "ZHD_Entry"));
    void* table = nullptr;
    if (entry == nullptr || entry(&table) != ZNX_STATUS_OK || table == nullptr ||
        static_cast<const ZhdOpTable*>(table)->ullSize != ZHD_OP_TABLE_SIZE) {
        dlclose(dl);
        report(h, "ZNX_Open", ZNX_STATUS_INCOMPATIBLE, "Board library has no usable ZHD_Entry");
        return nullptr;
    }
    g_library.pvDl = dl;
    g_library.psOps = static_cast<const ZhdOpTable*>(table);
    g_library.users = 1;
    return g_library.psOps;
}

void releaseLibrary()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_library.users > 0)
        --g_library.users; // the library itself stays loaded
}

bool isCoreSetting(uint32_t p)
{
    return (p & 0xFFFF0000u) == 0xC0070000u;
}

ZnxStatus notOpen(const Handle* h, const char* pszFunction)
{
    report(h, pszFunction, ZNX_STATUS_BAD_HANDLE, "Handle is not open");
    return ZNX_STATUS_BAD_HANDLE;
}

ZnxStatus badHandle(const char* pszFunction)
{
    report(nullptr, pszFunction, ZNX_STATUS_BAD_HANDLE, "Invalid handle");
    return ZNX_STATUS_BAD_HANDLE;
}

ZnxStatus closeHandle(Handle& h)
{
    if (!h.open)
        return ZNX_STATUS_OK;
    uint32_t bh = h.ulBoardHandle;
    ZnxStatus st = h.psOps->ZHD_Close(&bh);
    if (st != ZNX_STATUS_OK)
        return st; // still open (a close from the channel's own event thread is refused)
    h.open = false;
    h.ulBoardHandle = 0;
    h.psErrInfo = nullptr;
    h.psOps = nullptr;
    releaseLibrary();
    return ZNX_STATUS_OK;
}

void silent(const char*, uint32_t, const char*) {}

// A handle opened for serial use only on one board and channel; 0 when it does not open.
ZnxHandle openSerial(uint32_t ulBoardNumber, uint32_t ulChannelNumber, ZnxErrorHandler pfnHandler)
{
    ZnxHandle h = 0;
    if (ZNX_Create(&h, pfnHandler) != ZNX_STATUS_OK)
        return 0;
    uint32_t mode = ZNX_CONFIG_COMMS_ONLY;
    ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &ulBoardNumber);
    ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &ulChannelNumber);
    ZNX_ParameterSet(h, ZNX_CONFIG_MODE, &mode);
    if (ZNX_Open(h) != ZNX_STATUS_OK) {
        ZNX_Destroy(&h);
        return 0;
    }
    return h;
}

void scanSerialPorts()
{
    for (uint32_t board = 1; board <= 7; ++board) {
        for (uint32_t channel = 1; channel <= 8; ++channel) {
            const uint32_t b = ZNX_BOARD_ANY + board;
            const uint32_t c = channel == 1 ? ZNX_CHANNEL_NUMBER_1 : ZNX_CHANNEL_NUMBER_2 + (channel - 2);
            ZnxHandle h = openSerial(b, c, silent);
            if (h == 0)
                continue;
            ZNX_Destroy(&h);
            std::lock_guard<std::mutex> lock(g_serialMutex);
            g_serialPorts.push_back(SerialPort{b, c, {}});
        }
    }
}

} // namespace

extern "C" {

ZnxStatus ZNX_Create(ZnxHandle* phZnx, ZnxErrorHandler pfnHandler)
{
    if (phZnx == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    *phZnx = 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (uint32_t i = 0; i < kMaxHandles; ++i) {
        if (!g_handles[i]) {
            auto h = std::make_shared<Handle>();
            h->number = i + 1;
            h->pfnHandler = pfnHandler;
            g_handles[i] = h;
            *phZnx = i + 1;
            return ZNX_STATUS_OK;
        }
    }
    return ZNX_STATUS_NO_MEMORY;
}

ZnxStatus ZNX_Open(ZnxHandle hZnx)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_Open");
    if (h->open) {
        report(h.get(), "ZNX_Open", ZNX_STATUS_BUSY, "Handle is already open");
        return ZNX_STATUS_BUSY;
    }
    const ZhdOpTable* ops = acquireLibrary(h.get());
    if (ops == nullptr)
        return ZNX_STATUS_OPEN_FAILED;
    ZnxApiLibIf lib{};
    lib.ulSize = sizeof lib;
    lib.ulBoardVariant = h->ulBoardVariant;
    lib.ulBoardNumber = h->ulBoardNumber;
    lib.ulChannelNumber = h->ulChannelNumber;
    lib.ulConfigMode = h->ulConfigMode;
    uint32_t bh = 0;
    ErrInfo* err = nullptr;
    const bool commsOnly = h->ulConfigMode == ZNX_CONFIG_COMMS_ONLY;
    {
        std::lock_guard<std::mutex> lock(h->reportMutex);
        h->capturing = commsOnly;
        h->mismatch.clear();
    }
    ZnxStatus st = ops->ZHD_Open(&bh, &lib, &err, kTrampolines[hZnx - 1]);
    std::string mismatch;
    {
        std::lock_guard<std::mutex> lock(h->reportMutex);
        h->capturing = false;
        mismatch.swap(h->mismatch);
    }
    if (st != ZNX_STATUS_OK) {
        releaseLibrary();
        return st;
    }
    h->psOps = ops;
    h->ulBoardHandle = bh;
    h->psErrInfo = err;
    h->open = true;
    ops->ZHD_CoreHandleSet(bh, hZnx);
    if (!h->configFile.empty()) {
        st = ops->ZHD_WrapperConfigProcess(hZnx, h->configFile.c_str(), h->ulConfigMode, err);
        if (st != ZNX_STATUS_OK) {
            closeHandle(*h);
            return st;
        }
    }
    if (!mismatch.empty()) {
        report(h.get(), "ZNX_Open", ZNX_STATUS_FIRMWARE_MISMATCH, mismatch.c_str());
        return ZNX_STATUS_FIRMWARE_MISMATCH;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_Close(ZnxHandle* phZnx)
{
    if (phZnx == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    std::shared_ptr<Handle> h = find(*phZnx);
    if (!h)
        return badHandle("ZNX_Close");
    return closeHandle(*h);
}

ZnxStatus ZNX_Destroy(ZnxHandle* phZnx)
{
    if (phZnx == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    std::shared_ptr<Handle> h = find(*phZnx);
    if (!h)
        return badHandle("ZNX_Destroy");
    ZnxStatus st = closeHandle(*h);
    if (st != ZNX_STATUS_OK)
        return st;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handles[*phZnx - 1].reset();
    }
    *phZnx = 0;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ParameterGet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ParameterGet");
    if (isCoreSetting(ulParam)) {
        if (pvValue == nullptr) {
            report(h.get(), "ZNX_ParameterGet", ZNX_STATUS_BAD_PARAMETER, "NULL value pointer");
            return ZNX_STATUS_BAD_PARAMETER;
        }
        uint32_t v = 0;
        switch (ulParam) {
        case ZNX_BOARD_VARIANT:
            if (h->open && h->psOps->ZHD_ParameterGet(h->ulBoardHandle, ulParam, &v) == ZNX_STATUS_OK)
                break;
            v = h->ulBoardVariant;
            break;
        case ZNX_BOARD_NUMBER:
            v = h->ulBoardNumber;
            break;
        case ZNX_CHANNEL_NUMBER:
            v = h->ulChannelNumber;
            break;
        case ZNX_CONFIG_MODE:
            v = h->ulConfigMode;
            break;
        case ZNX_DISCOVERY:
            v = h->ulDiscovery;
            break;
        case ZNX_CONFIG_FILE: {
            const char* text = h->configFile.c_str();
            std::memcpy(pvValue, &text, sizeof text);
            return ZNX_STATUS_OK;
        }
        default:
            report(h.get(), "ZNX_ParameterGet", ZNX_STATUS_BAD_PARAMETER, "Unknown core-library parameter");
            return ZNX_STATUS_BAD_PARAMETER;
        }
        std::memcpy(pvValue, &v, sizeof v);
        return ZNX_STATUS_OK;
    }
    if (!h->open)
        return notOpen(h.get(), "ZNX_ParameterGet");
    return h->psOps->ZHD_ParameterGet(h->ulBoardHandle, ulParam, pvValue);
}

ZnxStatus ZNX_ParameterSet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ParameterSet");
    if (isCoreSetting(ulParam)) {
        if (ulParam == ZNX_CONFIG_FILE) {
            h->configFile = pvValue ? static_cast<const char*>(pvValue) : "";
            return ZNX_STATUS_OK;
        }
        if (pvValue == nullptr) {
            report(h.get(), "ZNX_ParameterSet", ZNX_STATUS_BAD_PARAMETER, "NULL value pointer");
            return ZNX_STATUS_BAD_PARAMETER;
        }
        uint32_t v = 0;
        std::memcpy(&v, pvValue, sizeof v);
        switch (ulParam) {
        case ZNX_BOARD_VARIANT:
            h->ulBoardVariant = v;
            return ZNX_STATUS_OK;
        case ZNX_BOARD_NUMBER:
            h->ulBoardNumber = v;
            return ZNX_STATUS_OK;
        case ZNX_CHANNEL_NUMBER:
            h->ulChannelNumber = v;
            return ZNX_STATUS_OK;
        case ZNX_CONFIG_MODE:
            h->ulConfigMode = v;
            return ZNX_STATUS_OK;
        case ZNX_DISCOVERY:
            h->ulDiscovery = v;
            return ZNX_STATUS_OK;
        default:
            report(h.get(), "ZNX_ParameterSet", ZNX_STATUS_BAD_PARAMETER, "Unknown core-library parameter");
            return ZNX_STATUS_BAD_PARAMETER;
        }
    }
    if (!h->open)
        return notOpen(h.get(), "ZNX_ParameterSet");
    return h->psOps->ZHD_ParameterSet(h->ulBoardHandle, ulParam, pvValue);
}

ZnxStatus ZNX_Action(ZnxHandle hZnx, uint32_t ulAction, uint32_t ulValue, void* pvArgument)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_Action");
    if (!h->open)
        return notOpen(h.get(), "ZNX_Action");
    if (ulAction != ZNX_ACTION_CONFIG_SAVE) {
        report(h.get(), "ZNX_Action", ZNX_STATUS_BAD_PARAMETER, "Unknown action");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return h->psOps->ZHD_CameraConfigSave(hZnx, static_cast<const char*>(pvArgument), ulValue, h->psErrInfo);
}

ZnxStatus ZNX_ControlRead(ZnxHandle hZnx, uint32_t ulSource, uint32_t* pulAddress, uint8_t* pbBuffer,
                          uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlRead");
    if (!h->open)
        return notOpen(h.get(), "ZNX_ControlRead");
    return h->psOps->ZHD_ControlRead(h->ulBoardHandle, ulSource, pulAddress, pbBuffer, pulCount, ulTimeoutMs);
}

ZnxStatus ZNX_ControlWrite(ZnxHandle hZnx, uint32_t ulDestination, uint32_t* pulAddress, uint8_t* pbBuffer,
                           uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlWrite");
    if (!h->open)
        return notOpen(h.get(), "ZNX_ControlWrite");
    return h->psOps->ZHD_ControlWrite(h->ulBoardHandle, ulDestination, pulAddress, pbBuffer, pulCount,
                                      ulTimeoutMs);
}

ZnxStatus ZNX_ControlReset(ZnxHandle hZnx, uint32_t ulSource)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlReset");
    if (!h->open)
        return notOpen(h.get(), "ZNX_ControlReset");
    return h->psOps->ZHD_ControlReset(h->ulBoardHandle, ulSource);
}

ZnxStatus ZNX_StreamRead(ZnxHandle hZnx, uint32_t ulOperation, void* pvArgument)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_StreamRead");
    if (!h->open)
        return notOpen(h.get(), "ZNX_StreamRead");
    return h->psOps->ZHD_Acquire(h->ulBoardHandle, ulOperation, pvArgument);
}

ZnxStatus ZNX_ComParameterGet(uint32_t ulPort, uint32_t ulParam, uint32_t* pulValue)
{
    if (pulValue == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    static std::once_flag scanned;
    std::call_once(scanned, scanSerialPorts);
    std::unique_lock<std::mutex> lock(g_serialMutex);
    if (ulParam == ZNX_COM_PORT_COUNT && ulPort == 0) {
        *pulValue = static_cast<uint32_t>(g_serialPorts.size());
        return ZNX_STATUS_OK;
    }
    if (ulPort < 1 || ulPort > g_serialPorts.size())
        return ZNX_STATUS_BAD_ARGUMENT;
    SerialPort& port = g_serialPorts[ulPort - 1];
    if (ulParam == ZNX_COM_PORT_BOARD_CHANNEL) {
        const uint32_t board = port.ulBoardNumber - ZNX_BOARD_ANY;
        const uint32_t channel = port.ulChannelNumber == ZNX_CHANNEL_NUMBER_1
                                     ? 1
                                     : port.ulChannelNumber - ZNX_CHANNEL_NUMBER_2 + 2;
        *pulValue = (board << 16) | channel;
        return ZNX_STATUS_OK;
    }
    if (ulParam == ZNX_COM_PORT_HANDLE) {
        if (!port.user.expired())
            return ZNX_STATUS_IN_USE;
        // Opening calls back into the handle table, so the port table is not held meanwhile;
        // a placeholder marks the port as taken until the open is done.
        auto placeholder = std::make_shared<Handle>();
        port.user = placeholder;
        const uint32_t board = port.ulBoardNumber, channel = port.ulChannelNumber;
        lock.unlock();
        const ZnxHandle h = openSerial(board, channel, nullptr);
        std::shared_ptr<Handle> opened = h ? find(h) : nullptr;
        lock.lock();
        g_serialPorts[ulPort - 1].user = opened;
        if (!opened)
            return ZNX_STATUS_OPEN_FAILED;
        *pulValue = h;
        return ZNX_STATUS_OK;
    }
    return ZNX_STATUS_BAD_PARAMETER;
}

ZnxStatus ZNX_CommsReceive(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_CommsReceive");
    if (!h->open)
        return notOpen(h.get(), "ZNX_CommsReceive");
    if (pulCount == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const uint32_t wanted = *pulCount;
    const ZnxStatus st = h->psOps->ZHD_CommsReceive(h->ulBoardHandle, pbBuffer, pulCount, ulTimeoutMs);
    if (st == ZNX_STATUS_OK && *pulCount < wanted)
        return ZNX_STATUS_TIMEOUT;
    return st;
}

ZnxStatus ZNX_CommsTransmit(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_CommsTransmit");
    if (!h->open)
        return notOpen(h.get(), "ZNX_CommsTransmit");
    return h->psOps->ZHD_CommsTransmit(h->ulBoardHandle, pbBuffer, pulCount, ulTimeoutMs);
}

void ZNX_ErrHandlerDefault(const char* pszFunction, uint32_t ulStatus, const char* pszDescription)
{
    std::fprintf(stderr, "ZNX error 0x%08x in %s: %s\n", ulStatus, pszFunction ? pszFunction : "(none)",
                 pszDescription ? pszDescription : "");
}

} // extern "C"
