// The device object's record, shared by the device and every image it handed out.
#pragma once

#include <KivoApi/CKivoDevice.h>

#include "DeviceLocation.h"
#include "DeviceW.h"
#include "GenTLEventHandlerBufferEvent.h"
#include "Stream.h"

#include <memory>
#include <vector>

namespace Varnholt::KivoApi {

// Destroyed in reverse order of the fields: commands, handle list, location, handler, stream, device.
class CKivoDevice::CImpl : public std::enable_shared_from_this<CKivoDevice::CImpl> {
public:
    CTLFactory* m_factory = nullptr;
    std::unique_ptr<CDeviceW> m_opened;
    std::shared_ptr<CStream> m_stream;
    std::shared_ptr<CGenTLEventHandlerBufferEvent> m_bufferEvents;
    DeviceLocation m_location;
    std::vector<GenTL::BUFFER_HANDLE> m_buffers;
    bool m_ranWithBuffers = false;
    GenApi::ICommand* m_startCommand = nullptr;
    GenApi::ICommand* m_stopCommand = nullptr;

    bool IsOpen() const { return m_stream && m_stream->IsOpen(); }
    // Refusals of the operations that need the opened device, and also its stream.
    CDeviceW& RequireDevice() const;
    CStream& RequireStream() const;
    // Copies the camera's geometry and format to the grabber; see Open.
    void SetUpFeatures();
};

} // namespace Varnholt::KivoApi
