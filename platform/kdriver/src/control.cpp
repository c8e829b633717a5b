// Control side of the virtual board: configuration, injection and inspection.
#include "vh_virtual_board.h"

#include "machine.h"

#include <time.h>

namespace vhkd::vboard {

using detail::Machine;

namespace {
// Looks up boards, channels and register files of the one Machine instance and lets a caller set,
// read or disturb them directly, without an I/O control request. Calls that name a channel resolve
// it through small lookup helpers that give null for whatever does not exist, and turn that null
// into NoSuchDevice, false or 0. The driver's devices work on the same objects, so a change made
// here shows in the next request that reads it.
detail::DmaChannel* dmaChannel(unsigned board, unsigned channel)
{
    auto b = Machine::instance().board(board);
    if (!b || channel >= b->channels.size())
        return nullptr;
    return b->channels[channel].dma.get();
}

// Null also comes back for a channel that exists but has no CoaXPress side.
detail::CxpChannel* cxpChannel(unsigned board, unsigned channel)
{
    auto b = Machine::instance().board(board);
    if (!b || channel >= b->channels.size())
        return nullptr;
    return b->channels[channel].cxp.get();
}

// The channel number counts only for the Dma and Cxp spaces; the Enum registers belong to the
// whole board.
detail::RegisterFile* registerFile(unsigned board, Space space, unsigned channel)
{
    switch (space) {
    case Space::Enum: {
        auto b = Machine::instance().board(board);
        return b ? &b->enumRegisters : nullptr;
    }
    case Space::Dma: {
        auto* dma = dmaChannel(board, channel);
        return dma ? &dma->registers : nullptr;
    }
    case Space::Cxp: {
        auto* cxp = cxpChannel(board, channel);
        return cxp ? &cxp->registers : nullptr;
    }
    }
    return nullptr;
}

// The nanoseconds are added unscaled, so ticks run evenly only if kTickFrequency is a billion per
// second: 2 s and 5 ns then give 2000000005.
uint64_t monotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kTickFrequency + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

void reload()
{
    Machine::instance().reload();
}

unsigned boardCount()
{
    return static_cast<unsigned>(Machine::instance().boardIndexes().size());
}

std::vector<unsigned> boardIndexes()
{
    return Machine::instance().boardIndexes();
}

void injectFault(const Fault& fault)
{
    // A fault whose count is not above zero would never strike, so it is not stored.
    if (fault.count > 0)
        Machine::instance().addFault(fault);
}

void clearFaults()
{
    Machine::instance().clearFaults();
}

std::vector<LoggedRequest> requestLog()
{
    return Machine::instance().requestLog();
}

void clearRequestLog()
{
    Machine::instance().clearRequestLog();
}

size_t requestCount(const std::string& device, uint32_t code)
{
    return Machine::instance().requestCount(device, code);
}

NtStatus raiseEvent(unsigned board, unsigned channel, uint32_t interruptBits, uint64_t word1, uint64_t word2)
{
    EventRecord record{};
    record.word1 = word1;
    record.word2 = word2;
    // Two readings in this order keep dpcTime from lying before isrTime.
    record.isrTime = monotonicTicks();
    record.dpcTime = monotonicTicks();
    record.interruptBits = interruptBits;
    return raiseEventRecord(board, channel, record);
}

// The record is queued as given, its time stamps included; raiseEvent is the variant that fills
// them in.
NtStatus raiseEventRecord(unsigned board, unsigned channel, const EventRecord& record)
{
    auto* dma = dmaChannel(board, channel);
    if (!dma)
        return status::NoSuchDevice;
    dma->events->push(record);
    return status::Success;
}

// A result of 0 means an empty queue or no such channel.
size_t queuedEvents(unsigned board, unsigned channel)
{
    auto* dma = dmaChannel(board, channel);
    return dma ? dma->events->queued() : 0;
}

size_t pendingWaits(unsigned board, unsigned channel)
{
    auto* dma = dmaChannel(board, channel);
    return dma ? dma->events->pendingWaits() : 0;
}

bool registerRead(unsigned board, Space space, unsigned channel, uint32_t address, uint32_t& value)
{
    auto* file = registerFile(board, space, channel);
    // The bound is checked before the access, and `value` stays untouched when the answer is
    // false.
    if (!file || address >= file->size())
        return false;
    value = file->read(address);
    return true;
}

bool registerWrite(unsigned board, Space space, unsigned channel, uint32_t address, uint32_t value)
{
    auto* file = registerFile(board, space, channel);
    if (!file || address >= file->size())
        return false;
    file->write(address, value);
    return true;
}

bool pciConfigWrite(unsigned board, uint32_t offset, const void* data, size_t size)
{
    auto b = Machine::instance().board(board);
    return b && b->pci.writeBytes(offset, data, size);
}

bool pciConfigRead(unsigned board, uint32_t offset, void* data, size_t size)
{
    auto b = Machine::instance().board(board);
    return b && b->pci.readBytes(offset, data, size);
}

// Reads back what the last EnumManageChildDevices request stored; 0 may also mean that the board
// does not exist.
uint32_t manageChildDevicesValue(unsigned board)
{
    auto b = Machine::instance().board(board);
    return b ? b->manageChildDevices.load() : 0;
}

// Tells only of ports in this process: held() looks at the owner id, not at the file lock another
// process may have.
bool isClaimed(unsigned board, unsigned channel)
{
    auto* dma = dmaChannel(board, channel);
    if (!dma)
        return false;
    return dma->claim.held();
}

uint8_t* physicalToHost(uint64_t physical)
{
    return Machine::instance().memory().toHost(physical);
}

size_t lockedPageCount()
{
    return Machine::instance().memory().lockedPages();
}

// DmaInfo and the memory lock requests read both values afresh, so new limits apply from the next
// request. Chunks already locked are not checked again.
void setDmaLimits(uint64_t maxTransfer, uint64_t maxTable)
{
    Machine::instance().maxTransfer = maxTransfer;
    Machine::instance().maxTable = maxTable;
}

DmaResult runDmaProgram(uint64_t startPhysical, const ByteSource& source)
{
    return Machine::instance().engine().run(startPhysical, source);
}

bool cxpSetConnected(unsigned board, unsigned channel, bool connected)
{
    auto* cxp = cxpChannel(board, channel);
    if (!cxp)
        return false;
    cxp->camera.setConnected(connected);
    return true;
}

// Goes past the request path: it works with the camera disconnected, uses up no injected failure
// and leaves the last-error word alone.
bool cxpRegisterRead(unsigned board, unsigned channel, uint32_t address, uint32_t& value)
{
    auto* cxp = cxpChannel(board, channel);
    return cxp && cxp->camera.readWord(address, value);
}

// One failure can wait at a time; a second call before the next operation replaces the first.
bool cxpFailNext(unsigned board, unsigned channel, NtStatus status, uint32_t lastError)
{
    auto* cxp = cxpChannel(board, channel);
    if (!cxp)
        return false;
    cxp->camera.failNext(status, lastError);
    return true;
}

uint32_t cxpTimeout(unsigned board, unsigned channel)
{
    auto* cxp = cxpChannel(board, channel);
    return cxp ? cxp->camera.timeout() : 0;
}

} // namespace vhkd::vboard
