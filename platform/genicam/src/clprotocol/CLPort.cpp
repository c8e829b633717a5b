// CCLPort: discovery over the serial libraries and drivers, and the connection to one camera.
#include "CLProtocol/CLPort.h"

#include "CLProtocol/CLErrException.h"
#include "CLProtocol/DeviceID.h"
#include "CLProtocol/XMLID.h"
#include "Drivers.h"
#include "SerialLibraries.h"
#include "Text.h"
#include "XmlCache.h"

#include <cstdio>

namespace CLProtocol {

using GenICam::gcstring;
using GenICam::gcstring_vector;

namespace {

// Finds serial ports and camera drivers, probes a port for a camera, and forwards register,
// description and baud rate calls to the driver of the connected one. Connect builds a Connection
// holding driver, serial port and driver handle, and stores it in m_connection; the operations on
// the camera fetch it through Connected, which throws when there is none. Driver status codes pass
// through Check and become CLErrException. Listing, probing and building a cache URL work without
// a connection.
[[noreturn]] void Fail(const std::string& text)
{
    throw CLErrException(text.c_str(), __FILE__, __LINE__);
}

// Throws for anything but CLPD_OK. The text in what is built by the caller before the call, so it
// is composed on success as well.
void Check(int32_t status, const std::string& what)
{
    if (status != CLPD_OK)
        Fail(what + ": " + clp::DriverStatusText(status));
}

CDeviceID ParseFull(const gcstring& text, const char* what)
{
    CDeviceID id;
    if (!id.FromString(text))
        Fail(std::string("Invalid ") + what + " " + text.str() + ": seven fields separated by '#' expected");
    return id;
}

// The cast makes negative addresses print as their 64-bit pattern: -1 gives 0xFFFFFFFFFFFFFFFF, 18
// characters, which fits the buffer.
std::string Hex(int64_t address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
    return text;
}

// Accepts exactly one set bit from 1 to 128. For 8, 8 & 7 is 0 and the code passes; for 6, 6 & 5
// is 4 and it is refused. Zero needs its own test because it would pass the bit test.
bool ValidCode(uint32_t code)
{
    return code != 0 && code <= 128 && (code & (code - 1)) == 0;
}

} // namespace

// Members are destroyed in reverse order after the destructor body has run. The handle is
// therefore released while the serial port and the driver still exist, and the port goes before
// the driver. Keep this order when adding members.
struct CCLPort::Connection {
    std::string portId;
    std::shared_ptr<clp::CameraDriver> driver;
    std::unique_ptr<clp::SerialPort> serial;
    CLPD_Connection* handle = nullptr;

