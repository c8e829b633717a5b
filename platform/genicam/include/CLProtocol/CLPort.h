// CCLPort: a Camera Link camera reached through a serial library and the camera's driver.
#pragma once

#include "CLProtocol/CLProtocolApi.h"

#include <Base/GCBase.h>
#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>

namespace CLProtocol {

// Port identifiers are the serial library's manufacturer text, '#' and its port identifier
// ("Varnholt#ZNX001.1.1"). Device identifiers: see CDeviceID. Every failure throws
// CLErrException; every serial exchange ends within its time-out.
class CLPROTOCOL_API CCLPort : public GenApi::IPort {
public:
    CCLPort();
    ~CCLPort() override;
    CCLPort(const CCLPort&) = delete;
    CCLPort& operator=(const CCLPort&) = delete;

    // The ports of every serial library found, in library and port order.
    static void GetPortIDs(GenICam::gcstring_vector& portIds);
    // The device-identifier templates of every camera driver found.
    static void GetDeviceIDTemplates(GenICam::gcstring_vector& templates);
    // The full identifier of the camera on the port that matches the template; throws when
    // none answers within the time-out, the answer contradicts the template, or the port is in use.
    static GenICam::gcstring ProbeDevice(const GenICam::gcstring& portId,
                                         const GenICam::gcstring& deviceIdTemplate, uint32_t timeoutMs);

    // Opens the port for the connection's life and binds the camera's driver.
    void Connect(const GenICam::gcstring& portId, const GenICam::gcstring& deviceId);
    void Disconnect();
    bool IsConnected() const;

    // GenApi::IPort: the camera's register space.
    GenApi::EAccessMode GetAccessMode() const override;
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    void GetXMLIDs(GenICam::gcstring_vector& xmlIds);
    // The description's text; with `storeInCache` also written to the user's cache, where
    // MakeURLfromXMLID points.
    GenICam::gcstring GetXML(const GenICam::gcstring& xmlId, bool storeInCache);
    // "file://" and the absolute path of the cached description.
    GenICam::gcstring MakeURLfromXMLID(const GenICam::gcstring& xmlId);

    // Baud rates as codes: 1, 2, 4 ... 128 for 9600, 19200, 38400 ... 921600.
    uint32_t GetDeviceBauderate();
    void SetDeviceBauderate(uint32_t code);
    uint32_t SupportedBaudrates();

private:
    struct Connection;
    Connection& Connected(const char* operation) const;
    std::unique_ptr<Connection> m_connection;
};

} // namespace CLProtocol
