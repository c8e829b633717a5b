// Core acquisition library stand-in (libznxlx64.so).
//
// What a core library has to decide for itself, and how this one does it:
// - Handles are numbers 1 to 64 (the board libraries accept core numbers in that range); the
//   lowest free number is given out. A handle keeps the settings of group 0x07 (board variant,
//   board number, channel number, configuration mode, the discovery word 0xC0070600 preset to
//   1, the configuration file) until it is opened; an open handle routes every other parameter
//   to its channel in the board library.
// - The board libraries are "libznxsx<family><width>.so": "libznxsx05x64.so", "libznxsx01x64.so"
//   and "libznxsx13x64.so" beside this library, "libznxsx01w32.so" and "libznxsx13w32.so" beside
//   its 32-bit build "libznxlw32.so" (no 32-bit library serves family 05). They are looked for
//   next to this library first, then in each folder of ZNX_BOARD_LIBRARY_PATH (colon-separated).
//   An open takes the library of the family of the board that its board number names (the
//   virtual board's setting; when the number names no board, the 05 library, or the 01 library
//   in 32-bit builds); a library that is not there fails the open with its "not found" report.
//   With ZNX_BOARD_ANY, or a board in use, a library may move on to a board of another family:
//   the library's reports are held back, and when it reports that it has no information for the
//   board it found, that open is closed and the other libraries try (the one that served the same
//   board number last first). A board that no library knows is opened with the family's library
//   and keeps its warnings. A library is loaded when first needed and stays loaded until the
//   process ends: a plug-in's threads and process-wide records must not outlive its code. A board library
//   finds its boards when it loads, so a process sees the boards that existed at its first open.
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
#include "vh_virtual_flash.h"
#include "vhl_width.h"
#include "znx.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint32_t kMaxHandles = 64;
// The board libraries of this library's width (libznxsx05w32.so is never built: a 32-bit open of
// a board of that family reports it not found).
constexpr std::array<const char*, 3> kBoardLibraries = {
    VHL_LIBRARY_NAME("znxsx05"), VHL_LIBRARY_NAME("znxsx01"), VHL_LIBRARY_NAME("znxsx13")};
// The library that opens a board number naming no board, so that the board library itself reports
// the board not found: the 05 library, or in 32-bit builds the first one built.
constexpr size_t kNoBoardLibrary = sizeof(void*) == 4 ? 1 : 0;
// The family of each library's boards, as the virtual board names it ("Family:Variant").
constexpr std::array<const char*, 3> kLibraryFamilies = {"Strixon-CL-Dual:PCIe", "Strixon-CL-Deca:PCIe",
                                                         "Strixon-CL-Deca:CPCIS"};
// What a board library reports when its board table lacks the board it opened.
constexpr const char* kUnknownBoard = "Info Not Found for Board Type";
constexpr const char* kMismatchReport = "Board Firmware Mismatch";

struct HeldReport {
    std::string function;
    uint32_t status;
    std::string text;
};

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
    // Open state, guarded by `mutex`: an open in progress (`changing`) makes every other call on
    // the handle fail cleanly instead of reading a table that is still being built. A close changes
    // nothing here until the board library has closed the channel: calls meanwhile reach the
    // channel, which holds itself for each call (its close waits for them, or they fail
    // ZNX_STATUS_BAD_HANDLE once it has begun), and a close the library refuses leaves the handle
    // as it was. The board library's handle names one open of its slot, so a call that read the
    // route before a close never reaches a channel opened into that slot since.
    std::mutex mutex;
    bool open = false;
    bool changing = false;
    size_t library = 0;   // index into kBoardLibraries of the open channel's library
    bool holding = false; // reports are held back while a library tries the board
    std::vector<HeldReport> held;
    uint32_t ulBoardHandle = 0;
    ErrInfo* psErrInfo = nullptr;
    const ZhdOpTable* psOps = nullptr;
};

// The board library's table and channel of an open handle, as one call uses them.
struct Route {
    const ZhdOpTable* ops = nullptr;
    uint32_t board = 0;
    ErrInfo* err = nullptr;
};

