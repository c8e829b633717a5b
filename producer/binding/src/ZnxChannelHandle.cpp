// CZnxChannelHandle: comms-only open, camera register transfers on the control channel, identification.
#include "ZnxChannelHandle.h"

#include "FormatString.h"
#include "ProducerSettings.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxUtility.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Opens one board channel for communication and moves bytes to and from the camera behind it. The
// constructor creates and opens the handle, reads the core library's version and then identifies
// the camera; the version must come first because CameraRead chooses its way of transfer by it. A
// channel that cannot be opened is emptied by Fail(), whereas a missing camera leaves the handle
// open with substitute texts. The register and text helpers all go through CameraRead and
// CameraWrite, which throw on failure. The class takes no lock of its own.
constexpr uint32_t kCameraPort = ZNX_CONTROL_CXP;
// The core library's own time-out for cameras that announce theirs (CoaXPress above 1.0).
constexpr uint32_t kCameraAnnouncedTimeout = 0xFFFFFFFEu;
constexpr uint32_t kIdentifyTimeoutMs = 400;
constexpr uint32_t kPartSize = 64;
// From this version on, CameraRead sends a request of any size in one call, and the camera's
// announced time-out may be used.
const VersionTriple kNewCoreLibrary{7, 5, 17};

// The extended time-out status counts as a completed transfer, although it differs from
// ZNX_STATUS_OK.
bool succeeded(ZnxStatus st)
{
    return st == ZNX_STATUS_OK || st == ZNX_STATUS_CXP_USER_TIMEOUT_EXTENDED;
}

// The words of a transfer's failure texts.
struct Transfer {
    const char* function;
    const char* verb;
    const char* preposition;
    const char* done;
};
const Transfer kRead{"GenICam_GenTL::Client::CZnxChannelHandle::CameraRead", "reading", "from", "read"};
const Transfer kWrite{"GenICam_GenTL::Client::CZnxChannelHandle::CameraWrite", "writing", "to", "written"};

// A time-out, else an I/O error; both end with a line feed and the core library's last text.
[[noreturn]] void throwTransferFailure(ZnxStatus st, const Transfer& t, uint32_t count, uint32_t address,
                                       uint32_t done, uint32_t timeoutMs)
{
    // A failed 32-byte read at 0x2000 that moved nothing gives "reading 32 bytes from address
    // 0x2000 in camera, 0 bytes read", which follows either "Timeout while " or "Error while ".
    const std::string head = FormatString("%s %u bytes %s address 0x%x in camera, %u bytes %s", t.verb, count,
                                          t.preposition, address, done, t.done);
    const std::string& text = CZnxError::ForCurrentThread().Text();
    if (st == ZNX_STATUS_TIMEOUT)
        throw timeout_error("Timeout while " + head + FormatString(", timeout value was %u.\n", timeoutMs) +
                                text,
                            t.function, __FILE__, __LINE__);
    // Every status but the time-out ends here, including ZNX_STATUS_OK when CameraRead passes it
    // for a short read.
    throw io_error("Error while " + head + ".\n" + text, t.function, __FILE__, __LINE__);
}

} // namespace

CZnxChannelHandle::CZnxChannelHandle(uint32_t boardValue, uint32_t channelValue, bool recordErrors)
    : m_recordErrors(recordErrors), m_board(boardValue), m_channel(channelValue)
{
    if (ZNX_Create(&m_handle, recordErrors ? ZnxErrorRecord : ZnxErrorReport) != ZNX_STATUS_OK) {
        // Makes Fail() skip the close and destroy calls for a handle that was not created.
        m_handle = 0;
        Fail();
        return;
    }
    uint32_t major = 0, minor = 0, sub = 0;
    // Evaluation stops at the first failure, so the version is queried only on an opened channel.
    if (Open() != ZNX_STATUS_OK || ZNX_ParameterGet(m_handle, ZNX_REV_SW_MAJOR, &major) != ZNX_STATUS_OK ||
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_MINOR, &minor) != ZNX_STATUS_OK ||
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_SUBMINOR, &sub) != ZNX_STATUS_OK) {
        Fail();
        return;
    }
    m_coreVersion =
        VersionTriple{static_cast<int32_t>(major), static_cast<int32_t>(minor), static_cast<int32_t>(sub)};
    // Identify() deals with failed camera transfers itself. Whatever else escapes it is caught
    // here, which keeps the constructor from throwing, and Fail() clears the texts it had already
    // set.
    try {
        Identify();
    } catch (...) {
        Fail();
    }
}

