// CDeviceImpl: the register console's commands, moving camera and grabber registers through the
// address, data word and data array the object keeps.
#include "DeviceImpl.h"

#include "FormatString.h"
#include "ProducerSettings.h"
#include "TLErrors.h"
#include "ZnxChannelHandle.h"
#include "ZnxStreamHandle.h"

namespace GenICam_GenTL {
namespace Client {

namespace {
constexpr uint32_t kCameraWrite = 'W';
constexpr uint32_t kCameraRead = 'R';
constexpr uint32_t kGrabberWrite = 'S';
constexpr uint32_t kGrabberRead = 'G';
} // namespace

// Runs one console step on the kept address, data word and data array. Camera commands go through
// the channel and return from the first switch, so the stream is needed only for what reaches the
// second.
void CDeviceImpl::RunCommand(uint32_t command)
{
    // On a board that is not CoaXPress the command ends quietly, leaving the console's fields as
    // they were.
    if (!IsCxp())
        return;
    const uint32_t timeout = Settings().timeOut;
    std::lock_guard<std::mutex> console(m_consoleLock);
    switch (command) {
    case kCameraWrite:
        if (m_arrayLoaded)
            m_channel->CameraWrite(m_dataArray.data(), m_dataLength, m_registerAddress, timeout);
        else
            m_channel->WriteCameraRegister32(m_registerData, m_registerAddress, timeout);
        return;
    case kCameraRead: {
        // A length counts for one read. The flag falls before the transfer, so a read that throws
        // has used it up too and the next one takes 4 bytes.
        const uint32_t count = m_lengthSet ? m_dataLength : 4;
        m_lengthSet = false;
        m_channel->CameraRead(m_dataArray.data(), count, m_registerAddress, timeout);
        // Camera data is big-endian: bytes 12 34 56 78 give the word 0x12345678.
        m_registerData = uint32_t{m_dataArray[0]} << 24 | uint32_t{m_dataArray[1]} << 16 |
                         uint32_t{m_dataArray[2]} << 8 | m_dataArray[3];
        return;
    }
    default:
        break;
    }
    if (!m_stream)
        TL_THROW(
            access_error, "CDeviceImpl::SetVirtualRegister",
            FormatString("Attempting to write at address 0x%08X but there is no ACQ_ONLY handle.", 0x04F8u));
    switch (command) {
    case kGrabberWrite:
        if (m_arrayLoaded)
            m_stream->GrabberWrite(m_dataArray.data(), m_dataLength, m_registerAddress, timeout);
        else
            m_stream->GrabberWrite(&m_registerData, 4, m_registerAddress, timeout);
        return;
    case kGrabberRead: {
        const uint32_t count = m_lengthSet ? m_dataLength : 4;
        m_lengthSet = false;
        m_stream->GrabberRead(m_dataArray.data(), count, m_registerAddress, timeout);
        // Grabber data is little-endian, the reverse of the camera's: bytes 78 56 34 12 give
        // 0x12345678.
        m_registerData = uint32_t{m_dataArray[3]} << 24 | uint32_t{m_dataArray[2]} << 16 |
                         uint32_t{m_dataArray[1]} << 8 | m_dataArray[0];
        return;
    }
    default:
        TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                 FormatString("Unknown command 0x%08X", command));
    }
}

} // namespace Client
} // namespace GenICam_GenTL
