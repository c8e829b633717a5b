// Driver devices of the virtual board: the enumeration device of each board and
// its child devices, each serving the I/O control requests of its kind.
#include "devices.h"

#include "machine.h"
#include "serial_camera.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vhkd::detail {

namespace {

// Child names are UTF-16 with a terminator, at most 258 bytes.
constexpr uint32_t kMaxChildName = 258;

// Writes a name as 16-bit units with a terminator. 128 characters need (128 + 1) * 2 = 258 bytes
// and just pass; a longer name is InvalidParameter whatever the buffer, a short buffer
// BufferTooSmall. `bytes` is set only on success.
NtStatus answerName(const IoRequest& rq, const std::string& name, uint64_t& bytes)
{
    const uint32_t needed = static_cast<uint32_t>((name.size() + 1) * 2);
    if (needed > kMaxChildName)
        return status::InvalidParameter;
    if (!rq.out || rq.outSize < needed)
        return status::BufferTooSmall;
    for (size_t i = 0; i <= name.size(); ++i) {
        // The step at i == size writes the terminator. The cast to uint8_t keeps a byte of 0x80 or
        // more from being sign-extended; each byte becomes one unit, with no decoding of
        // multi-byte characters.
        const uint16_t ch = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
        std::memcpy(rq.out + i * 2, &ch, 2);
    }
    bytes = needed;
    return status::Success;
}

// Copies the record out instead of casting the pointer, because a client buffer need not be
// aligned for T. Extra bytes are ignored, and `record` keeps its value when the data is missing or
// short. T must be trivially copyable.
template <typename T> bool readRecord(const uint8_t* data, uint32_t size, T& record)
{
    if (!data || size < sizeof(T))
        return false;
    std::memcpy(&record, data, sizeof(T));
    return true;
}

// Serves the board as a whole. It holds no state of its own: settings go into the shared Board,
// where other devices and the control calls find them.
class EnumDevice : public Device {
public:
    explicit EnumDevice(std::shared_ptr<Board> board) : board_(std::move(board)) {}

    NtStatus serve(PortState&, const IoRequest& rq, const std::shared_ptr<Completion>&,
                   uint64_t& bytes) override
    {
        Board& b = *board_;
        switch (rq.code) {
        case ioctl::PortInfo:
            // Board 2 answers 0x00010002. Child devices use another layout, with the board in bits
            // 8 and up and the channel below.
            return answerWord(rq, 0x00010000u | b.config.index, bytes);
        case ioctl::BoardOrder:
            return answerWord(rq, b.config.order, bytes);
        case ioctl::EnumRegList:
        case ioctl::CxpRegList: // the GenTL producer's driver access sends every list with this code
            // Only this device hands the PCI configuration to the register list; the channel
            // devices pass null.
            return runRegisterList(rq, b.enumRegisters, &b.pci, bytes);
        case ioctl::EnumWriteEnable:
            b.writeEnabled = true;
            return status::Success;
        case ioctl::EnumWriteDisable:
            b.writeEnabled = false;
            return status::Success;
        case ioctl::EnumManageChildDevices: {
            uint32_t value = 0;
            if (!readRecord(rq.in, rq.inSize, value))
                return status::InvalidParameter;
            // The value is merely stored here; manageChildDevicesValue gives it back.
            b.manageChildDevices = value;
            return status::Success;
        }
        case ioctl::EnumGetChildName: {
            ChildRequest req{};
            if (!readRecord(rq.in, rq.inSize, req))
                return status::InvalidParameter;
            // Has to come before the indexing below. A valid channel that lacks the requested kind
            // of child also ends in NoSuchDevice, by way of the breaks.
            if (req.childIndex >= b.channels.size())
                return status::NoSuchDevice;
            const Channel& ch = b.channels[req.childIndex];
            const unsigned board = b.config.index;
            switch (req.childType) {
            case child::Dma:
                if (ch.dma)
                    return answerName(rq, dmaName(board, req.childIndex), bytes);
                break;
            case child::Cxp:
                if (ch.cxp)
                    return answerName(rq, cxpName(board, req.childIndex), bytes);
                break;
            case child::Serial:
                if (ch.kind == CameraKind::CameraLink) {
                    // The serial child is the pseudo-terminal of the camera's serial line.
                    const std::string path = serialCameraPath(board, req.childIndex, b.config.serialNumber);
                    // An empty path means there is no pseudo-terminal to name, so the plain serial
                    // device name is given instead.
                    return answerName(rq, path.empty() ? serialName(board, req.childIndex) : path, bytes);
                }
                break;
            default:
                break;
            }
            return status::NoSuchDevice;
        }
        default:
            return status::InvalidDeviceRequest;
        }
    }

private:
    std::shared_ptr<Board> board_;
};

// Serves one DMA channel: claim, registers, memory locking and event waits. Claim and waits are
// tied to the id of the calling port, so several ports can share the device and portClosed can
// undo just what one of them left behind.
class DmaDevice : public Device {
public:
    DmaDevice(std::shared_ptr<Board> board, unsigned channel)
        : board_(std::move(board)), channel_(channel), dma_(*board_->channels[channel].dma)
    {
    }

