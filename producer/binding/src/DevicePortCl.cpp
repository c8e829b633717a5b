// CDevicePortCl: register access, URLs, port information and baud rates of a Camera Link camera.
#include "DevicePortCl.h"

#include "FormatString.h"
#include "Helper.h"
#include "ModuleFile.h"
#include "ProducerSettings.h"
#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

namespace {

using Lock = std::lock_guard<std::recursive_timed_mutex>;

// One rate in its two forms: the code that CLProtocol uses and the baud number that callers use.
struct BaudRate {
    uint32_t code;
    uint32_t rate;
};
// Each code is a bit of its own, so that several can be combined in one word: 9600 and 19200
// together are 1 + 2 = 3. GetBaudRate searches by code, SetBaudRate by rate.
constexpr BaudRate kBaudRates[] = {{1, 9600},    {2, 19200},   {4, 38400},   {8, 57600},
                                   {16, 115200}, {32, 230400}, {64, 460800}, {128, 921600}};

// Expects parameters named pBuffer and piSize in the function that uses it. The do/while form
// makes it one statement, so that it needs its semicolon and fits after an if.
#define VH_CHECK_POINTERS(function)                                                                          \
    do {                                                                                                     \
        if (pBuffer == nullptr)                                                                              \
            TL_THROW(invalidparameter_error, function, "Null pBuffer pointer");                              \
        if (piSize == nullptr)                                                                               \
            TL_THROW(invalidparameter_error, function, "Null iSize pointer");                                \
    } while (false)

} // namespace

// Connects before it returns, so an object that exists has been through Connect; an exception
// there means that no port is made. The identifier is parsed once here and afterwards only read.
CDevicePortCl::CDevicePortCl(uint32_t accessMode, const std::string& portId, const std::string& deviceId)
    : ICommonBase("Remote Device", 6), m_accessMode(accessMode)
{
    Lock lock(m_mutex);
    m_port.Connect(portId.c_str(), deviceId.c_str());
    m_deviceId.FromString(deviceId.c_str());
}

CDevicePortCl::~CDevicePortCl() = default;

// *piSize says how many bytes to read and is left unchanged. The pointers are checked before the
// lock is taken, so a bad call does not wait for serial traffic.
void CDevicePortCl::ReadData(uint64_t address, void* pBuffer, size_t* piSize)
{
    VH_CHECK_POINTERS("CDevicePortCl::ReadData");
    Lock lock(m_mutex);
    m_port.Read(pBuffer, static_cast<int64_t>(address), static_cast<int64_t>(*piSize));
}

void CDevicePortCl::WriteData(uint64_t address, const void* pBuffer, size_t* piSize)
{
    VH_CHECK_POINTERS("CDevicePortCl::WriteData");
    // Refused before the lock and before any traffic. This is the same access mode from which
    // GetPortInfo answers PORT_INFO_ACCESS_WRITE.
    if (m_accessMode == DEVICE_ACCESS_READONLY)
        TL_THROW(accessdenied_error, "CDevicePortCl::WriteData",
                 "Cannot write to RemoteDevice's Port in READONLY mode.");
    Lock lock(m_mutex);
    m_port.Write(pBuffer, static_cast<int64_t>(address), static_cast<int64_t>(*piSize));
}

void CDevicePortCl::GetURL(char* pBuffer, size_t* piSize)
{
    // Only the size pointer is checked here; the buffer pointer goes on to SetReturnParam as it
    // is.
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CDevicePortCl::GetURL", "Null size pointer");
    INFO_DATATYPE type = 0;
    // The URL of the first description, index 0. A camera without any description makes this
    // throw, as the index is then out of range.
    GetPortURLInfo(0, URL_INFO_URL, &type, pBuffer, piSize);
}

void CDevicePortCl::GetNumPortURLs(uint32_t* piNumURLs)
{
    if (piNumURLs == nullptr)
        TL_THROW(invalidparameter_error, "CDevicePortCl::GetNumPortURLs", "Null pointer for number of URLs.");
    // The connection is shared by all methods that reach the camera, so listing the identifiers
    // waits for a read or write in progress. The count bounds the index of GetPortURLInfo: 3
    // identifiers allow 0 to 2.
    Lock lock(m_mutex);
    GenICam::gcstring_vector ids;
    m_port.GetXMLIDs(ids);
    *piNumURLs = static_cast<uint32_t>(ids.size());
}

