// The device object's record, shared by the device and every image it handed out.
#pragma once

#include <KivoApi/CKivoDevice.h>

#include "BufferGate.h"
#include "DeviceLocation.h"
#include "DeviceW.h"
#include "GenTLEventHandlerBufferEvent.h"
#include "Stream.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Varnholt::KivoApi {

// Destroyed in reverse order of the fields: commands, handle list, location, handler, stream, device.
class CKivoDevice::CImpl : public std::enable_shared_from_this<CKivoDevice::CImpl> {
public:
    CTLFactory* m_factory = nullptr;
    // Guards the three below and the pull count against a pull on another thread: the device is
    // meant for one thread, but a close must end another thread's wait for an image, not crash it.
    std::mutex m_stateMutex;
    std::unique_ptr<CDeviceW> m_opened;
    std::shared_ptr<CStream> m_stream;
    std::shared_ptr<CGenTLEventHandlerBufferEvent> m_bufferEvents;
    int m_pulls = 0;
    std::condition_variable m_pullEnded;
    // Shut as the stream closes, and as its buffers are revoked (a new one then serves the next set):
    // images delivered before refuse questions and give nothing back from then on.
    std::shared_ptr<CBufferGate> m_imageGate;
    DeviceLocation m_location;
    std::vector<GenTL::BUFFER_HANDLE> m_buffers;
    // The memory of the buffers this device allocated, by buffer (under the state mutex): shared
    // with the images delivered in it, so that revoking the buffers or closing the stream leaves the
    // pixels of an image still held in place until the image is released.
    std::map<GenTL::BUFFER_HANDLE, std::shared_ptr<void>> m_bufferMemory;
    bool m_ranWithBuffers = false;
    GenApi::ICommand* m_startCommand = nullptr;
    GenApi::ICommand* m_stopCommand = nullptr;

    bool IsOpen() const { return m_stream && m_stream->IsOpen(); }
    // Refuses new pulls and ends those under way (a waiting one returns); the handler they used.
    std::shared_ptr<CGenTLEventHandlerBufferEvent> EndPulls();
    // Lets go of the opened device and its stream without stopping or revoking anything (an open
    // that did not finish): images still held refuse questions from then on.
    void DropOpened();
    // Refusals of the operations that need the opened device, and also its stream.
    CDeviceW& RequireDevice() const;
    CStream& RequireStream() const;
    // Copies the camera's geometry and format to the grabber; see Open.
    void SetUpFeatures();
};

} // namespace Varnholt::KivoApi
