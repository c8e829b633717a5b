// CBufferInfo: one buffer announced to a data stream, with the GenTL buffer information that the
// acquisition fills in. Its handle passes the port and event conversions and refuses both.
#pragma once

#include "ICommonBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

class CBufferInfo : public ICommonBase {
public:
    // A buffer of the consumer's: memory type 0 (host memory), 1 (a 16-byte descriptor whose first
    // word is a physical address) or 2 (memory given by address).
    CBufferInfo(void* pMemory, uint64_t size, void* pPrivate, uint32_t memoryType);
    // A buffer of the producer's: allocates `size` bytes unless the memory is the user's.
    CBufferInfo(uint64_t size, void* pPrivate, bool userSupplied);
    // Gives the producer's memory back, and its share of the process's buffers.
    ~CBufferInfo() override;

    void* Buffer() const;
    bool ComparePhysicalAddress(const uint64_t* pAddress) const;
    void* UserPointer() const { return m_private; }
    bool OwnsMemory() const { return m_ownsMemory; }
    uint32_t MemoryType() const { return m_memoryType; }
    uint64_t Size() const { return m_size; }
    void SetTimestamp(uint64_t timestamp) { timeStamp = timestamp; }

    // The queue reset: applied whenever the buffer enters the input pool.
    void ResetForQueue();
    // Answers BUFFER_INFO commands 1-7 and 9-24; false for any other command.
    bool GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    // Information fields: written by the data stream and, on the callback thread, by the
    // acquisition before it hands the buffer over, and read by DSGetBufferInfo on any consumer
    // thread at any moment: each is a value of its own, read and written whole. The state flags are
    // read on both threads (with blocking off the board may deliver into a buffer the consumer is
    // queueing): the acquisition fills a buffer only once it reads isQueued set, and the queueing
    // sets it last.
    std::atomic<uint64_t> timeStamp{0};
    std::atomic<bool> newData{false};
    std::atomic<bool> isQueued{false};
    std::atomic<bool> isAcquiring{false};
    std::atomic<bool> isIncomplete{false};
    std::atomic<uint64_t> sizeFilled{0};
    std::atomic<bool> filled{false};
    std::atomic<uint64_t> width{1};
    std::atomic<uint64_t> height;
    std::atomic<uint64_t> xOffset{0}, yOffset{0}, xPadding{0}, yPadding{0};
    std::atomic<uint64_t> frameId{0};
    std::atomic<bool> imagePresent{false};
    std::atomic<uint64_t> imageOffset{0};
    std::atomic<uint64_t> payloadType{1}; // PAYLOAD_TYPE_IMAGE
    std::atomic<uint64_t> pixelFormat{0};
    std::atomic<uint64_t> pixelFormatNamespace{1};
    std::atomic<uint64_t> deliveredImageHeight{0};
    std::atomic<uint64_t> deliveredChunkPayloadSize{0};
    std::atomic<uint64_t> chunkLayoutId{0};

    // The acquisition's bookkeeping: which run delivered the buffer, as which delivery, and
    // whether that delivery still waits for its release to the core library.
    // Written and read under the acquisition's release lock.
    uint64_t acquisitionRun = 0;
    uint64_t acquisitionIndex = 0;
    bool awaitingRelease = false;

private:
    void* m_memory;
    uint64_t m_size;
    void* m_private;
    bool m_ownsMemory = false;
    uint32_t m_memoryType;
    std::vector<uint8_t> m_allocation;      // the producer's memory
    std::array<uint64_t, 4> m_descriptor{}; // memory type 1: physical address, length, 0, 0
};

} // namespace Client
} // namespace GenICam_GenTL