// The route of an open handle, read under its lock; false while it is not open, or is being opened.
bool routeOf(Handle& h, Route& r)
{
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.open || h.changing || h.psOps == nullptr)
        return false;
    r = Route{h.psOps, h.ulBoardHandle, h.psErrInfo};
    return true;
}

std::mutex g_mutex;
std::array<std::shared_ptr<Handle>, kMaxHandles> g_handles;
std::array<BoardLibrary, kBoardLibraries.size()> g_libraries;
std::map<uint32_t, size_t> g_lastLibrary; // by board number asked for; under g_mutex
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

template <size_t N> void reportTrampoline(const char* pszRoutine, int32_t lStatus, const char* pszText)
{
    std::shared_ptr<Handle> h = find(N + 1);
    if (h) {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (h->holding) {
            h->held.push_back(
                {pszRoutine ? pszRoutine : "", static_cast<uint32_t>(lStatus), pszText ? pszText : ""});
            return;
        }
    }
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

std::string findBoardLibrary(const char* pszName)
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
        std::string candidate = folder + "/" + pszName;
        if (exists(candidate))
            return candidate;
    }
    return {};
}

// Loads board library `index` for one more user, under g_mutex; the table, or NULL with the failure.
const ZhdOpTable* acquireLibraryLocked(size_t index, ZnxStatus* failure, std::string* why)
{
    BoardLibrary& library = g_libraries[index];
    if (library.psOps != nullptr) {
        ++library.users;
        return library.psOps;
    }
    const std::string path = findBoardLibrary(kBoardLibraries[index]);
    if (path.empty()) {
        *failure = ZNX_STATUS_OPEN_FAILED;
        *why = std::string("Board library ") + kBoardLibraries[index] + " not found";
        return nullptr;
    }
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        *failure = ZNX_STATUS_OPEN_FAILED;
        const char* text = dlerror();
        *why = text != nullptr ? text : "";
        return nullptr;
    }
    auto entry = reinterpret_cast<ZhdEntryFn>(dlsym(dl, "ZHD_Entry"));
    void* table = nullptr;
    if (entry == nullptr || entry(&table) != ZNX_STATUS_OK || table == nullptr ||
        static_cast<const ZhdOpTable*>(table)->ullSize != ZHD_OP_TABLE_SIZE) {
        dlclose(dl);
        *failure = ZNX_STATUS_INCOMPATIBLE;
        *why = "Board library has no usable ZHD_Entry";
        return nullptr;
    }
    library.pvDl = dl;
    library.psOps = static_cast<const ZhdOpTable*>(table);
    library.users = 1;
    return library.psOps;
}

// Loads board library `index` for one more user; the table, or NULL (with a report unless quiet).
// The report's handler runs once g_mutex is let go: the client's handler may call the core again.
const ZhdOpTable* acquireLibrary(const Handle* h, size_t index, bool quiet)
{
    ZnxStatus failure = ZNX_STATUS_OK;
    std::string why;
    const ZhdOpTable* ops = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ops = acquireLibraryLocked(index, &failure, &why);
    }
    if (ops == nullptr && !quiet)
        report(h, "ZNX_Open", failure, why.c_str());
    return ops;
}

void releaseLibrary(size_t index)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_libraries[index].users > 0)
        --g_libraries[index].users; // the library itself stays loaded
}

// The library of the family of the board that a board number names (ZNX_BOARD_ANY: the first);
// the 05 library for a family without a library.
size_t familyLibrary(uint32_t ulBoardNumber)
{
    const uint32_t index = ulBoardNumber == ZNX_BOARD_ANY ? 1 : ulBoardNumber - ZNX_BOARD_ANY;
    const std::vector<std::string> families = vhkd::vboard::boardFamilies();
    if (index < 1 || index > families.size())
        return kNoBoardLibrary;
    for (size_t i = 0; i < kLibraryFamilies.size(); ++i)
        if (families[index - 1] == kLibraryFamilies[i])
            return i;
    return 0;
}

