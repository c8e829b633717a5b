// Driver records, the board table, opening devices, ports and I/O control requests.
#include "dva_internal.h"

#include "vh_registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// Creates and closes driver records, finds boards, opens their device ports and sends control
// requests through them. A record starts in DVA_Create without a port; DVA_OpenEnumDrv and
// DVA_OpenChildDrv attach one by device name, and DVA_Close takes everything down again. Board
// numbers pass through a process-wide table guarded by one mutex, which DVA_BoardTableInit fills
// in the order the boards report. Requests reach the port as overlapped operations, either waited
// for at once or issued and waited for in separate calls.
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\SERVICES\\vhlenum";

// Board number N (1-based slot) opens enumeration device table[N]. Until the table is
// built every slot names device N - 1.
struct BoardTable {
    BoardTable()
    {
        // Slot 0 is no board. Its all-ones value fails the range check in openByIndex, which also
        // sends numbers beyond the array to this slot.
        slots[0] = kEmptySlot;
        for (uint32_t n = 1; n < DVA_BOARD_TABLE_SIZE; ++n)
            slots[n] = n - 1;
    }
    uint32_t slots[DVA_BOARD_TABLE_SIZE];
    // Before the build this is the table size, not the number of boards present, so that
    // DVA_OpenEnumDrv lets DVA_BoardTableInit probe the numbers.
    uint32_t count = DVA_BOARD_TABLE_SIZE;
};

// Built on first use and shared by the whole process. Hold boardTableMutex for as long as the
// returned reference is in use.
BoardTable& boardTable()
{
    static BoardTable table;
    return table;
}

// Not recursive: code that holds it must not call DVA_BoardCountGet, openByIndex or
// DVA_OpenEnumDrv, which lock it themselves.
std::mutex& boardTableMutex()
{
    static std::mutex m;
    return m;
}

void copyName(char* dst, size_t size, const char* src)
{
    VHL_StrCopy(dst, size, src ? src : VHL_UNNAMED);
}

// Opens the enumeration device behind a board number and reads its PCI identity into id. It
// expects a record without an open port. On success the port stays open and the caller has to
// close it; a failed identity read closes it here.
ZnxStatus openByIndex(DVA_Drv* drv, uint32_t boardNumber, uint32_t id[6])
{
    uint32_t deviceIndex;
    {
        // The index is copied out, so the lock is not held while the device is opened.
        std::lock_guard<std::mutex> lock(boardTableMutex());
        deviceIndex = boardTable().slots[boardNumber < DVA_BOARD_TABLE_SIZE ? boardNumber : 0];
    }
    if (deviceIndex > DVA_BOARD_TABLE_SIZE)
        return ZNX_STATUS_BAD_PARAMETER;
    ZnxStatus st = DVA_OpenEnumPort(drv, deviceIndex);
    if (st != ZNX_STATUS_OK)
        return st;
    st = DVA_PciIdRead(drv, id);
    if (st != ZNX_STATUS_OK)
        DVA_DRV_PortClose(drv);
    return st;
}

// Leaves out index 2, the revision, and index 5, so boards that differ only in revision count as
// one kind. DVA_PciIdMatch compares all six.
bool sameKind(const uint32_t a[6], const uint32_t b[6])
{
    return a[0] == b[0] && a[1] == b[1] && a[3] == b[3] && a[4] == b[4];
}

void storeIdentity(DvaReqHwInfo& hw, const uint32_t id[6])
{
    hw.ulVendorId = id[0];
    hw.ulDeviceId = id[1];
    hw.ulRevisionId = id[2];
    hw.ulSubsystemVendorId = id[3];
    hw.ulSubsystemId = id[4];
}

// Asks a parent device for a child's name; the driver answers in UTF-16, of which the
// names only ever use ASCII.
ZnxStatus readChildName(DVA_Drv* parent, uint32_t code, const void* request, uint32_t requestSize,
                        char* buffer, size_t size)
{
    uint16_t wide[129] = {};
    uint64_t bytes = 0;
    // An answer longer than the buffer comes back as ZNX_STATUS_WARNING and ends here, so bytes /
    // 2 stays within the 129 units of wide in the loop below.
    const ZnxStatus st = DVA_DeviceIoControl(parent, code, request, requestSize, wide, sizeof wide, &bytes);
    if (st != ZNX_STATUS_OK)
        return st;
    size_t n = 0;
    // Stops at the first of three ends: the last place, kept for the terminator, the units the
    // driver returned, or a zero unit. With size 4 the answer abcd becomes abc. The size must be
    // at least 1, which both callers check, or the terminator would land outside the buffer.
    for (; n + 1 < size && n < bytes / 2 && wide[n] != 0; ++n)
        buffer[n] = static_cast<char>(wide[n] < 0x80 ? wide[n] : '?');
    buffer[n] = '\0';
    return ZNX_STATUS_OK;
}

} // namespace

