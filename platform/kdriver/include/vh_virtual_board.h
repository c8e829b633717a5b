// Control side of the virtual board: configuration, fault and event injection,
// and inspection of its registers, memory map and DMA engine.
//
// The driver-access layer never calls this: it reaches the board only through
// DriverPort (vh_kdriver.h). Tests, benchmarks and the later board logic use it.
//
// Which boards exist is read from the registry stand-in when the first port
// opens (and again on vboard::reload()):
//
//   HKEY_LOCAL_MACHINE\SOFTWARE\Varnholt\VirtualBoard\Board0 ... Board7
//     Variant            DWORD   board-variant code (e.g. 0xC0015017); gives device and subsystem id
//     DeviceId           DWORD   PCI device id (overrides the variant), default 0x7024
//     SubsystemId        DWORD   PCI subsystem id (overrides the variant), default 0xD710
//     VendorId           DWORD   default 0x10EE
//     SubsystemVendorId  DWORD   default 0x5648
//     RevisionId         DWORD   PCI revision id, the running design, default 0
//     Order              DWORD   board-order answer, default the board's index
//     FirmwareRevision   DWORD   enumeration register 0x0004, default the revision the board
//                                library of its type carries: 0x00021901 for device 0x0600,
//                                else 0x00022100 (an older one tries the firmware check and update)
//     SerialNumber       String  default "VB000<index>"
//     Model              String  "Model=" of the flash property record, default "SXN13-CL-Deca"
//                                (device 0x7024) or "SXN05-CL-Dual"; a "CXP" in it makes a CoaXPress board
//     Simulation         String  "Simu=" of the property record, default "No" ("Yes": simulated)
//     Cameras            MultiString  one entry per channel: "CameraLink", "CoaXPress" or "None";
//                                 default one "CameraLink"
//
// A key BoardN makes enumeration device vhlenumN exist. Without the VirtualBoard key
// there is one board (Board0 with the defaults); the key without BoardN keys means no
// board at all. The driver's service key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\SERVICES\vhlenum is created with
// LoggingEnabled = 0, DebuggerAttached = 0 and LogFileName = "" when missing.
//
// Child devices of board b: "vhldma<b>_<c>" (DMA channel c, child type 1) for every
// channel with a camera; "vhlcxp<b>_<c>" (type 2) for CoaXPress channels, whose UART
// child is "vhlcxpuart<b>_<c>"; "vhlser<b>_<c>" (type 3) for Camera Link channels.
#pragma once

#include "vh_kdriver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vhkd {

constexpr const char* kVirtualBoardKey = "SOFTWARE\\Varnholt\\VirtualBoard";
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\SERVICES\\vhlenum";
constexpr unsigned kMaxBoards = 8;
constexpr uint32_t kPageSize = 4096;