// The order in which the libraries try a board number: the family's library, the one that served
// the number last, then the others from the first.
std::vector<size_t> libraryOrder(uint32_t ulBoardNumber, size_t family)
{
    std::vector<size_t> order{family};
    auto add = [&order](size_t i) {
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    };
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_lastLibrary.find(ulBoardNumber);
        if (it != g_lastLibrary.end())
            add(it->second);
    }
    for (size_t i = 0; i < kBoardLibraries.size(); ++i)
        add(i);
    return order;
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
    Route r;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (!h.open)
            return ZNX_STATUS_OK;
        if (h.changing)
            return ZNX_STATUS_BUSY; // an open is under way
        r = Route{h.psOps, h.ulBoardHandle, h.psErrInfo};
    }
    // The board library takes one close of a channel at a time: a second one waits for the first
    // and answers 0 when it closed the channel.
    uint32_t bh = r.board;
    const ZnxStatus st = r.ops->ZHD_Close(&bh);
    std::lock_guard<std::mutex> lock(h.mutex);
    const bool same = h.open && h.psOps == r.ops && h.ulBoardHandle == r.board;
    if (!same)
        return ZNX_STATUS_OK; // closed by another close meanwhile (and perhaps opened again)
    // ZNX_STATUS_BAD_HANDLE: another close has closed the channel, or is in its last steps.
    if (st != ZNX_STATUS_OK && st != ZNX_STATUS_BAD_HANDLE)
        return st; // still open, as it was (a close from a callback or an event thread is refused)
    h.open = false;
    h.ulBoardHandle = 0;
    h.psErrInfo = nullptr;
    h.psOps = nullptr;
    releaseLibrary(h.library);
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
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        busy = h->open || h->changing;
        if (!busy)
            h->changing = true;
    }
    // Reported with the handle's lock let go: the client's handler may call the core on it.
    if (busy) {
        report(h.get(), "ZNX_Open", ZNX_STATUS_BUSY, "Handle is already open");
        return ZNX_STATUS_BUSY;
    }
    auto opened = [&h](const ZhdOpTable* ops, uint32_t bh, ErrInfo* err, size_t library) {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->changing = false;
        h->psOps = ops;
        h->ulBoardHandle = bh;
        h->psErrInfo = err;
        h->library = library;
        h->open = ops != nullptr;
    };
    auto hold = [&h](bool on) {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->holding = on;
        std::vector<HeldReport> held;
        held.swap(h->held);
        return held;
    };
    ZnxApiLibIf lib{};
    lib.ulSize = sizeof lib;
    lib.ulBoardVariant = h->ulBoardVariant;
    lib.ulBoardNumber = h->ulBoardNumber;
    lib.ulChannelNumber = h->ulChannelNumber;
    lib.ulConfigMode = h->ulConfigMode;
    const ZhdOpTable* ops = nullptr;
    uint32_t bh = 0;
    ErrInfo* err = nullptr;
    size_t library = 0;
    ZnxStatus st = ZNX_STATUS_OPEN_FAILED;
    std::vector<HeldReport> held;
    // The family's library, then the others until one knows the board; none: the family's
    // library, as it reports.
    const size_t family = familyLibrary(h->ulBoardNumber);
    std::vector<size_t> order = libraryOrder(h->ulBoardNumber, family);
    order.push_back(family);
    for (size_t k = 0; k < order.size(); ++k) {
        const bool fallback = k + 1 == order.size();
        library = order[k];
        ops = acquireLibrary(h.get(), library, library != family);
        if (ops == nullptr) {
            if (library == family) {
                opened(nullptr, 0, nullptr, 0);
                return ZNX_STATUS_OPEN_FAILED;
            }
            continue;
        }
        hold(true);
        bh = 0;
        err = nullptr;
        st = ops->ZHD_Open(&bh, &lib, &err, kTrampolines[hZnx - 1]);
        held = hold(false);
        bool unknown = false;
        for (const HeldReport& r : held)
            unknown = unknown || r.text.find(kUnknownBoard) != std::string::npos;
        if (st == ZNX_STATUS_OK && unknown && !fallback) {
            uint32_t probe = bh;
            ops->ZHD_Close(&probe);
            releaseLibrary(library);
            continue;
        }
        break;
    }
    // A communication-only open answers the firmware mismatch itself, once it is open.
    const bool commsOnly = h->ulConfigMode == ZNX_CONFIG_COMMS_ONLY;
    std::string mismatch;
    for (const HeldReport& r : held) {
        if (commsOnly && st == ZNX_STATUS_OK && mismatch.empty() && r.text.rfind(kMismatchReport, 0) == 0)
            mismatch = r.text;
        else
            report(h.get(), r.function.c_str(), r.status, r.text.c_str());
    }
    if (st != ZNX_STATUS_OK) {
        opened(nullptr, 0, nullptr, 0);
        releaseLibrary(library);
        return st;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lastLibrary[h->ulBoardNumber] = library;
    }
    ops->ZHD_CoreHandleSet(bh, hZnx);
    // Open from here on: the configuration file calls back into this handle.
    opened(ops, bh, err, library);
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
        case ZNX_BOARD_VARIANT: {
            Route r;
            if (routeOf(*h, r) && r.ops->ZHD_ParameterGet(r.board, ulParam, &v) == ZNX_STATUS_OK)
                break;
            v = h->ulBoardVariant;
            break;
        }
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
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_ParameterGet");
    return r.ops->ZHD_ParameterGet(r.board, ulParam, pvValue);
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
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_ParameterSet");
    return r.ops->ZHD_ParameterSet(r.board, ulParam, pvValue);
}

