// CZnxBaseHandle: creation with the chosen error handler, locked calls, grabber register access.
#include "ZnxBaseHandle.h"

#include "FormatString.h"
#include "TLErrors.h"
#include "ZnxError.h"

#include <vector>

namespace GenICam_GenTL {
namespace Client {

namespace {
// Owns one core-library handle and turns failed calls on it into exceptions that describe the
// failure. The constructor creates the handle with the error handler chosen by m_recordErrors, and
// RecreateHandle swaps it for a new one under the lock that the parameter and register calls also
// take, so none of them meets a handle that is half replaced. Register transfers all go to the one
// port below and separate a time-out from other failures by exception type.
constexpr uint32_t kGrabberPort = 0xC0080001u;
}

CZnxBaseHandle::CZnxBaseHandle(bool recordErrors) : m_recordErrors(recordErrors)
{
    Create();
}

CZnxBaseHandle::~CZnxBaseHandle()
{
    if (m_handle != 0)
        ZNX_Destroy(&m_handle);
}

// Takes no lock itself: the constructor has no rival yet, and RecreateHandle already holds it. The
// handler choice is kept in a member so that a recreated handle reports in the same way as the
// first.
void CZnxBaseHandle::Create()
{
    if (ZNX_Create(&m_handle, m_recordErrors ? ZnxErrorRecord : ZnxErrorReport) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CZnxBaseHandle::CZnxBaseHandle",
                 WithLastZnxText("Failed calling ZNX_Create()."));
}

// Nothing is copied from the old handle to the new one, so a caller that needs earlier parameter
// settings has to make them again.
void CZnxBaseHandle::RecreateHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ZNX_Destroy(&m_handle);
    // Cleared before Create() so that a failed creation does not leave the destroyed handle's
    // value for the destructor to destroy a second time.
    m_handle = 0;
    Create();
}

void CZnxBaseHandle::ParameterGet(uint32_t param, void* pValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ClearLastZnxText();
    if (ZNX_ParameterGet(m_handle, param, pValue) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CZnxBaseHandle::ParameterGet",
                 WithLastZnxText("Failed calling ZNX_ParameterGet()."));
}

void CZnxBaseHandle::ParameterSet(uint32_t param, void* pValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ClearLastZnxText();
    if (ZNX_ParameterSet(m_handle, param, pValue) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CZnxBaseHandle::ParameterSet",
                 WithLastZnxText("Failed calling ZNX_ParameterSet()."));
}

void CZnxBaseHandle::GrabberRead(void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The library takes address and count by pointer, so it gets copies. Afterwards n is reported
    // as the number of bytes moved, while the message still names the caller's own address.
    uint32_t a = address, n = count;
    const ZnxStatus st =
        ZNX_ControlRead(m_handle, kGrabberPort, &a, static_cast<uint8_t*>(pBuffer), &n, timeoutMs);
    if (st == ZNX_STATUS_OK)
        return;
    if (st == ZNX_STATUS_TIMEOUT)
        TL_THROW(timeout_error, "CZnxBaseHandle::GrabberRead",
                 FormatString(
                     "Timeout while reading register 0x%x in grabber, %u bytes read, timeout value was %u.",
                     address, n, timeoutMs));
    TL_THROW(io_error, "CZnxBaseHandle::GrabberRead",
             FormatString("Error while reading register 0x%x in grabber, %u bytes read.", address, n));
}

void CZnxBaseHandle::GrabberWrite(const void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Copies again, as in GrabberRead; count itself must stay unchanged because it also sizes the
    // buffer below.
    uint32_t a = address, n = count;
    // The core library takes a writable buffer; it only reads it.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pBuffer),
                               static_cast<const uint8_t*>(pBuffer) + count);
    const ZnxStatus st = ZNX_ControlWrite(m_handle, kGrabberPort, &a, bytes.data(), &n, timeoutMs);
    if (st == ZNX_STATUS_OK)
        return;
    if (st == ZNX_STATUS_TIMEOUT)
        TL_THROW(
            timeout_error, "CZnxBaseHandle::GrabberWrite",
            FormatString(
                "Timeout while writing register 0x%x in grabber, %u bytes written, timeout value was %u.",
                address, n, timeoutMs));
    TL_THROW(io_error, "CZnxBaseHandle::GrabberWrite",
             FormatString("Error while writing register 0x%x in grabber, %u bytes written.", address, n));
}

} // namespace Client
} // namespace GenICam_GenTL