    NtStatus serve(PortState& port, const IoRequest& rq, const std::shared_ptr<Completion>& completion,
                   uint64_t& bytes) override
    {
        Machine& m = Machine::instance();
        switch (rq.code) {
        case ioctl::PortInfo:
            // Kind in the upper half, then board and channel: for board 1, channel 2 the lower 16
            // bits are 0x0102.
            return answerWord(rq, (child::Dma << 16) | (board_->config.index << 8) | channel_, bytes);
        case ioctl::Claim:
            // A port that already holds the claim gets Success again; release comes with
            // portClosed, as no request here gives it up.
            return dma_.claim.acquire(port.id);
        case ioctl::ChildRegList:
            return runRegisterList(rq, dma_.registers, nullptr, bytes);
        case ioctl::DmaInfo: {
            if (!rq.out || rq.outSize < sizeof(DmaInfo))
                return status::BufferTooSmall;
            DmaInfo info{};
            info.maxTransfer = m.maxTransfer;
            info.maxTable = m.maxTable;
            std::memcpy(rq.out, &info, sizeof info);
            bytes = sizeof info;
            return status::Success;
        }
        case ioctl::MemoryLockImage:
        case ioctl::MemoryLockRisc:
            return lock(rq, bytes);
        case ioctl::MemoryUnlock:
        // Both requests share the header checks. The input buffer is tried only when the output
        // buffer is missing or too short for a header.
        case ioctl::MemoryFlush: {
            SgHeader h{};
            // The header travels in the request's output buffer.
            if (!readRecord(rq.out, rq.outSize, h) && !readRecord(rq.in, rq.inSize, h))
                return status::InvalidParameter;
            if (h.chunkLength == 0 || h.offset + h.chunkLength > h.length)
                return status::InvalidParameter;
            if (rq.code == ioctl::MemoryUnlock)
                return m.memory().unlock(h.address + h.offset, h.chunkLength);
            // A flush moves no data; it only reports whether the range is locked.
            return m.memory().isLocked(h.address + h.offset, h.chunkLength) ? status::Success
                                                                            : status::InvalidParameter;
        }
        case ioctl::DvaEvent:
            // The completion goes along so that the queue can finish the request later if no event
            // is ready.
            return dma_.events->wait(port.id, rq.out, rq.outSize, completion, bytes);
        case ioctl::EventCancel:
            // Concerns the waits of the calling port, whereas ClearEventQueue below names no port
            // and acts on the channel's queue.
            dma_.events->cancel(port.id);
            return status::Success;
        case ioctl::ClearEventQueue:
            dma_.events->clear();
            return status::Success;
        case ioctl::EventPut:
            if (!rq.in || rq.inSize < 8 || !rq.out || rq.outSize < 8)
                return status::InvalidParameter;
            // Echoes the eight bytes and queues no event. memmove is needed because input and
            // output may be the same buffer.
            std::memmove(rq.out, rq.in, 8);
            bytes = 8;
            return status::Success;
        default:
            return status::InvalidDeviceRequest;
        }
    }

    // Releasing is harmless for a port without the claim, since ChannelClaim compares the owner
    // first.
    void portClosed(PortState& port) override
    {
        dma_.claim.release(port.id);
        dma_.events->portClosed(port.id);
    }

