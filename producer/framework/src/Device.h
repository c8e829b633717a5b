// CDevice: one camera on one board channel as a GenTL device module, with its device port.
#pragma once

#include "BaseImplementation.h"
#include "DataStream.h"
#include "DataStreamInfo.h"
#include "DeviceInfo.h"
#include "EventQueue.h"
#include "ICommonBase.h"
#include "RegisterMap.h"

#include <memory>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

class CDeviceImpl;
class CInterface;
class CZnxChannelHandle;
class CZnxStreamHandle;

// Threads: the consumer may call any of the module's functions from several threads at once (one
// consumer's device objects of a camera share the module). The camera's port is made by the first
// GetPort under m_remotePortMutex and every later caller gets the same handle; two first callers at
// once both get it. The lock is held only while the port connects (the camera answers or the
// connection fails): no consumer code runs under it.
class CDevice : public ICommonBase, public std::enable_shared_from_this<CDevice> {
public:
    static constexpr uint64_t kXmlAddress = 0x2904;

    // The open sequence; the device joins the process's live objects (its handle is valid).
    static std::shared_ptr<CDevice> Create(std::shared_ptr<CInterface> parent,
                                           std::shared_ptr<CDeviceInfo> info, int32_t accessFlags);
    CDevice(std::shared_ptr<CInterface> parent, std::shared_ptr<CDeviceInfo> info, int32_t accessFlags);
    ~CDevice() override;

    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    uint32_t GetNumDataStreams();
    void GetDataStreamID(uint32_t index, void* pBuffer, size_t* piSize);
    std::shared_ptr<CDataStream> OpenDataStream(const char* id);
    void GetPort(PORT_HANDLE* phPort);
    void Close();
    void ReleaseChild(const std::shared_ptr<CDataStream>& stream);
    std::shared_ptr<CDeviceImpl> GetDeviceImpl() const { return m_impl; }
    const std::shared_ptr<CDeviceInfo>& Info() const { return m_info; }

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    static void RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* pContext);

private:
    void InitPort();
    std::string URL() const;
    void RefuseReadOnly() const;

    CBaseImplementation<CDataStream, CDataStreamInfo> m_streams;
    std::shared_ptr<CDeviceInfo> m_info;
    std::shared_ptr<CInterface> m_parent;
    std::shared_ptr<CDeviceImpl> m_impl;
    std::shared_ptr<CZnxChannelHandle> m_channel;
    std::shared_ptr<CZnxStreamHandle> m_stream;
    // Guards m_remotePort: made on the first GetPort, dropped by Close.
    std::mutex m_remotePortMutex;
    std::shared_ptr<ICommonBase> m_remotePort;
    CRegisterMap m_registers;
    uint32_t m_xmlLength = 0;
    uint32_t m_streamCount = 0;
    int32_t m_accessFlags;
    std::shared_ptr<CEventError> m_errorEvent;
};

} // namespace Client
} // namespace GenICam_GenTL