extern "C" {

// Allocates a zeroed record without a port and prepares its register list. *ppsDvaDrv must be NULL
// on entry, so that a live record is not overwritten, and it is set after the last step has
// succeeded. DVA_Close or DVA_Destroy releases the record.
ZnxStatus DVA_Create(DVA_Drv** ppsDvaDrv, const char* pszName, ErrInfo* psErrInfo)
{
    if (ppsDvaDrv == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_Create", ZNX_STATUS_BAD_PARAMETER, "ppsDvaDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (*ppsDvaDrv != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_Create", ZNX_STATUS_BAD_PARAMETER, "*ppsDvaDrv is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(DVA_Drv)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "DVA_Create", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for DvaDrv [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* drv = static_cast<DVA_Drv*>(block);
    copyName(drv->szName, sizeof drv->szName, pszName);
    // Keeps the pointer, not a copy. Later failures on this record are reported through it, so the
    // error record has to stay valid as long as the driver record is in use.
    drv->psErrInfo = psErrInfo;
    drv->hPort = nullptr;
    const ZnxStatus st = DVA_RegCreate(drv, DVA_REG_LIST_ENTRIES);
    if (st != ZNX_STATUS_OK) {
        VHL_Free(&block);
        return st;
    }
    *ppsDvaDrv = drv;
    return ZNX_STATUS_OK;
}

// Takes the record down in order: event thread, sibling, port, register list, memory. The result
// is the status of closing the port; the record is freed whatever that status is.
ZnxStatus DVA_Close(DVA_Drv** ppsDvaDrv)
{
    if (ppsDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_Drv* drv = *ppsDvaDrv;
    if (drv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    // A record must not go away under its own event thread.
    if (drv->psEventThread != nullptr) {
        uint32_t onEventThread = 0;
        DVA_IsEventThread(drv, &onEventThread);
        // The record stays open and *ppsDvaDrv keeps its value, so another thread has to do the
        // close.
        if (onEventThread)
            return ZNX_STATUS_BAD_PARAMETER;
        DVA_EventThreadStop(ppsDvaDrv);
    }
    // The sibling belongs to this record. The recursive call clears psSibling through its address
    // while the record still exists.
    if (drv->psSibling != nullptr)
        DVA_Close(&drv->psSibling);
    const ZnxStatus st = DVA_DRV_PortClose(drv);
    DVA_RegDestroy(drv);
    void* block = drv;
    VHL_Free(&block);
    *ppsDvaDrv = nullptr;
    return st;
}

// Calls for the event thread to stop without first looking at psEventThread or at the calling
// thread, then does the full close.
ZnxStatus DVA_Destroy(DVA_Drv** ppsDvaDrv)
{
    if (ppsDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (*ppsDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    DVA_EventThreadStop(ppsDvaDrv);
    return DVA_Close(ppsDvaDrv);
}

// Runs one request to its end. The byte count is stored before the status is judged, so callers
// get it on failure too; DVA_LIB_CxpIoctl relies on this to tell how much a failed read moved.
ZnxStatus DVA_DRV_DeviceIoControl(DvaPortHandle hPort, uint32_t ulCode, const void* pvIn, uint32_t ulInSize,
                                  void* pvOut, uint32_t ulOutSize, uint64_t* pullReturned)
{
    if (hPort == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    // Lives on the stack, so the function must not return before wait() has seen the request
    // finish.
    vhkd::Overlapped ov;
    dva::port(hPort)->deviceIoControl(ulCode, pvIn, ulInSize, pvOut, ulOutSize, ov);
    ov.wait();
    const uint64_t bytes = ov.bytes();
    if (pullReturned)
        *pullReturned = bytes;
    const ZnxStatus st = DVA_DRV_StatusToError(ov.status());
    if (st != ZNX_STATUS_OK)
        return st;
    // The count can exceed the output buffer: room for 4 bytes and a count of 8 gives
    // ZNX_STATUS_WARNING, which callers that compare with ZNX_STATUS_OK treat as a failure.
    if (pvOut != nullptr && bytes > ulOutSize)
        return ZNX_STATUS_WARNING;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_DeviceIoControl(DVA_Drv* psDvaDrv, uint32_t ulCode, const void* pvIn, uint32_t ulInSize,
                              void* pvOut, uint32_t ulOutSize, uint64_t* pullReturned)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    return DVA_DRV_DeviceIoControl(psDvaDrv->hPort, ulCode, pvIn, ulInSize, pvOut, ulOutSize, pullReturned);
}

// Gives the caller's record a heap request for DVA_DRV_OverlappedIssue; 1 on success, 0 for NULL
// or when memory runs out. pvRequest is simply overwritten, so close a record before initialising
// it again.
uint32_t DVA_DRV_OverlappedInit(DvaOverlapped* psOverlapped)
{
    if (psOverlapped == nullptr)
        return 0;
    psOverlapped->pvRequest = new (std::nothrow) vhkd::Overlapped();
    return psOverlapped->pvRequest != nullptr;
}

// pvRequest is cleared after the delete, so a second close answers 0 and a later issue or wait is
// refused.
uint32_t DVA_DRV_OverlappedClose(DvaOverlapped* psOverlapped)
{
    if (psOverlapped == nullptr || psOverlapped->pvRequest == nullptr)
        return 0;
    delete static_cast<vhkd::Overlapped*>(psOverlapped->pvRequest);
    psOverlapped->pvRequest = nullptr;
    return 1;
}

// Starts a request without waiting for it. ZNX_STATUS_OK with *pulPending 1 means that it still
// runs and DVA_DRV_OverlappedWait will give the result; with *pulPending 0 the returned status is
// final.
ZnxStatus DVA_DRV_OverlappedIssue(DvaPortHandle hPort, DvaOverlapped* psOverlapped, uint32_t ulCode,
                                  const void* pvIn, uint32_t ulInSize, void* pvOut, uint32_t ulOutSize,
                                  uint32_t* pulPending)
{
    if (pulPending)
        *pulPending = 0;
    if (hPort == nullptr || psOverlapped == nullptr || psOverlapped->pvRequest == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    auto* ov = static_cast<vhkd::Overlapped*>(psOverlapped->pvRequest);
    const vhkd::NtStatus st =
        dva::port(hPort)->deviceIoControl(ulCode, pvIn, ulInSize, pvOut, ulOutSize, *ov);
    if (st == vhkd::status::Pending) {
        if (pulPending)
            *pulPending = 1;
        return ZNX_STATUS_OK;
    }
    return DVA_DRV_StatusToError(st);
}

// Blocks until the request has finished and hands back its byte count, for a failed request too.
// The output size is not known here, so the count is not compared with it as in
// DVA_DRV_DeviceIoControl.
ZnxStatus DVA_DRV_OverlappedWait(DvaOverlapped* psOverlapped, uint64_t* pullReturned)
{
    if (psOverlapped == nullptr || psOverlapped->pvRequest == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    auto* ov = static_cast<vhkd::Overlapped*>(psOverlapped->pvRequest);
    ov->wait();
    if (pullReturned)
        *pullReturned = ov->bytes();
    return DVA_DRV_StatusToError(ov->status());
}

// Opens the device named in szPortName. hPort is overwritten, not closed, so the record must not
// hold a port yet.
ZnxStatus DVA_DRV_PortOpen(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    // Adds the Windows device prefix, so vhlenum0 is opened as \\.\vhlenum0.
    std::string path = "\\\\.\\";
    path += psDvaDrv->szPortName;
    std::unique_ptr<vhkd::DriverPort> port;
    const vhkd::NtStatus st = vhkd::DriverPort::open(path, port);
    if (st != vhkd::status::Success) {
        VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_DRV_PortOpen", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Open Device : %s\n%s", psDvaDrv->szPortName, dva::driverStatusText(st));
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Ownership passes to the record as a raw handle; DVA_DRV_PortClose takes it back and deletes
    // the port.
    psDvaDrv->hPort = port.release();
    // Optional information: when the request fails or answers with a length other than 4 bytes,
    // ulPortInfo keeps its value and the open still succeeds.
    uint32_t info = 0;
    uint64_t bytes = 0;
    if (DVA_DeviceIoControl(psDvaDrv, DVA_IOCTL_PORT_INFO, nullptr, 0, &info, sizeof info, &bytes) ==
            ZNX_STATUS_OK &&
        bytes == sizeof info)
        psDvaDrv->ulPortInfo = info;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_PortOpen(DVA_Drv* psDvaDrv, const char* pszDeviceName)
{
    if (psDvaDrv == nullptr || pszDeviceName == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    psDvaDrv->ullCounterFrequency = dva::kCounterFrequency;
    // Both names are set before the open, because its failure message prints szPortName. The name
    // given to DVA_Create is replaced by the device name here.
    copyName(psDvaDrv->szName, sizeof psDvaDrv->szName, pszDeviceName);
    copyName(psDvaDrv->szPortName, sizeof psDvaDrv->szPortName, pszDeviceName);
    const ZnxStatus st = DVA_DRV_PortOpen(psDvaDrv);
    if (st != ZNX_STATUS_OK)
        DVA_DRV_PortClose(psDvaDrv);
    return st;
}

// Can be repeated: a record without a port answers ZNX_STATUS_OK, which lets error paths call it
// whether or not the open got through.
ZnxStatus DVA_DRV_PortClose(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (psDvaDrv->hPort == nullptr)
        return ZNX_STATUS_OK;
    // Owns the port until the return deletes it. The handle in the record is cleared first, and
    // cancelIo comes before the deletion.
    std::unique_ptr<vhkd::DriverPort> port(dva::port(psDvaDrv->hPort));
    psDvaDrv->hPort = nullptr;
    port->cancelIo();
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_OpenEnumPort(DVA_Drv* psDvaDrv, uint32_t ulDeviceIndex)
{
    // A missing record is a bad argument, as for the other port opens.
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    char name[DVA_PORT_NAME_SIZE];
    // Index 2 gives the device name vhlenum2.
    VHL_Snprintf(name, sizeof name, "%s%d", "vhlenum", static_cast<int>(ulDeviceIndex));
    const ZnxStatus st = DVA_PortOpen(psDvaDrv, name);
    if (st != ZNX_STATUS_OK)
        return st;
    // The register list code differs by driver; child ports get theirs in DVA_OpenChildPortByType.
    psDvaDrv->ulRegListIoctl = DVAENUM_IOCTL_REGLIST;
    // The logging settings are informative; a missing key does not fail the open.
    DVA_DRV_GetLoggingInformation(psDvaDrv);
    return ZNX_STATUS_OK;
}

// Copies the logging settings from the registry into the record. A missing key is reported and
// fails the call, while a missing value inside the key counts as 0 or as an empty text.
ZnxStatus DVA_DRV_GetLoggingInformation(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kServiceKey);
    if (!key) {
        VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_DRV_GetLoggingInformation", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Open vhlenum Key");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    uint32_t value = 0;
    psDvaDrv->ulLoggingEnabled = key->getDword("LoggingEnabled", value) == vhreg::Status::Ok ? value : 0;
    psDvaDrv->ulDebuggerAttached = key->getDword("DebuggerAttached", value) == vhreg::Status::Ok ? value : 0;
    std::string text;
    if (key->getString("LogFileName", text) != vhreg::Status::Ok)
        text.clear();
    if (text.size() > 1023)
        text.resize(1023);
    VHL_StrCopy(psDvaDrv->szLogFileName, sizeof psDvaDrv->szLogFileName, text.c_str());
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_GetEnumChildName(DVA_Drv* psEnumDrv, char* pszBuffer, size_t size, DvaChildRequest* psChildReq,
                               ErrInfo* psErrInfo)
{
    if (psEnumDrv == nullptr || pszBuffer == nullptr || size == 0 || psChildReq == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_GetEnumChildName", ZNX_STATUS_BAD_PARAMETER, "NULL Parameter");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Works on a copy, so the change of type below does not reach the caller's request.
    DvaChildRequest req = *psChildReq;
    if (req.ulChildType == DVA_CHILD_ENUM) {
        VHL_ErrInfoReport(psErrInfo, "DVA_GetEnumChildName", ZNX_STATUS_BAD_PARAMETER,
                          "Enum driver Can NOT have an Enum Child Driver");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (req.ulChildType > DVA_CHILD_OTHER) {
        VHL_ErrInfoReport(psErrInfo, "DVA_GetEnumChildName", ZNX_STATUS_BAD_PARAMETER,
                          "Unknown Child Device Type [0x%08x]", req.ulChildType);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The request carries 6 for this type. The change comes after the range check, which has to
    // see the caller's own value.
    if (req.ulChildType == DVA_CHILD_OTHER)
        req.ulChildType = 6;
    return readChildName(psEnumDrv, DVAENUM_IOCTL_GET_CHILD_NAME, &req, sizeof req, pszBuffer, size);
}

ZnxStatus DVA_GetCxpChildName(DVA_Drv* psCxpDrv, char* pszBuffer, size_t size, DvaChildRequest* psChildReq)
{
    if (psCxpDrv == nullptr || pszBuffer == nullptr || size == 0 || psChildReq == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // Just the sub index is sent; the child index and type of the request play no part here.
    uint32_t sub = psChildReq->ulSubIndex;
    return readChildName(psCxpDrv, DVACXP_IOCTL_GET_CHILD_NAME, &sub, sizeof sub, pszBuffer, size);
}

// Asks the enumeration parent for the child's device name and opens that device on psChild. A
// failed lookup is reported to the child's error record, and on failure the child is left without
// a port.
ZnxStatus DVA_OpenChildPortByType(DVA_Drv* psParent, DVA_Drv* psChild, DvaChildRequest* psChildReq)
{
    if (psParent == nullptr || psChild == nullptr || psChildReq == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    char name[DVA_NAME_SIZE] = {};
    ZnxStatus st = DVA_GetEnumChildName(psParent, name, sizeof name, psChildReq, psChild->psErrInfo);
    if (st == ZNX_STATUS_OK)
        st = DVA_PortOpen(psChild, name);
    if (st != ZNX_STATUS_OK) {
        DVA_DRV_PortClose(psChild);
        return st;
    }
    // The device name decides the register list code: a name containing cxp takes the CoaXPress
    // one, any other name the QVA one.
    psChild->ulRegListIoctl = std::strstr(name, "cxp") ? DVACXP_IOCTL_REGLIST : QVA_IOCTL_REGLIST;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_PciIdRead(DVA_Drv* psEnumDrv, uint32_t aulId[6])
{
    if (psEnumDrv == nullptr || aulId == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // Vendor, device, revision, subsystem vendor and subsystem, at their standard PCI
    // configuration offsets; the revision is one byte, hence the 8-bit read. The order of the rows
    // fixes the index order that sameKind and storeIdentity depend on.
    DvaRegOp ops[5] = {
        {DVA_REGOP_PCI_READ16, 0, 0x9999},  {DVA_REGOP_PCI_READ16, 2, 0x9999},
        {DVA_REGOP_PCI_READ8, 8, 0x9999},   {DVA_REGOP_PCI_READ16, 44, 0x9999},
        {DVA_REGOP_PCI_READ16, 46, 0x9999},
    };
    const ZnxStatus st = DVA_RegBatch(psEnumDrv, ops, 5);
    if (st != ZNX_STATUS_OK)
        return st;
    // Copied after the whole batch has succeeded, so a failure leaves aulId as it was.
    for (int i = 0; i < 5; ++i)
        aulId[i] = ops[i].ulValue;
    aulId[5] = 0;
    return ZNX_STATUS_OK;
}

// A requested field of 0xFFFFFFFF accepts whatever was found. The other fields must be equal,
// revision included, and a NULL argument is no match.
uint32_t DVA_PciIdMatch(const uint32_t aulRequested[6], const uint32_t aulFound[6])
{
    if (aulRequested == nullptr || aulFound == nullptr)
        return 0;
    for (int i = 0; i < 6; ++i) {
        const uint32_t want = aulRequested[i] == 0xFFFFFFFFu ? aulFound[i] : aulRequested[i];
        if (want != aulFound[i])
            return 0;
    }
    return 1;
}

ZnxStatus DVA_BoardOrderGet(DVA_Drv* psEnumDrv, uint32_t* pulOrder)
{
    if (psEnumDrv == nullptr || pulOrder == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t order = 0;
    uint64_t bytes = 0;
    const ZnxStatus st =
        DVA_DeviceIoControl(psEnumDrv, DVA_IOCTL_BOARD_ORDER, nullptr, 0, &order, sizeof order, &bytes);
    if (st != ZNX_STATUS_OK)
        return st;
    // An answer of another length is refused, and *pulOrder keeps its value.
    if (bytes != sizeof order)
        return ZNX_STATUS_SYSTEM_FAILURE;
    *pulOrder = order;
    return ZNX_STATUS_OK;
}

// Probes the device numbers and rebuilds the table so that board numbers follow the order the
// boards report. If devices 0, 1 and 2 report orders 2, 0 and 1, board 1 is device 1, board 2 is
// device 2 and board 3 is device 0.
ZnxStatus DVA_BoardTableInit(void)
{
    {
        // The default mapping has to be back first, because the probe takes board n to be device n
        // - 1. The lock ends with this block: DVA_OpenEnumDrv locks the same mutex and would hang.
        std::lock_guard<std::mutex> lock(boardTableMutex());
        boardTable() = BoardTable();
    }
    std::vector<std::pair<uint32_t, uint32_t>> found; // (order, device index)
    // The last number has no slot of its own and falls to the empty slot 0, so it does not open.
    // At most DVA_BOARD_TABLE_SIZE - 1 boards are found, and slots[i + 1] below stays inside the
    // array.
    for (uint32_t n = 1; n <= DVA_BOARD_TABLE_SIZE; ++n) {
        // The zero subsystem vendor makes DVA_OpenEnumDrv open by position instead of searching by
        // kind.
        DvaReqHwInfo req{};
        req.ulBoardNumber = n;
        DVA_Drv* drv = nullptr;
        // Numbers that do not open are skipped, so gaps in the device numbers close up in the
        // table. No error record is passed for these attempts.
        if (DVA_OpenEnumDrv(&drv, "Board Table", &req, nullptr) != ZNX_STATUS_OK || drv == nullptr)
            continue;
        uint32_t order = 0;
        // A board that gives no order is sorted by its device number instead.
        if (DVA_BoardOrderGet(drv, &order) != ZNX_STATUS_OK)
            order = n - 1;
        found.emplace_back(order, n - 1);
        DVA_Close(&drv);
    }
    // The stable sort keeps boards with equal orders in device number order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::lock_guard<std::mutex> lock(boardTableMutex());
    BoardTable& table = boardTable();
    // With no board found the slots keep the default mapping, but the count becomes 0 and
    // DVA_OpenEnumDrv then refuses every number.
    if (!found.empty()) {
        // Slots past the last board hold 0, which would name device 0; DVA_OpenEnumDrv turns those
        // numbers away by the count before a lookup.
        std::fill(std::begin(table.slots), std::end(table.slots), 0u);
        for (size_t i = 0; i < found.size(); ++i)
            table.slots[i + 1] = found[i].second;
    }
    table.count = static_cast<uint32_t>(found.size());
    return ZNX_STATUS_OK;
}

// Leaves the static table and its contents in place, as there is nothing to release.
ZnxStatus DVA_BoardTableTerm(void)
{
    return ZNX_STATUS_OK;
}

// The number of boards that the last DVA_BoardTableInit found. Before the first one it is the
// table size, which says nothing about the boards present.
uint32_t DVA_BoardCountGet(void)
{
    std::lock_guard<std::mutex> lock(boardTableMutex());
    return boardTable().count;
}

// Opens a board in one of two ways. With a zero ulSubsystemVendorId, ulBoardNumber is a position
// in the board table; otherwise it is the ordinal among the boards of the requested kind. For
// boards of kinds A, B, A, position 3 and ordinal 2 of kind A are the same board, and both ways
// store ordinal 2 in sReqHwInfo.
ZnxStatus DVA_OpenEnumDrv(DVA_Drv** ppsDvaDrv, const char* pszName, DvaReqHwInfo* psReq, ErrInfo* psErrInfo)
{
    const char* name = pszName ? pszName : VHL_UNNAMED;
    if (ppsDvaDrv == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_BAD_PARAMETER, "ppsDvaDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psReq == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_BAD_PARAMETER, "psDvaReqHwInfo is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint32_t board = psReq->ulBoardNumber;
    if (board < 1 || board > DVA_MAX_BOARDS) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_BAD_ARGUMENT,
                          "Requested Board Number %d Invalid [%s]", static_cast<int>(board), name);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    // Read once, so that the check and the search loop use the same limit.
    const uint32_t count = DVA_BoardCountGet();
    if (board > count) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_BAD_ARGUMENT,
                          "Requested Board Number %d Exceeds the Board Count of %d [%s]",
                          static_cast<int>(board), static_cast<int>(count), name);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    DVA_Drv* drv = nullptr;
    if (DVA_Create(&drv, pszName, psErrInfo) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_NOT_SUPPORTED,
                          "Failed to Create DVA_Drv [%s]", name);
        return ZNX_STATUS_NOT_SUPPORTED;
    }
    uint32_t id[6] = {};
    if (psReq->ulSubsystemVendorId != 0) {
        // Search: the board-number-th board of the requested kind.
        const uint32_t want[6] = {psReq->ulVendorId,          psReq->ulDeviceId,    0,
                                  psReq->ulSubsystemVendorId, psReq->ulSubsystemId, 0};
        uint32_t matches = 0;
        for (uint32_t n = 1; n <= count; ++n) {
            ZnxStatus st = openByIndex(drv, n, id);
            // A board that does not open ends the search with its status, unlike in the ordinal
            // count further down.
            if (st != ZNX_STATUS_OK) {
                DVA_Close(&drv);
                return st;
            }
            // The order of the two tests matters: boards of another kind must not raise matches.
            // On a hit the loop ends with the port still open; otherwise the port is closed so
            // that drv can be used for the next board.
            if (sameKind(want, id) && ++matches == board) {
                // The revision is not part of the search, so the caller learns here which one was
                // found.
                psReq->ulRevisionId = id[2];
                drv->sReqHwInfo = *psReq;
                storeIdentity(drv->sReqHwInfo, id);
                break;
            }
            st = DVA_DRV_PortClose(drv);
            if (st != ZNX_STATUS_OK) {
                DVA_Close(&drv);
                return st;
            }
        }
    } else {
        // The caller's request stays unchanged in this branch; the identity read from the board
        // goes into the record's copy.
        drv->sReqHwInfo = *psReq;
        ZnxStatus st = openByIndex(drv, board, id);
        if (st != ZNX_STATUS_OK) {
            DVA_Close(&drv);
            return st;
        }
        storeIdentity(drv->sReqHwInfo, id);
        // The board's ordinal among the boards of its own kind.
        DVA_Drv* temp = nullptr;
        // A second record is needed, because drv keeps its port on the chosen board while the
        // boards up to it are opened one after another.
        if (DVA_Create(&temp, "Temporary DVA_EnumDrv", psErrInfo) != ZNX_STATUS_OK) {
            VHL_ErrInfoReport(psErrInfo, "DVA_OpenEnumDrv", ZNX_STATUS_NOT_SUPPORTED,
                              "Failed to Create Temporary DVA_EnumDrv for %s", name);
            DVA_Close(&drv);
            return ZNX_STATUS_NOT_SUPPORTED;
        }
        uint32_t ordinal = 0;
        for (uint32_t n = 1; n <= board; ++n) {
            // A board that does not open is not of this kind (device numbers may have gaps
            // before the table is built).
            uint32_t other[6] = {};
            if (openByIndex(temp, n, other) != ZNX_STATUS_OK)
                continue;
            if (sameKind(id, other))
                ++ordinal;
            DVA_DRV_PortClose(temp);
        }
        DVA_Close(&temp);
        // The position turns into the ordinal, the form that a search by kind expects.
        drv->sReqHwInfo.ulBoardNumber = ordinal;
    }
    DVA_LoggingHandlerInstall(psErrInfo);
    *ppsDvaDrv = drv;
    return ZNX_STATUS_OK;
}

// Creates a child record, links it to its parent and opens the port that the parent names.
// *ppsChild must be NULL on entry and is set on success; on failure the new record is closed
// again.
ZnxStatus DVA_OpenChildDrv(DVA_Drv* psParent, DVA_Drv** ppsChild, const char* pszName,
                           DvaChildRequest* psChildReq, DvaReqHwInfo* psReq, ErrInfo* psErrInfo)
{
    if (psParent == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_BAD_PARAMETER, "psDvaParentDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (ppsChild == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_BAD_PARAMETER, "ppsDvaChildDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (*ppsChild != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_BAD_PARAMETER,
                          "*ppsDvaChildDrv is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psReq == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_BAD_PARAMETER, "psDvaReqHwInfo is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psChildReq == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_BAD_PARAMETER,
                          "psDvaChildRequest is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    DVA_Drv* child = nullptr;
    if (DVA_Create(&child, pszName, psErrInfo) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "DVA_OpenChildDrv", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Create DVA_Drv [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // A borrowed pointer: closing the child leaves the parent open, and the parent has to outlive
    // any later DVA_OpenSiblingDrv on the child.
    child->psParent = psParent;
    child->sReqHwInfo = *psReq;
    // Index and type are kept because DVA_OpenSiblingDrv derives the sibling's request from them.
    child->ulChildIndex = psChildReq->ulChildIndex;
    child->ulChildType = psChildReq->ulChildType;
    const ZnxStatus st = DVA_OpenChildPortByType(psParent, child, psChildReq);
    if (st != ZNX_STATUS_OK) {
        DVA_Close(&child);
        return st;
    }
    *ppsChild = child;
    return ZNX_STATUS_OK;
}

// Opens and claims the child with the next index and the same type under the same parent, so child
// 0 gets child 1. A second call finds the sibling in place and answers ZNX_STATUS_OK; a record
// without a parent is refused.
ZnxStatus DVA_OpenSiblingDrv(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (psDvaDrv->psParent == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (psDvaDrv->psSibling != nullptr)
        return ZNX_STATUS_OK;
    DvaChildRequest req{psDvaDrv->ulChildIndex + 1, 0, psDvaDrv->ulChildType};
    DVA_Drv* sibling = nullptr;
    ZnxStatus st = DVA_OpenChildDrv(psDvaDrv->psParent, &sibling, "Sibling Driver", &req,
                                    &psDvaDrv->sReqHwInfo, psDvaDrv->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    // The sibling is attached once the claim has succeeded. A refused claim closes it again and
    // returns ZNX_STATUS_IN_USE.
    st = DVA_DeviceControl(sibling, DVA_CTL_CLAIM, nullptr);
    if (st != ZNX_STATUS_OK) {
        DVA_Close(&sibling);
        return st;
    }
    psDvaDrv->psSibling = sibling;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_CloseSiblingDrv(DVA_Drv* psDvaDrv)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (psDvaDrv->psSibling == nullptr)
        return ZNX_STATUS_OK;
    // Passing the address of the field lets DVA_Close set psSibling to NULL, so that a sibling can
    // be opened again later.
    return DVA_Close(&psDvaDrv->psSibling);
}

// Translates a control number into a driver code and runs it to its end. It calls the port
// directly because its failure message prints the raw driver status, which DVA_DRV_DeviceIoControl
// would already have converted.
ZnxStatus DVA_DeviceControl(DVA_Drv* psDvaDrv, uint32_t ulControl, void* pvData)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    uint32_t code = 0;
    const void* in = nullptr;
    void* out = nullptr;
    uint32_t size = 0;
    switch (ulControl) {
    case DVA_CTL_EVENT_PUT:
        if (pvData == nullptr) {
            VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_DeviceControl", ZNX_STATUS_BAD_ARGUMENT,
                              "IOCTL [0x%08x] Called with NULL Pointer [%s]", ulControl, psDvaDrv->szName);
            return ZNX_STATUS_BAD_ARGUMENT;
        }
        code = QVA_IOCTL_EVENT_PUT;
        in = pvData;
        // The same 8 bytes are input and output, so pvData must have room for them. The other
        // controls carry no data and ignore pvData.
        out = pvData;
        size = 8;
        break;
    case DVA_CTL_WRITE_ENABLE:
        code = DVAENUM_IOCTL_WRITE_ENABLE;
        break;
    case DVA_CTL_WRITE_DISABLE:
        code = DVAENUM_IOCTL_WRITE_DISABLE;
        break;
    case DVA_CTL_EVENT_CANCEL:
        code = DVA_IOCTL_EVENT_CANCEL;
        break;
    case DVA_CTL_CLEAR_EVENT_QUEUE:
        code = DVA_IOCTL_CLEAR_EVENT_QUEUE;
        break;
    case DVA_CTL_CLAIM:
        code = QVA_IOCTL_CLAIM;
        break;
    default:
        VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_DeviceControl", ZNX_STATUS_BAD_ARGUMENT,
                          "Unsupported IOCTL 0x%08x [%s]", ulControl, psDvaDrv->szName);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    // A claim without an open port gets the same answer as a refused claim.
    if (psDvaDrv->hPort == nullptr)
        return ulControl == DVA_CTL_CLAIM ? ZNX_STATUS_IN_USE : ZNX_STATUS_SYSTEM_FAILURE;
    vhkd::Overlapped ov;
    dva::port(psDvaDrv->hPort)->deviceIoControl(code, in, size, out, size, ov);
    ov.wait();
    const uint32_t driverStatus = ov.status();
    if (driverStatus == vhkd::status::Success)
        return ZNX_STATUS_OK;
    // Any failed claim is answered as in use, without an error report; the driver status is
    // dropped.
    if (ulControl == DVA_CTL_CLAIM)
        return ZNX_STATUS_IN_USE;
    VHL_ErrInfoReport(psDvaDrv->psErrInfo, "DVA_DeviceControl", ZNX_STATUS_SYSTEM_FAILURE,
                      "IOCTL [0x%08x] Failed with Error 0x%08x [%s]\n%s", ulControl, driverStatus,
                      psDvaDrv->szName, dva::driverStatusText(driverStatus));
    return ZNX_STATUS_SYSTEM_FAILURE;
}

} // extern "C"