    void abort() override { dma_.events->abortAll(status::Cancelled); }

private:
    // Locks one chunk of a larger buffer and returns its page entries. All checks on the header
    // and the output size come before the lock, so a refused request leaves no pages locked.
    NtStatus lock(const IoRequest& rq, uint64_t& bytes)
    {
        Machine& m = Machine::instance();
        SgHeader h{};
        if (!readRecord(rq.in, rq.inSize, h))
            return status::InvalidParameter;
        // The stricter limit wins: with 8 MiB per transfer and 4 MiB per table, a 5 MiB chunk is
        // refused.
        const uint64_t limit = std::min<uint64_t>(m.maxTransfer, m.maxTable);
        // The last test catches a sum that wraps: it comes out small and would pass the comparison
        // with the length.
        if (h.chunkLength == 0 || h.chunkLength > limit || h.offset + h.chunkLength > h.length ||
            h.offset + h.chunkLength < h.offset)
            return status::InvalidParameter;
        const uint64_t start = h.address + h.offset;
        // The client's count must match exactly. It depends on the start as well as the length:
        // two bytes across a page boundary touch two pages.
        if (h.entryCount != MemoryMap::pagesTouched(start, h.chunkLength))
            return status::InvalidParameter;
        // Dividing the buffer size avoids the overflow that multiplying a huge entryCount could
        // cause.
        if (!rq.out || rq.outSize / sizeof(SgEntry) < h.entryCount)
            return status::BufferTooSmall;
        // The entries are gathered here first, so the client's buffer stays unchanged if the lock
        // fails.
        std::vector<SgEntry> entries(h.entryCount);
        const NtStatus result = m.memory().lock(start, h.chunkLength, entries.data(), entries.size());
        if (result != status::Success)
            return result;
        std::memcpy(rq.out, entries.data(), entries.size() * sizeof(SgEntry));
        bytes = entries.size() * sizeof(SgEntry);
        return status::Success;
    }

    // Must stay declared ahead of dma_: members are initialised in this order, and dma_ is a
    // reference reached through board_. Holding the board also keeps that reference valid.
    std::shared_ptr<Board> board_;
    unsigned channel_;
    DmaChannel& dma_;
};

// Turns requests into calls on the channel's virtual camera. Buffer sizes are checked here;
// address, payload limit and write permission are left to the camera, which records its refusals
// in the last-error word.
class CxpDevice : public Device {
public:
    CxpDevice(std::shared_ptr<Board> board, unsigned channel)
        : board_(std::move(board)), channel_(channel), cxp_(*board_->channels[channel].cxp)
    {
    }

    NtStatus serve(PortState&, const IoRequest& rq, const std::shared_ptr<Completion>&,
                   uint64_t& bytes) override
    {
        CxpCamera& camera = cxp_.camera;
        switch (rq.code) {
        case ioctl::PortInfo:
            return answerWord(rq, (child::Cxp << 16) | (board_->config.index << 8) | channel_, bytes);
        case ioctl::CxpRegList:
            return runRegisterList(rq, cxp_.registers, nullptr, bytes);
        case ioctl::CxpGetChildName: {
            uint32_t sub = 0;
            if (!readRecord(rq.in, rq.inSize, sub))
                return status::InvalidParameter;
            // A channel has a single child, its UART, at index 0.
            if (sub != 0)
                return status::NoSuchDevice;
            return answerName(rq, cxpUartName(board_->config.index, channel_), bytes);
        }
        case ioctl::CxpSetTimeout: {
            uint32_t ms = 0;
            // The size must match exactly here, while other requests accept a longer input.
            if (rq.inSize != sizeof ms || !readRecord(rq.in, rq.inSize, ms))
                return status::InvalidParameter;
            return camera.setTimeout(ms);
        }
        case ioctl::CxpGetLastError:
            return answerWord(rq, camera.lastError(), bytes);
        case ioctl::CxpResetDevice: {
            CxpOpHeader h{};
            // The header must be present, but its fields play no part: the reset covers the whole
            // camera.
            if (!readRecord(rq.in, rq.inSize, h))
                return status::InvalidParameter;
            return camera.reset();
        }
        case ioctl::CxpWrite: {
            CxpOpHeader h{};
            // readRecord has shown that inSize covers the header, so the subtraction cannot wrap.
            // Putting this test first would let a short input look huge.
            if (!readRecord(rq.in, rq.inSize, h) || h.size == 0 || rq.inSize - sizeof h < h.size)
                return status::InvalidParameter;
            return camera.write(h.address, h.size, rq.in + sizeof h);
        }
        case ioctl::CxpRead: {
            CxpOpHeader h{};
            if (!readRecord(rq.in, rq.inSize, h) || h.size == 0)
                return status::InvalidParameter;
            // The header size is tested first for the same reason, then the room behind it. A
            // 4-byte read needs sizeof h + 4 bytes.
            if (!rq.out || rq.outSize < sizeof h || rq.outSize - sizeof h < h.size)
                return status::BufferTooSmall;
            // The check above bounds this allocation by the client's own buffer. Reading into a
            // copy leaves the output untouched when the camera refuses.
            std::vector<uint8_t> data(h.size);
            const NtStatus result = camera.read(h.address, h.size, data.data());
            if (result != status::Success)
                return result;
            std::memcpy(rq.out, &h, sizeof h);
            std::memcpy(rq.out + sizeof h, data.data(), data.size());
            bytes = sizeof h + data.size();
            return status::Success;
        }
        default:
            return status::InvalidDeviceRequest;
        }
    }

private:
    std::shared_ptr<Board> board_;
    unsigned channel_;
    CxpChannel& cxp_;
};

// For children that have nothing to offer but their identity: a fixed word set at construction.
class PlainDevice : public Device {
public:
    explicit PlainDevice(uint32_t portInfo) : portInfo_(portInfo) {}
    NtStatus serve(PortState&, const IoRequest& rq, const std::shared_ptr<Completion>&,
                   uint64_t& bytes) override
    {
        if (rq.code == ioctl::PortInfo)
            return answerWord(rq, portInfo_, bytes);
        return status::InvalidDeviceRequest;
    }

private:
    uint32_t portInfo_;
};

} // namespace