ZnxStatus ZNX_Action(ZnxHandle hZnx, uint32_t ulAction, uint32_t ulValue, void* pvArgument)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_Action");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_Action");
    if (ulAction != ZNX_ACTION_CONFIG_SAVE) {
        report(h.get(), "ZNX_Action", ZNX_STATUS_BAD_PARAMETER, "Unknown action");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return r.ops->ZHD_CameraConfigSave(hZnx, static_cast<const char*>(pvArgument), ulValue, r.err);
}

ZnxStatus ZNX_ControlRead(ZnxHandle hZnx, uint32_t ulSource, uint32_t* pulAddress, uint8_t* pbBuffer,
                          uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlRead");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_ControlRead");
    return r.ops->ZHD_ControlRead(r.board, ulSource, pulAddress, pbBuffer, pulCount, ulTimeoutMs);
}

ZnxStatus ZNX_ControlWrite(ZnxHandle hZnx, uint32_t ulDestination, uint32_t* pulAddress, uint8_t* pbBuffer,
                           uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlWrite");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_ControlWrite");
    return r.ops->ZHD_ControlWrite(r.board, ulDestination, pulAddress, pbBuffer, pulCount, ulTimeoutMs);
}

ZnxStatus ZNX_ControlReset(ZnxHandle hZnx, uint32_t ulSource)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_ControlReset");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_ControlReset");
    return r.ops->ZHD_ControlReset(r.board, ulSource);
}

ZnxStatus ZNX_StreamRead(ZnxHandle hZnx, uint32_t ulOperation, void* pvArgument)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_StreamRead");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_StreamRead");
    return r.ops->ZHD_Acquire(r.board, ulOperation, pvArgument);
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
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_CommsReceive");
    if (pulCount == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const uint32_t wanted = *pulCount;
    const ZnxStatus st = r.ops->ZHD_CommsReceive(r.board, pbBuffer, pulCount, ulTimeoutMs);
    if (st == ZNX_STATUS_OK && *pulCount < wanted)
        return ZNX_STATUS_TIMEOUT;
    return st;
}

ZnxStatus ZNX_CommsTransmit(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    std::shared_ptr<Handle> h = find(hZnx);
    if (!h)
        return badHandle("ZNX_CommsTransmit");
    Route r;
    if (!routeOf(*h, r))
        return notOpen(h.get(), "ZNX_CommsTransmit");
    return r.ops->ZHD_CommsTransmit(r.board, pbBuffer, pulCount, ulTimeoutMs);
}

void ZNX_ErrHandlerDefault(const char* pszFunction, uint32_t ulStatus, const char* pszDescription)
{
    std::fprintf(stderr, "ZNX error 0x%08x in %s: %s\n", ulStatus, pszFunction ? pszFunction : "(none)",
                 pszDescription ? pszDescription : "");
}

} // extern "C"
