// CBufferInfo: construction per memory type, the buffer answers, and the refused port and events.
#include "BufferInfo.h"

#include "FormatString.h"
#include "Helper.h"
#include "vh_memory_budget.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

namespace {

// The buffers of the producer's own memory alive in the process, in bytes, and the lock that makes
// judging a new one and making it a single step. Contract: any thread may make or drop a buffer;
// makers wait for each other (a judgement sees the memory the buffer before it took, so buffers made
// at once from several threads cannot each pass against the same memory); the lock is held while the
// buffer is zero-filled, never while client code runs, and dropping a buffer does not take it.
struct OwnMemory {
    std::mutex making;
    std::atomic<uint64_t> held{0};
};

OwnMemory& ownMemory()
{
    static OwnMemory own;
    return own;
}

} // namespace

CBufferInfo::CBufferInfo(void* pMemory, uint64_t size, void* pPrivate, uint32_t memoryType)
    : ICommonBase("Buffer", 8), height(size), m_memory(pMemory), m_size(size), m_private(pPrivate),
      m_memoryType(memoryType)
{
    if (memoryType > 2)
        TL_THROW(invalidparameter_error, "CBufferInfo::CBufferInfo", "Invalid buffer info memory type.");
    if (memoryType == 1 && pMemory != nullptr) {
        std::memcpy(m_descriptor.data(), pMemory, 2 * sizeof(uint64_t));
        m_memory = m_descriptor.data();
        m_ownsMemory = true;
    }
}

CBufferInfo::CBufferInfo(uint64_t size, void* pPrivate, bool userSupplied)
    : ICommonBase("Buffer", 8), height(size), m_memory(nullptr), m_size(size), m_private(pPrivate),
      m_memoryType(0)
{
    if (!userSupplied) {
        // Judged before anything is allocated, together with the producer's buffers already made: each
        // is zero-filled as it is made, so one the machine cannot hold, or many that add up to it, would
        // fill its memory (and freeze the caller) before failing.
        OwnMemory& own = ownMemory();
        std::lock_guard<std::mutex> making(own.making);
        const uint64_t budget = vh::MemoryForNewAllocation(0, own.held.load());
        if (size > budget)
            TL_THROW(outofmemory_error, "CBufferInfo::CBufferInfo",
                     FormatString("Buffer of %llu Bytes exceeds the Memory of the Machine (%llu Bytes may be "
                                  "taken now).",
                                  static_cast<unsigned long long>(size),
                                  static_cast<unsigned long long>(budget)));
        m_allocation.resize(static_cast<size_t>(size));
        own.held += size;
        m_memory = m_allocation.data();
        m_ownsMemory = true;
    }
}

CBufferInfo::~CBufferInfo()
{
    if (m_allocation.empty())
        return;
    std::vector<uint8_t>().swap(m_allocation);
    ownMemory().held -= m_size;
}

void* CBufferInfo::Buffer() const
{
    if (m_memory == nullptr)
        TL_THROW(unknown_error, "CBufferInfo::Buffer", "Invalid Memory Buffer");
    return m_memory;
}

bool CBufferInfo::ComparePhysicalAddress(const uint64_t* pAddress) const
{
    if (pAddress == nullptr)
        TL_THROW(unknown_error, "CBufferInfo::ComparePhysicalAddress", "Invalid user buffer.");
    uint64_t first = 0;
    std::memcpy(&first, Buffer(), sizeof first);
    return first == *pAddress;
}

void CBufferInfo::ResetForQueue()
{
    newData = false;
    isAcquiring = false;
    isIncomplete = false;
    filled = false;
    imagePresent = false;
    sizeFilled = 0;
    isQueued = true; // last: from here on the acquisition may fill the buffer
}