// Writes the word in the host's byte order. memcpy is used because the client's buffer may be
// unaligned.
NtStatus Device::answerWord(const IoRequest& rq, uint32_t value, uint64_t& bytes)
{
    if (!rq.out || rq.outSize < sizeof value)
        return status::BufferTooSmall;
    std::memcpy(rq.out, &value, sizeof value);
    bytes = sizeof value;
    return status::Success;
}

// Runs a client's list of register operations and returns the list with its results. `pci` may be
// null, which is what channel devices pass.
NtStatus Device::runRegisterList(const IoRequest& rq, RegisterFile& file, const PciConfig* pci,
                                 uint64_t& bytes)
{
    // An empty list or one ending in a partial operation is refused before any register is
    // touched.
    if (!rq.in || rq.inSize == 0 || rq.inSize % sizeof(RegOp) != 0)
        return status::InvalidParameter;
    if (!rq.out || rq.outSize < rq.inSize)
        return status::BufferTooSmall;
    // The list may be the same buffer in and out: work on a copy. The lists the board library
    // sends for every frame fit on the stack and cost no allocation. (Not a thread_local vector:
    // a client may still call in from a static destructor after the thread's own are gone.)
    const size_t count = rq.inSize / sizeof(RegOp);
    constexpr size_t kOnStack = 256;
    RegOp onStack[kOnStack];
    std::vector<RegOp> onHeap;
    RegOp* ops = onStack;
    // 256 operations still fit on the stack; the 257th moves the whole list to the heap.
    if (count > kOnStack) {
        onHeap.resize(count);
        ops = onHeap.data();
    }
    std::memcpy(ops, rq.in, rq.inSize);
    const NtStatus result = file.execute(ops, count, pci);
    // On failure nothing is copied back and `bytes` is not set.
    if (result != status::Success)
        return result;
    std::memcpy(rq.out, ops, rq.inSize);
    bytes = rq.inSize;
    return status::Success;
}

std::shared_ptr<Device> makeEnumDevice(std::shared_ptr<Board> board)
{
    return std::make_shared<EnumDevice>(std::move(board));
}
// The channel must exist and have a DMA side, because the constructor dereferences it unchecked.
// The same holds for makeCxpDevice and its CoaXPress side.
std::shared_ptr<Device> makeDmaDevice(std::shared_ptr<Board> board, unsigned channel)
{
    return std::make_shared<DmaDevice>(std::move(board), channel);
}
std::shared_ptr<Device> makeCxpDevice(std::shared_ptr<Board> board, unsigned channel)
{
    return std::make_shared<CxpDevice>(std::move(board), channel);
}
std::shared_ptr<Device> makePlainDevice(uint32_t portInfo)
{
    return std::make_shared<PlainDevice>(portInfo);
}

} // namespace vhkd::detail
