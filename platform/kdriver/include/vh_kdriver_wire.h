// Request codes, completion statuses and wire records of the kernel-driver interface.
//
// These are the numbers and byte layouts that cross the driver boundary: the
// driver-access layer sends them through a DriverPort and the virtual board
// answers them. All records are little-endian, packed as listed.
#pragma once

#include <cstdint>

namespace vhkd {

// NTSTATUS-style completion values.
using NtStatus = uint32_t;
namespace status {
constexpr NtStatus Success = 0x00000000;
constexpr NtStatus AbandonedWait = 0x00000080;
constexpr NtStatus Timeout = 0x00000102;
constexpr NtStatus Pending = 0x00000103;
constexpr NtStatus DeviceBusy = 0x80000011;
constexpr NtStatus Unsuccessful = 0xC0000001;
constexpr NtStatus AccessViolation = 0xC0000005;
constexpr NtStatus InvalidParameter = 0xC000000D;
constexpr NtStatus NoSuchDevice = 0xC000000E;
constexpr NtStatus InvalidDeviceRequest = 0xC0000010;
constexpr NtStatus NoMemory = 0xC0000017;
constexpr NtStatus BufferTooSmall = 0xC0000023;
constexpr NtStatus ObjectNameNotFound = 0xC0000034;
constexpr NtStatus ThreadIsTerminating = 0xC000004B;
constexpr NtStatus DeviceNotReady = 0xC00000A3;
constexpr NtStatus Cancelled = 0xC0000120;
constexpr NtStatus DeviceProtocolError = 0xC0000186;
} // namespace status

// I/O control codes. The upper half is the driver's device type, the two low
// bits the transfer method.
namespace ioctl {
constexpr uint32_t MemoryUnlock = 0xB5A03375;           // out: SgHeader (the chunk to unlock)
constexpr uint32_t Claim = 0xB5A0337D;                  // no data
constexpr uint32_t MemoryLockImage = 0xB5A033FE;        // in: SgHeader, out: SgEntry[entryCount]
constexpr uint32_t MemoryLockRisc = 0xB5A03402;         // same, for DMA-program blocks
constexpr uint32_t DeviceInfo = 0xB5A07368;             // named only
constexpr uint32_t EventPut = 0xB5A0B384;               // in/out: 8 bytes
constexpr uint32_t MemoryFlush = 0xB5A0B399;            // out: SgHeader
constexpr uint32_t ChildRegList = 0xB5A0F36D;           // in/out: RegOp[n]
constexpr uint32_t Malloc32 = 0xB5A12080;               // named only
constexpr uint32_t Free32 = 0xB5A12084;                 // named only
constexpr uint32_t DvaEvent = 0xB5A160C0;               // out: EventRecord (may pend)
constexpr uint32_t PowerEvent = 0xB5A160C4;             // named only
constexpr uint32_t PowerAcknowledge = 0xB5A160C8;       // named only
constexpr uint32_t DmaInfo = 0xB5A160CC;                // out: DmaInfo
constexpr uint32_t ClearEventQueue = 0xB5A1A0D0;        // no data
constexpr uint32_t EventCancel = 0xB5A1A0D4;            // no data
constexpr uint32_t EnumGetChildName = 0xB5B0737C;       // in: ChildRequest, out: UTF-16 name
constexpr uint32_t EnumRegList = 0xB5B0F371;            // in/out: RegOp[n]
constexpr uint32_t EnumWriteEnable = 0xB5B0F374;        // no data
constexpr uint32_t EnumWriteDisable = 0xB5B0F378;       // no data
constexpr uint32_t EnumManageChildDevices = 0xB5B0F384; // in: u32
constexpr uint32_t CxpGetLastError = 0xB5C07390;        // in: CxpOpHeader, out: u32
constexpr uint32_t CxpWrite = 0xB5C0B374;               // in: CxpOpHeader + data
constexpr uint32_t CxpRead = 0xB5C0B378;                // in: CxpOpHeader + room, out: header + data
constexpr uint32_t CxpResetDevice = 0xB5C0B380;         // in: CxpOpHeader
constexpr uint32_t CxpSetTimeout = 0xB5C0B394;          // in: u32 milliseconds
constexpr uint32_t CxpGetChildName = 0xB5C0B39A;        // in: u32 sub-index, out: UTF-16 name
constexpr uint32_t PortInfo = 0xFDB07F70;               // out: u32
constexpr uint32_t BoardOrder = 0xFDB07F74;             // out: u32
constexpr uint32_t CxpRegList = 0xFDB0FF78;             // in/out: RegOp[n]
} // namespace ioctl

// Child device kinds as the child-name request names them.
namespace child {
constexpr uint32_t Dma = 1;
constexpr uint32_t Cxp = 2;
constexpr uint32_t Serial = 3;
constexpr uint32_t SerialB = 4;
constexpr uint32_t Other = 6;
} // namespace child

#pragma pack(push, 1)

// One register operation of a register list.
struct RegOp {
    uint32_t op; // 0xCD01 << 16 | class << 8 | flags << 4 | width
    uint32_t address;
    uint32_t value;
};
static_assert(sizeof(RegOp) == 12);

namespace regop {
constexpr uint32_t Magic = 0xCD010000;
constexpr uint32_t MagicMask = 0xFFFF0000;
constexpr uint32_t ClassWrite = 0x01;
constexpr uint32_t ClassRead = 0x02;
constexpr uint32_t ClassPciRead = 0x04;
inline uint32_t opClass(uint32_t op)
{
    return (op >> 8) & 0xFF;
}
inline uint32_t opWidth(uint32_t op)
{
    return op & 0xF;
}
} // namespace regop

struct ChildRequest {
    uint32_t childIndex;
    uint32_t subIndex;
    uint32_t childType;
};
static_assert(sizeof(ChildRequest) == 12);

// Scatter-gather header: the 48-byte record of lock, unlock and flush requests.
struct SgHeader {
    uint64_t tableSize;   // entryCount * 16 + 48
    uint64_t address;     // start of the block (process address)
    uint64_t entryCount;  // entries of this request
    uint64_t length;      // length of the block
    uint64_t offset;      // offset of the chunk from the block start
    uint64_t chunkLength; // length of the chunk
};
static_assert(sizeof(SgHeader) == 48);

struct SgEntry {
    uint64_t physical;
    uint64_t length;
};
static_assert(sizeof(SgEntry) == 16);

// Answer of the DMA-information request; the smaller limit is the largest chunk
// one lock request may cover.
struct DmaInfo {
    uint64_t maxTransfer;
    uint64_t reserved1[3];
    uint64_t maxTable;
    uint64_t reserved2;
};
static_assert(sizeof(DmaInfo) == 48);

// Event record of the event wait; time stamps in CLOCK_MONOTONIC ticks.
struct EventRecord {
    uint64_t word0;
    uint64_t word1;
    uint64_t word2;
    uint64_t isrTime;
    uint64_t dpcTime;
    uint32_t interruptBits;
    uint32_t reserved;
};
static_assert(sizeof(EventRecord) == 48);

// Header of a CoaXPress control operation; data follows.
struct CxpOpHeader {
    uint32_t address;
    uint32_t size;
};
static_assert(sizeof(CxpOpHeader) == 8);

#pragma pack(pop)

// The counter behind event time stamps: CLOCK_MONOTONIC in nanoseconds.
constexpr uint64_t kTickFrequency = 1000000000ull;

// DMA program instructions (two little-endian words each).
namespace dmaop {
constexpr uint32_t FirstUpper = 0x01810000;
constexpr uint32_t Upper = 0x00810000;
constexpr uint32_t Transfer = 0xF0010000;   // + units (1..4096)
constexpr uint32_t PageLink = 0xF0040000;   // + bits 32..47 of the target
constexpr uint32_t NextBuffer = 0xF0340000; // + bits 32..47 of the target
constexpr uint32_t End = 0xF0700000;
constexpr uint32_t MaxTransfer = 4096;
} // namespace dmaop

} // namespace vhkd