CZnxChannelHandle::~CZnxChannelHandle()
{
    if (m_handle != 0) {
        ZNX_Close(&m_handle);
        ZNX_Destroy(&m_handle);
    }
}

// Puts the object into its "no channel" state: handle, board and channel are 0 and the texts
// empty. Callers can recognise it by the empty ID, as Identify() gives even a channel without a
// camera an ID.
void CZnxChannelHandle::Fail()
{
    if (m_handle != 0) {
        ZNX_Close(&m_handle);
        ZNX_Destroy(&m_handle);
        m_handle = 0;
    }
    m_board = m_channel = 0;
    m_id.clear();
    m_displayName.clear();
    m_vendor.clear();
    m_model.clear();
    m_tlType.clear();
}

// The parameters have to be accepted before the open; if they are not, their status is returned
// and ZNX_Open is not called.
ZnxStatus CZnxChannelHandle::Open()
{
    const ZnxStatus st = CZnxUtility::SetOpenParameters(m_handle, m_board, m_channel, ZNX_CONFIG_COMMS_ONLY);
    return st != ZNX_STATUS_OK ? st : ZNX_Open(m_handle);
}

bool CZnxChannelHandle::NewCoreLibrary() const
{
    return m_coreVersion >= kNewCoreLibrary;
}

void CZnxChannelHandle::CameraRead(void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs)
{
    auto* bytes = static_cast<uint8_t*>(pBuffer);
    ZnxStatus st = ZNX_STATUS_OK;
    uint32_t done = 0;
    ClearLastZnxText();
    if (NewCoreLibrary()) {
        uint32_t a = address, n = count;
        // The whole count goes out in one call. For a camera above version 1.0 the caller's
        // timeoutMs is replaced by the announced time-out.
        st = ZNX_ControlRead(m_handle, kCameraPort, &a, bytes, &n,
                             m_cameraAboveV10 ? kCameraAnnouncedTimeout : timeoutMs);
        done = n;
    } else {
        // Older core libraries move at most 64 bytes per control-channel read.
        while (done < count) {
            // A read of 100 bytes at 0x2000 becomes 64 bytes at 0x2000 and 36 at 0x2040. A count
            // of 0 makes no library call in this branch.
            const uint32_t part = std::min(kPartSize, count - done);
            uint32_t a = address + done, n = part;
            st = ZNX_ControlRead(m_handle, kCameraPort, &a, bytes + done, &n, timeoutMs);
            // Capping n at the part size keeps done from passing count, which would make count -
            // done wrap round.
            done += std::min(n, part);
            if (st != ZNX_STATUS_OK || n < part)
                break;
        }
        // A part that came back short without a failure status leaves the rest of the buffer as it
        // was: an error, not a read.
        if (st == ZNX_STATUS_OK && done < count)
            throwTransferFailure(st, kRead, count, address, done, timeoutMs);
    }
    if (!succeeded(st))
        throwTransferFailure(st, kRead, count, address, done, timeoutMs);
}

void CZnxChannelHandle::CameraWrite(const void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs)
{
    // The core library takes a writable buffer; it only reads it.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pBuffer),
                               static_cast<const uint8_t*>(pBuffer) + count);
    uint32_t a = address, n = count;
    ClearLastZnxText();
    // Writes are not split, whatever the library version. The announced time-out needs both a
    // camera above 1.0 and a new enough core library.
    const ZnxStatus st =
        ZNX_ControlWrite(m_handle, kCameraPort, &a, bytes.data(), &n,
                         m_cameraAboveV10 && NewCoreLibrary() ? kCameraAnnouncedTimeout : timeoutMs);
    if (!succeeded(st))
        throwTransferFailure(st, kWrite, count, address, n, timeoutMs);
}