    ~Connection()
    {
        // The handle stays null when Connect fails before the driver has supplied one, and then
        // there is nothing to release.
        if (handle != nullptr)
            driver->disconnect(handle);
    }
};

CCLPort::CCLPort() = default;

CCLPort::~CCLPort()
{
    Disconnect();
}

void CCLPort::GetPortIDs(gcstring_vector& portIds)
{
    portIds.clear();
    for (const clp::SerialPortInfo& port : clp::ListSerialPorts())
        portIds.push_back(port.id);
}

void CCLPort::GetDeviceIDTemplates(gcstring_vector& templates)
{
    templates.clear();
    for (const auto& driver : clp::ListDrivers())
        for (const std::string& entry : driver->Templates())
            templates.push_back(entry);
}

// Tries the matching drivers in list order on one opened port and returns the full identifier of
// the first camera that fits the template. Each candidate is given the whole timeoutMs, so with
// three candidates and 500 ms the drivers may use 1500 ms together.
gcstring CCLPort::ProbeDevice(const gcstring& portId, const gcstring& deviceIdTemplate, uint32_t timeoutMs)
{
    const CDeviceID wanted = ParseFull(deviceIdTemplate, "device identifier template");
    std::vector<std::shared_ptr<clp::CameraDriver>> candidates;
    // An empty driver file name or driver name in the template matches any driver.
    for (const auto& driver : clp::ListDrivers())
        if ((wanted.GetDriverFileName().empty() || wanted.GetDriverFileName() == driver->FileName()) &&
            (wanted.GetDriverName().empty() || wanted.GetDriverName() == driver->Name()))
            candidates.push_back(driver);
    // Checked before the port is opened, so a template without a driver never touches the port.
    if (candidates.empty())
        Fail("No camera driver for template " + deviceIdTemplate.str());
    clp::SerialPort port(portId.str());
    int32_t last = CLPD_ERR_NO_DEVICE;
    for (const auto& driver : candidates) {
        std::string answer;
        const std::string shortTemplate = wanted.GetShortDeviceID().str();
        last = clp::DriverText(
            [&](char* text, uint32_t* size) {
                return driver->probeDevice(port.Serial(), shortTemplate.c_str(), text, size, timeoutMs);
            },
            answer);
        CDeviceID found;
        // The driver answers with the short form only. Its file name and name are put in front to
        // make a full identifier, which must parse and also match the template before it is
        // accepted.
        if (last == CLPD_OK && found.FromString(driver->FileName() + "#" + driver->Name() + "#" + answer) &&
            wanted.Matches(found))
            return found.ToString();
        if (last == CLPD_OK)
            last = CLPD_ERR_NO_DEVICE; // the driver's answer contradicts the template
    }
    // With several candidates, the status reported is that of the last one tried.
    Fail("No camera matching " + deviceIdTemplate.str() + " on port " + portId.str() + " within " +
         std::to_string(timeoutMs) + " ms: " + clp::DriverStatusText(last));
}

// Works on a local Connection and publishes it in the last step. If anything throws earlier, the
// port stays unconnected and the partly built object cleans up after itself.
void CCLPort::Connect(const gcstring& portId, const gcstring& deviceId)
{
    if (m_connection)
        Fail("Already connected to port " + m_connection->portId);
    const CDeviceID id = ParseFull(deviceId, "device identifier");
    auto connection = std::make_unique<Connection>();
    connection->portId = portId.str();
    // Both names must be equal here; empty fields are no wildcards as they are in ProbeDevice. If
    // several drivers match, the last one is used.
    for (const auto& driver : clp::ListDrivers())
        if (driver->FileName() == id.GetDriverFileName() && driver->Name() == id.GetDriverName())
            connection->driver = driver;
    if (!connection->driver)
        Fail("No camera driver " + id.GetDriverFileName().str() + " (" + id.GetDriverName().str() + ")");
    connection->serial = std::make_unique<clp::SerialPort>(portId.str());
    const std::string shortId = id.GetShortDeviceID().str();
    Check(connection->driver->connect(connection->serial->Serial(), shortId.c_str(), &connection->handle),
          "Cannot connect to " + shortId + " on port " + portId.str());
    m_connection = std::move(connection);
}

// Resetting runs the Connection destructor, which releases the driver handle. Calling this without
// a connection does nothing, so the destructor can call it unconditionally.
void CCLPort::Disconnect()
{
    m_connection.reset();
}

bool CCLPort::IsConnected() const
{
    return m_connection != nullptr;
}

// The operation name only serves the error message. The returned reference is valid until
// Disconnect.
CCLPort::Connection& CCLPort::Connected(const char* operation) const
{
    if (!m_connection)
        Fail(std::string(operation) + ": the port is not connected");
    return *m_connection;
}

GenApi::EAccessMode CCLPort::GetAccessMode() const
{
    return m_connection ? GenApi::RW : GenApi::NA;
}

void CCLPort::Read(void* buffer, int64_t address, int64_t length)
{
    Connection& c = Connected("Read");
    // A null buffer is refused even for length 0, while length 0 with a real buffer goes on to the
    // driver.
    if (buffer == nullptr || length < 0)
        Fail("Read: invalid buffer");
    Check(c.driver->readRegister(c.handle, address, buffer, length),
          "Reading " + std::to_string(length) + " bytes at " + Hex(address) + " on port " + c.portId);
}

void CCLPort::Write(const void* buffer, int64_t address, int64_t length)
{
    Connection& c = Connected("Write");
    if (buffer == nullptr || length < 0)
        Fail("Write: invalid buffer");
    Check(c.driver->writeRegister(c.handle, address, buffer, length),
          "Writing " + std::to_string(length) + " bytes at " + Hex(address) + " on port " + c.portId);
}

void CCLPort::GetXMLIDs(gcstring_vector& xmlIds)
{
    Connection& c = Connected("GetXMLIDs");
    std::string list;
    Check(clp::DriverText(
              [&](char* text, uint32_t* size) { return c.driver->getXMLIDs(c.handle, text, size); }, list),
          "Listing the descriptions on port " + c.portId);
    // Cleared only after the driver has answered, so a failed call leaves the caller's list as it
    // was.
    xmlIds.clear();
    // Empty pieces are skipped, so a trailing newline adds no blank id.
    for (const std::string& entry : clp::Split(list, '\n'))
        if (!entry.empty())
            xmlIds.push_back(entry);
}

gcstring CCLPort::GetXML(const gcstring& xmlId, bool storeInCache)
{
    Connection& c = Connected("GetXML");
    // Parsed only to validate the id; the driver receives the original text.
    CXMLID parsed;
    if (!parsed.FromString(xmlId))
        Fail("Invalid XML id " + xmlId.str());
    std::string xml;
    Check(clp::DriverText(
              [&](char* text, uint32_t* size) {
                  return c.driver->getXMLDescription(c.handle, xmlId.c_str(), text, size);
              },
              xml),
          "Reading the description " + xmlId.str() + " on port " + c.portId);
    // Reached only after a successful read. The id text is the cache key, and MakeURLfromXMLID
    // looks up the path with the same text.
    if (storeInCache)
        clp::StoreXml(xmlId.str(), xml);
    return xml;
}

gcstring CCLPort::MakeURLfromXMLID(const gcstring& xmlId)
{
    return "file://" + clp::CachedXmlPath(xmlId.str());
}

uint32_t CCLPort::GetDeviceBauderate()
{
    Connection& c = Connected("GetDeviceBauderate");
    uint32_t code = 0;
    Check(c.driver->getDeviceBaudrate(c.handle, &code), "Reading the baud rate on port " + c.portId);
    return code;
}

void CCLPort::SetDeviceBauderate(uint32_t code)
{
    Connection& c = Connected("SetDeviceBauderate");
    // Rejects zero and combined codes before the driver is asked to change anything.
    if (!ValidCode(code))
        Fail("Invalid baud rate code " + std::to_string(code));
    Check(c.driver->setDeviceBaudrate(c.handle, code), "Setting the baud rate on port " + c.portId);
}

// Passes on the driver's value unchanged; ValidCode is not applied to it.
uint32_t CCLPort::SupportedBaudrates()
{
    Connection& c = Connected("SupportedBaudrates");
    uint32_t codes = 0;
    Check(c.driver->getSupportedBaudrates(c.handle, &codes), "Reading the baud rates on port " + c.portId);
    return codes;
}

} // namespace CLProtocol