// Takes no lock: the identifier and the access mode do not change after construction, and the
// other answers do not use the connection. It can therefore answer during a long transfer.
void CDevicePortCl::GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
    case PORT_INFO_ID:
        return SetReturnParam(pBuffer, piSize, piType, m_deviceId.GetShortDeviceID().str());
    case PORT_INFO_VENDOR:
        return SetReturnParam(pBuffer, piSize, piType, m_deviceId.GetCameraManufacturer().str());
    case PORT_INFO_MODEL:
        return SetReturnParam(pBuffer, piSize, piType, m_deviceId.GetCameraModel().str());
    case PORT_INFO_TLTYPE:
        return SetReturnParam(pBuffer, piSize, piType, std::string("CL"));
    case PORT_INFO_MODULE:
    case PORT_INFO_PORTNAME:
        return SetReturnParam(pBuffer, piSize, piType, std::string("Device"));
    // These answers and the two below are constants and do not ask the camera.
    case PORT_INFO_LITTLE_ENDIAN:
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI:
        return SetReturnParam(pBuffer, piSize, piType, false);
    case PORT_INFO_BIG_ENDIAN:
    case PORT_INFO_ACCESS_READ:
        return SetReturnParam(pBuffer, piSize, piType, true);
    case PORT_INFO_ACCESS_WRITE:
        // Mode 2 (read only) answers false, 3 (control) and 4 (exclusive) answer true.
        return SetReturnParam(pBuffer, piSize, piType, m_accessMode > DEVICE_ACCESS_READONLY);
    case PORT_INFO_VERSION:
        return SetReturnParam(pBuffer, piSize, piType, GetFileVersionString());
    default:
        TL_THROW(invalidparameter_error, "CDevicePortCl::GetPortInfo",
                 FormatString("Invalid PORT_INFO_CMD 0x%08X.", static_cast<unsigned>(cmd)));
    }
}

void CDevicePortCl::GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize)
{
    // Held for the whole call, so that the list, the index check and the fetch of the description
    // see the connection without another thread's traffic between them.
    Lock lock(m_mutex);
    GenICam::gcstring_vector ids;
    // The list is read anew on every call, so the index is checked against what CLProtocol reports
    // now, not against an earlier GetNumPortURLs.
    m_port.GetXMLIDs(ids);
    if (index >= ids.size())
        TL_THROW(invalidparameter_error, "CDevicePortCl::GetPortURLInfo",
                 FormatString("URL Index %ld is out of range", static_cast<long>(index)));
    CLProtocol::CXMLID xmlId;
    xmlId.FromString(ids[index]);
    const CLProtocol::Version_t schema = xmlId.GetSchemaVersion();
    const CLProtocol::Version_t file = xmlId.GetDeviceVersion();
    switch (cmd) {
    case URL_INFO_URL: {
        std::string url;
        // The configured address replaces the camera's own for every valid index, and the
        // description is then not fetched. The index check above still applies.
        if (Settings().enableDebugCameraURL) {
            url = Settings().debugCameraURL;
        } else {
            // The result is not used here. The URL is then made from the same identifier, so keep
            // the fetch first.
            m_port.GetXML(ids[index], true);
            url = m_port.MakeURLfromXMLID(xmlId.ToString()).str();
        }
        // Two null characters: one ends the URL, the other ends the list of URLs, as GenTL callers
        // expect. They count in the size: a URL of 20 characters reports 22 bytes.
        url.append(2, '\0');
        return SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_STRING, url.data(), url.size());
    }
    case URL_INFO_SCHEMA_VER_MAJOR:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(schema.Major));
    case URL_INFO_SCHEMA_VER_MINOR:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(schema.Minor));
    case URL_INFO_FILE_VER_MAJOR:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(file.Major));
    case URL_INFO_FILE_VER_MINOR:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(file.Minor));
    case URL_INFO_FILE_VER_SUBMINOR:
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(file.SubMinor));
    default:
        TL_THROW(invalidparameter_error, "CDevicePortCl::GetPortURLInfo",
                 FormatString("Invalid URL_INFO_CMD Command %08X", static_cast<unsigned>(cmd)));
    }
}

// Throws for every event type, so no event object is ever returned.
std::shared_ptr<IEventObj> CDevicePortCl::Register(int32_t eventType)
{
    TL_THROW(unknown_error, "CDevicePortCl::Register",
             FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
}

void CDevicePortCl::Unregister(int32_t eventType)
{
    TL_THROW(unknown_error, "CDevicePortCl::Unregister",
             FormatString("Event ID %ld not implemented", static_cast<long>(eventType)));
}

uint32_t CDevicePortCl::GetBaudRate()
{
    uint32_t code = 0;
    {
        // The lock covers only the question to the camera; the table is constant and is searched
        // after it is released.
        Lock lock(m_mutex);
        code = m_port.GetDeviceBauderate();
    }
    for (const BaudRate& b : kBaudRates)
        if (b.code == code)
            return b.rate;
    // The match is on the whole code, not on single bits: a combined value such as 3 is refused.
    TL_THROW(invalidparameter_error, "CDevicePortCl::GetBaudRate",
             FormatString("Invalid Baud Rate enum returned by Device (0x%04X).", code));
}

void CDevicePortCl::SetBaudRate(uint32_t rate)
{
    // The rate must be in the table exactly: 57600 sends code 8, while 14400 throws without
    // reaching the camera. Whether the camera supports the rate is not checked here.
    for (const BaudRate& b : kBaudRates)
        if (b.rate == rate) {
            Lock lock(m_mutex);
            return m_port.SetDeviceBauderate(b.code);
        }
    TL_THROW(invalidparameter_error, "CDevicePortCl::SetBaudRate",
             FormatString("Invalid Baud Rate value (%d).", static_cast<int>(rate)));
}

uint32_t CDevicePortCl::GetSupportedBaudRates()
{
    Lock lock(m_mutex);
    // Codes, not baud numbers, passed on as CLProtocol gives them.
    return m_port.SupportedBaudrates();
}

} // namespace Client
} // namespace GenICam_GenTL
