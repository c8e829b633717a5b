// CDataStreamEventNewBuffer: the new-buffer event's answers, taken from its data stream.
#include "DataStreamEventNewBuffer.h"

#include "DataStream.h"
#include "FormatString.h"
#include "Helper.h"

namespace GenICam_GenTL {
namespace Client {

// Answers the consumer's calls on the new-buffer event by passing them to the data stream, which
// holds the output queue, the delivery count and the kept kills. The event itself keeps a weak
// reference to the stream and an enabled flag. Calls that need the stream first go through
// Stream(), so they throw until EnableEvent has run and again after DisableEvent or once the
// stream is gone.
CDataStreamEventNewBuffer::CDataStreamEventNewBuffer(std::weak_ptr<CDataStream> stream)
    : IEventObj(EVENT_NEW_BUFFER), m_stream(std::move(stream))
{
}

std::shared_ptr<CDataStream> CDataStreamEventNewBuffer::Stream(const char* function) const
{
    // The shared pointer returned keeps the stream alive for the caller's whole call, even a long
    // wait in GetData. The flag is read once, so a later DisableEvent does not stop a call already
    // past this check.
    std::shared_ptr<CDataStream> stream = m_stream.lock();
    if (!m_enabled || !stream)
        throw invalidhandle_error(
            "Event is not enabled.",
            std::string("GenICam_GenTL::Client::CDataStreamEventNewBuffer::") + function, __FILE__, __LINE__);
    return stream;
}

bool CDataStreamEventNewBuffer::GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs)
{
    return Stream("GetData")->GetFilledBuffer(pBuffer, piSize, timeoutMs);
}

void CDataStreamEventNewBuffer::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    std::shared_ptr<CDataStream> stream = Stream("GetInfo");
    switch (cmd) {
    case EVENT_EVENT_TYPE:
        SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(EVENT_NEW_BUFFER));
        return;
    case EVENT_NUM_IN_QUEUE:
        SetReturnParamSize_t(pBuffer, piSize, piType, stream->NumAwaitingDelivery());
        return;
    case EVENT_NUM_FIRED:
        SetReturnParam(pBuffer, piSize, piType, stream->NumDelivered());
        return;
    case EVENT_SIZE_MAX:
        SetReturnParamSize_t(pBuffer, piSize, piType, 16);
        return;
    case EVENT_INFO_DATA_SIZE_MAX:
        TL_THROW(notimplemented_error, "CDataStreamEventNewBuffer::GetInfo",
                 FormatString("Unvavailable EVENT_INFO_CMD 0x%08X.", static_cast<unsigned>(cmd)));
    default:
        TL_THROW(invalidparameter_error, "CDataStreamEventNewBuffer::GetInfo",
                 FormatString("Invalid EVENT_INFO_CMD Command %08X", static_cast<unsigned>(cmd)));
    }
}

void CDataStreamEventNewBuffer::GetDataInfo(const void*, size_t, int32_t cmd, INFO_DATATYPE*, void*, size_t*)
{
    // Called for its check alone: a disabled event reports the invalid handle before any complaint
    // about the command.
    Stream("GetDataInfo");
    const std::string text =
        FormatString("Invalid EVENT_DATA_INFO_CMD Command %08X", static_cast<unsigned>(cmd));
    if (cmd == EVENT_DATA_ID || cmd == EVENT_DATA_VALUE || cmd == EVENT_DATA_NUMID)
        TL_THROW(notimplemented_error, "CDataStreamEventNewBuffer::GetDataInfo", text);
    TL_THROW(invalidparameter_error, "CDataStreamEventNewBuffer::GetDataInfo", text);
}

void CDataStreamEventNewBuffer::Flush()
{
    // A kill no wait took stays: the grab thread's next wait ends with it.
    Stream("Flush")->DSFlushQueue(ACQ_QUEUE_OUTPUT_DISCARD);
}

void CDataStreamEventNewBuffer::Kill()
{
    Stream("Kill")->TerminateWait();
}

void CDataStreamEventNewBuffer::EnableEvent()
{
    // The exchange tests and sets in one atomic step, so of two concurrent callers just one
    // succeeds; the other throws and the event stays enabled.
    if (m_enabled.exchange(true))
        TL_THROW(resourceinuse_error, "CDataStreamEventNewBuffer::EnableEvent", "Event already enabled.");
}

void CDataStreamEventNewBuffer::DisableEvent()
{
    // Disabling twice is harmless, unlike enabling twice.
    m_enabled = false;
}

} // namespace Client
} // namespace GenICam_GenTL