bool CBufferInfo::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const
{
    const auto sizeT = [&](uint64_t v) {
        SetReturnParamSize_t(pBuffer, piSize, piType, static_cast<size_t>(v));
    };
    const auto ptr = [&](void* p) {
        SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_PTR, &p, sizeof p);
    };
    switch (cmd) {
    case BUFFER_INFO_SIZE:
        sizeT(m_size);
        return true;
    case BUFFER_INFO_USER_PTR:
        ptr(m_private);
        return true;
    case BUFFER_INFO_TIMESTAMP:
        SetReturnParam(pBuffer, piSize, piType, timeStamp.load());
        return true;
    case BUFFER_INFO_NEW_DATA:
        SetReturnParam(pBuffer, piSize, piType, newData.load());
        return true;
    case BUFFER_INFO_IS_QUEUED:
        SetReturnParam(pBuffer, piSize, piType, isQueued.load());
        return true;
    case BUFFER_INFO_IS_ACQUIRING:
        SetReturnParam(pBuffer, piSize, piType, isAcquiring.load());
        return true;
    case BUFFER_INFO_IS_INCOMPLETE:
        SetReturnParam(pBuffer, piSize, piType, isIncomplete.load());
        return true;
    case BUFFER_INFO_SIZE_FILLED:
        sizeT(sizeFilled);
        return true;
    case BUFFER_INFO_WIDTH:
        sizeT(width);
        return true;
    case BUFFER_INFO_HEIGHT:
        sizeT(height);
        return true;
    case BUFFER_INFO_XOFFSET:
        sizeT(xOffset);
        return true;
    case BUFFER_INFO_YOFFSET:
        sizeT(yOffset);
        return true;
    case BUFFER_INFO_XPADDING:
        sizeT(xPadding);
        return true;
    case BUFFER_INFO_YPADDING:
        sizeT(yPadding);
        return true;
    case BUFFER_INFO_FRAMEID:
        SetReturnParam(pBuffer, piSize, piType, frameId.load());
        return true;
    case BUFFER_INFO_IMAGEPRESENT:
        SetReturnParam(pBuffer, piSize, piType, imagePresent.load());
        return true;
    case BUFFER_INFO_IMAGEOFFSET:
        sizeT(imageOffset);
        return true;
    case BUFFER_INFO_PAYLOADTYPE:
        sizeT(payloadType);
        return true;
    case BUFFER_INFO_PIXELFORMAT:
        SetReturnParam(pBuffer, piSize, piType, pixelFormat.load());
        return true;
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
        SetReturnParam(pBuffer, piSize, piType, pixelFormatNamespace.load());
        return true;
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
        sizeT(deliveredImageHeight);
        return true;
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
        sizeT(deliveredChunkPayloadSize);
        return true;
    case BUFFER_INFO_CHUNKLAYOUTID:
        SetReturnParam(pBuffer, piSize, piType, chunkLayoutId.load());
        return true;
    default:
        return false;
    }
}

namespace {
[[noreturn]] void NoPort(const char* function)
{
    throw notimplemented_error("Buffer Module does not support Port functions.",
                               std::string("GenICam_GenTL::Client::CBufferInfo::") + function, __FILE__,
                               __LINE__);
}
} // namespace

void CBufferInfo::ReadData(uint64_t, void*, size_t*)
{
    NoPort("ReadData");
}
void CBufferInfo::WriteData(uint64_t, const void*, size_t*)
{
    NoPort("WriteData");
}
void CBufferInfo::GetURL(char*, size_t*)
{
    NoPort("GetURL");
}
void CBufferInfo::GetPortInfo(int32_t, INFO_DATATYPE*, void*, size_t*)
{
    NoPort("GetPortInfo");
}
void CBufferInfo::GetNumPortURLs(uint32_t*)
{
    NoPort("GetNumPortURLs");
}
void CBufferInfo::GetPortURLInfo(uint32_t, int32_t, INFO_DATATYPE*, void*, size_t*)
{
    NoPort("GetPortURLInfo");
}

std::shared_ptr<IEventObj> CBufferInfo::Register(int32_t eventType)
{
    TL_THROW(invalidparameter_error, "CBufferInfo::Register",
             FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
}

void CBufferInfo::Unregister(int32_t eventType)
{
    TL_THROW(unknown_error, "CBufferInfo::Unregister",
             FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
}

} // namespace Client
} // namespace GenICam_GenTL
