// CDeviceImpl: the device port's computed registers, answered from the board's core library.
#pragma once

#include "VersionTriple.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class CDeviceInfo;
class CDevicePortCl;
class CZnxChannelHandle;
class CZnxStreamHandle;
class ICommonBase;

class CDeviceImpl {
public:
    // Sets up the camera size parameters and, for a CoaXPress camera above 1.0, its image format.
    CDeviceImpl(std::shared_ptr<CZnxChannelHandle> channel, std::shared_ptr<CZnxStreamHandle> stream,
                std::shared_ptr<CDeviceInfo> device);

    std::shared_ptr<CZnxStreamHandle> GetStreamHandle() const { return m_stream; }
    // Whether the device's data stream acquires. Meanwhile the writes that would change what its
    // buffers hold, or re-open the channel under it, are refused; a write in progress ends first.
    void SetStreamAcquiring(bool acquiring);
    // The camera's port once the consumer asked for it; set and read on any thread.
    void SetDevicePort(std::shared_ptr<ICommonBase> port);

    // Typed answers (see SetReturnParam): 4 bytes, 8 bytes, a text with its zero, or the data array.
    void GetVirtualRegister(uint32_t address, void* pBuffer, size_t* piSize);
    void SetVirtualRegister(uint32_t address, const void* pData, size_t size);

    using Reporter = std::function<void(const std::string&)>;
    VersionTriple ReadCxpCameraFormat(VersionTriple* pVersion, uint32_t* pWidth, uint32_t* pHeight,
                                      uint32_t* pPixelFormat, Reporter reporter);

    static constexpr size_t kDataArraySize = 1024;

private:
    // The first four bytes of written data as a little-endian value.
    static uint32_t Word(const void* pData);
    bool IsCxp() const;
    uint32_t Handle() const;
    // One core-library parameter, with the row's feature name in the failure text.
    uint32_t Get32(uint32_t param, const char* name, uint32_t in = 0);
    uint64_t Get64(uint32_t param, const char* name);
    void Set(uint32_t param, const void* pData, const char* name);
    void Set32(uint32_t param, uint32_t value, const char* name);
    uint32_t OwnRegister(uint32_t address);

    // The feature name of a write that a running stream cannot take, or null.
    static const char* ChangesRunningStream(uint32_t address);
    void RefuseWhileAcquiring(uint32_t address, const char* name);

    bool GetKept(uint32_t address, void* pBuffer, size_t* piSize);
    bool SetKept(uint32_t address, const void* pData, size_t size);
    bool GetFormat(uint32_t address, void* pBuffer, size_t* piSize);
    bool SetFormat(uint32_t address, const void* pData, size_t size);
    bool GetCore(uint32_t address, void* pBuffer, size_t* piSize);
    bool SetCore(uint32_t address, const void* pData, size_t size);
    bool GetTrigger(uint32_t address, void* pBuffer, size_t* piSize);
    bool SetTrigger(uint32_t address, const void* pData, size_t size);

    uint32_t ReadPixelFormat();
    void WriteIncomingPixelFormat(uint32_t pfnc);
    uint32_t ReadTapGeometry();
    void WriteTapGeometry(uint32_t value);
    void RunCommand(uint32_t command);
    void SaveConfiguration(const std::string& path);
    uint32_t BaudRate() const;
    void SetBaudRate(uint32_t rate);
    uint32_t SupportedBaudRates() const;

    std::shared_ptr<CZnxChannelHandle> m_channel;
    std::shared_ptr<CZnxStreamHandle> m_stream;
    // The camera's Camera Link port, for its baud rate (null until the consumer asked for the port).
    std::shared_ptr<CDevicePortCl> DevicePort() const;

    mutable std::mutex m_portMutex; // guards m_port
    std::shared_ptr<ICommonBase> m_port;
    std::shared_ptr<CDeviceInfo> m_device;
    // The register console: one address, data word, data array and length per device, which every
    // caller of the port shares, as the registers of a device are shared. Any thread may read and
    // write its registers at any time; each read, write and command is one step under
    // m_consoleLock, which a command holds while it moves its bytes to or from the camera or
    // grabber (bounded by the transfer time-out), so that it moves the array and length of one
    // moment and its answer lands whole: other console calls on the device wait for it. A
    // sequence of steps (address, data, command) is not one: callers that share a device's
    // console take turns themselves. No client code runs under the lock.
    mutable std::mutex m_consoleLock;
    uint32_t m_registerAddress = 0;
    uint32_t m_registerData = 0;
    std::array<uint8_t, kDataArraySize> m_dataArray{};
    uint32_t m_dataLength = 1;
    bool m_arrayLoaded = false; // the next write command moves the array, not the data word
    bool m_lengthSet = false;   // the next read command moves the length, not a word
    // The selectors and switches the port keeps: any thread may read or write each at any time.
    std::atomic<uint32_t> m_inputPort{0xC0091F00u};  // ZNX_IO_TTLIN_CHX
    std::atomic<uint32_t> m_outputPort{0xC0092E00u}; // ZNX_IO_TTLOUT_CHX
    std::atomic<uint32_t> m_outputBit{1};
    std::atomic<uint32_t> m_temperatureSelector{0};
    std::atomic<bool> m_fifoOverflowEvent{true};
    std::atomic<bool> m_syncLostEvent{true};
    std::atomic<bool> m_frameLostEvent{true};
    std::atomic<uint32_t> m_connectionSelector{0};
    std::atomic<uint32_t> m_errorCounterSelector{2};
    // Held from the check to the end of a write that a running stream cannot take, and by the start
    // and stop while they change the flag.
    std::mutex m_streamLock;
    bool m_streamAcquiring = false;
};

} // namespace Client
} // namespace GenICam_GenTL