namespace vboard {

// Re-reads the configuration and rebuilds every board and the memory map.
// Requests pending on the old boards complete with status::Cancelled.
VH_KDRIVER_EXPORT void reload();
// Number of boards present.
VH_KDRIVER_EXPORT unsigned boardCount();
// Index (the N of vhlenumN) of each board present.
VH_KDRIVER_EXPORT std::vector<unsigned> boardIndexes();

// Makes `count` requests with `code` on `device`, after the first `skip` of them,
// fail with `status` (nothing else happens). With status::Success and `bytes` >= 0,
// such a request is served normally and then reports `bytes` as its byte count.
struct Fault {
    std::string device;
    uint32_t code = 0;
    NtStatus status = status::Unsuccessful;
    int64_t bytes = -1;
    uint32_t count = 1;
    uint32_t skip = 0;
};
VH_KDRIVER_EXPORT void injectFault(const Fault& fault);
VH_KDRIVER_EXPORT void clearFaults();

// Requests as they reached the board (input copied, at most 64 KiB each).
struct LoggedRequest {
    std::string device;
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outSize = 0;
};
VH_KDRIVER_EXPORT std::vector<LoggedRequest> requestLog();
VH_KDRIVER_EXPORT void clearRequestLog();
VH_KDRIVER_EXPORT size_t requestCount(const std::string& device, uint32_t code);

// Events of DMA channel `channel` (0-based) of board `board` (the N of vhlenumN).
// raiseEvent stamps both times with the current CLOCK_MONOTONIC tick.
VH_KDRIVER_EXPORT NtStatus raiseEvent(unsigned board, unsigned channel, uint32_t interruptBits,
                                      uint64_t word1 = 0, uint64_t word2 = 0);
VH_KDRIVER_EXPORT NtStatus raiseEventRecord(unsigned board, unsigned channel, const EventRecord& record);
VH_KDRIVER_EXPORT size_t queuedEvents(unsigned board, unsigned channel);
// Number of event waits pending on the channel.
VH_KDRIVER_EXPORT size_t pendingWaits(unsigned board, unsigned channel);

// Register files.
enum class Space { Enum, Dma, Cxp };
VH_KDRIVER_EXPORT bool registerRead(unsigned board, Space space, unsigned channel, uint32_t address,
                                    uint32_t& value);
VH_KDRIVER_EXPORT bool registerWrite(unsigned board, Space space, unsigned channel, uint32_t address,
                                     uint32_t value);
// Raw access to PCI configuration space (4 KiB).
VH_KDRIVER_EXPORT bool pciConfigWrite(unsigned board, uint32_t offset, const void* data, size_t size);
VH_KDRIVER_EXPORT bool pciConfigRead(unsigned board, uint32_t offset, void* data, size_t size);
// Last value of the manage-child-devices request (0 before any).
VH_KDRIVER_EXPORT uint32_t manageChildDevicesValue(unsigned board);
// Whether a DMA channel is claimed.
VH_KDRIVER_EXPORT bool isClaimed(unsigned board, unsigned channel);

// Memory map: the host address behind a "physical" address of a locked page,
// nullptr when that address is not locked.
VH_KDRIVER_EXPORT uint8_t* physicalToHost(uint64_t physical);
VH_KDRIVER_EXPORT size_t lockedPageCount();
// Locks host memory at consecutive physical pages (a driver's contiguous allocation) and answers
// the physical address of `address`; false when a page of it is locked already. The unlock drops
// those pages again (false when one is not locked).
VH_KDRIVER_EXPORT bool lockContiguous(const void* address, size_t length, uint64_t& physical);
VH_KDRIVER_EXPORT bool unlockContiguous(const void* address, size_t length);
// Limits answered by the DMA-information request (defaults 16 MiB and 64 MiB).
VH_KDRIVER_EXPORT void setDmaLimits(uint64_t maxTransfer, uint64_t maxTable);

// DMA engine: walks the DMA program at `startPhysical` and writes the bytes that
// `source` produces (the camera stream) through the memory map. It stops at the
// end marker or at a jump to the next buffer's program (returned as `next`).
using ByteSource = std::function<void(uint8_t* destination, size_t count)>;
struct DmaResult {
    NtStatus status = status::Success; // DeviceProtocolError on a bad program
    uint64_t bytes = 0;                // bytes written
    uint64_t instructions = 0;
    uint64_t next = 0; // program of the next buffer, 0 after an end marker
    std::string fault; // what went wrong
};
VH_KDRIVER_EXPORT DmaResult runDmaProgram(uint64_t startPhysical, const ByteSource& source);

// CoaXPress camera on channel `channel`: whether it answers, its bootstrap and
// other registers as 32-bit big-endian words, and the next operation's failure.
VH_KDRIVER_EXPORT bool cxpSetConnected(unsigned board, unsigned channel, bool connected);
VH_KDRIVER_EXPORT bool cxpRegisterRead(unsigned board, unsigned channel, uint32_t address, uint32_t& value);
// The next control operation fails with `status` and leaves `lastError` as the
// channel's last-error word.
VH_KDRIVER_EXPORT bool cxpFailNext(unsigned board, unsigned channel, NtStatus status, uint32_t lastError);
// Time-out currently set on the channel (milliseconds).
VH_KDRIVER_EXPORT uint32_t cxpTimeout(unsigned board, unsigned channel);

} // namespace vboard
} // namespace vhkd