void CZnxChannelHandle::ReadCameraRegister32(uint32_t address, uint32_t* pValue, uint32_t timeoutMs)
{
    // The value is put together by shifts, so the host's byte order does not matter: bytes 00 02
    // 00 01 give 0x00020001. If CameraRead throws, *pValue is left untouched.
    uint8_t b[4] = {0, 0, 0, 0};
    CameraRead(b, 4, address, timeoutMs);
    *pValue = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

void CZnxChannelHandle::WriteCameraRegister32(uint32_t value, uint32_t address, uint32_t timeoutMs)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    CameraWrite(b, 4, address, timeoutMs);
}

void CZnxChannelHandle::GetCameraVersion(VersionTriple* pVersion)
{
    uint32_t value = 0;
    // A register value of 0x00020001 becomes version 2.1.0. This read waits for the configured
    // time-out, not the short one used for identification.
    ReadCameraRegister32(0x0004, &value, Settings().timeOut);
    *pVersion = VersionTriple{static_cast<int32_t>(value >> 16), static_cast<int32_t>(value & 0xFFFF), 0};
}

std::string CZnxChannelHandle::ReadCameraText(uint32_t address, uint32_t count)
{
    // count must not exceed these 48 bytes. The callers ask for 16 or 32, so zeros follow the data
    // and a text that fills its whole field still ends properly.
    char text[48] = {};
    CameraRead(text, count, address, kIdentifyTimeoutMs);
    return std::string(text, strnlen(text, sizeof text));
}

void CZnxChannelHandle::Identify()
{
    bool found = false;
    try {
        uint8_t b[4] = {0, 0, 0, 0};
        // This first read also decides whether a camera is there. m_cameraAboveV10 is still false,
        // so it waits only kIdentifyTimeoutMs.
        CameraRead(b, 4, 0x0004, kIdentifyTimeoutMs);
        const uint32_t version = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        found = true;
        // Version 1.0 reads as 0x00010000 and is not above the limit; 1.1 reads as 0x00010001 and
        // is. The flag changes the time-out of the reads that follow.
        m_cameraAboveV10 = version > 0x10000;
    } catch (const Varnholt::CVHLException&) {
        found = false;
    }
    const std::string channel =
        "Channel #" + std::to_string(CZnxUtility::ZnxChannelEnumValueToInt(m_channel));
    m_id = channel;
    if (found) {
        // Each text has its own try block, so one unreadable field does not cost the others. When
        // this read throws, nothing has been appended yet and m_id stays the plain channel text.
        try {
            m_id += " (" + ReadCameraText(0x20B0, 16) + ")";
        } catch (const Varnholt::CVHLException&) {
        }
        try {
            m_vendor = ReadCameraText(0x2000, 32);
        } catch (const Varnholt::CVHLException&) {
            m_vendor = "Unnamed Vendor";
        }
        try {
            m_model = ReadCameraText(0x2020, 32);
        } catch (const Varnholt::CVHLException&) {
            m_model = "Unnamed Model";
        }
        std::string user;
        try {
            user = ReadCameraText(0x20C0, 16);
        } catch (const Varnholt::CVHLException&) {
        }
        // With vendor "V", model "M", user text "left" and channel number 1 the final name is "V M
        // (left) Channel #1"; an empty or unreadable user text drops the brackets.
        m_displayName = m_vendor + " " + m_model + (user.empty() ? "" : " (" + user + ")");
    } else {
        m_vendor = "Unknown Vendor";
        m_model = "Unknown Model";
        m_displayName = "Unknown Device";
    }
    m_displayName += " " + channel;
    // Set whether or not a camera answered; CameraFound() tells the two cases apart.
    m_tlType = "CXP";
    m_cameraFound = found;
}

} // namespace Client
} // namespace GenICam_GenTL
