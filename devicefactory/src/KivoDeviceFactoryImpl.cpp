// CKivoDeviceFactory: listing and creating devices through the process-wide producer factory.
#include <KivoApi/CKivoDeviceFactory.h>

#include <KivoApi/CKivoDevice.h>

#include "ReportError.h"
#include "TLFactory.h"
#include "ZnxDll.h"

#include <iterator>
#include <mutex>
#include <stdexcept>

namespace Varnholt::KivoApi {

namespace {

// Lists and creates devices through one shared producer factory and hands them out as raw pointers
// that the caller owns. A device made by list index starts unopened, while one made from a core
// handle is found by its board and channel numbers and arrives already opened. DestroyDevice
// closes and deletes either kind.
constexpr uint32_t kAbsoluteBoardNumber = 0xC00B0500u; // ZNX_ABSOLUTE_BOARD_NUMBER
constexpr uint32_t kChannelNumber = 0xC0070400u;       // ZNX_CHANNEL_NUMBER
// Producer-specific access: the device opened without its stream.
constexpr uint32_t kAccessFromCoreHandle = 1001;

CTLFactory& Producers()
{
    return *CTLFactory::GetInstance();
}

// Guards the factory's core library, loaded by the first adoption on whichever thread comes first.
// Only loading it is guarded: it is never unloaded while the factory lives.
std::mutex g_znxMutex;

} // namespace

CKivoDeviceFactory::CKivoDeviceFactory() = default;
CKivoDeviceFactory::~CKivoDeviceFactory() = default;

void CKivoDeviceFactory::UpdateDeviceList()
{
    Producers().UpdateDeviceList();
}

uint64_t CKivoDeviceFactory::GetNumDevices()
{
    return Producers().GetNumDevices();
}

IKivoDevice* CKivoDeviceFactory::CreateDevice(int64_t index)
{
    CTLFactory& producers = Producers();
    // A local copy, so the range check and the walk below see the same entries.
    const std::list<DeviceLocation> devices = producers.GetDeviceList();
    // With three devices, 0 to 2 pass, while 3 and -1 return null.
    if (index < 0 || static_cast<uint64_t>(index) >= devices.size())
        return nullptr;
    return std::make_unique<CKivoDevice>(*std::next(devices.begin(), index), &producers).release();
}

IKivoDevice* CKivoDeviceFactory::CreateDeviceFromHandle(uint32_t coreHandle)
{
    try {
        CZnxDll::ParameterGet parameterGet = nullptr;
        {
            // Covers loading and the function lookup; the calls themselves run unlocked. If
            // loading throws, m_znx stays null and the next call tries again.
            std::lock_guard<std::mutex> lock(g_znxMutex);
            if (!m_znx)
                m_znx = std::make_unique<CZnxDll>();
            parameterGet = m_znx->ZNX_ParameterGet();
        }
        // Caught below, so this failure is reported, whereas a handle that cannot be queried or
        // matched returns null silently.
        if (!parameterGet)
            throw std::runtime_error("Unable to load the ZNX library.");
        uint32_t board = 0;
        if (parameterGet(coreHandle, kAbsoluteBoardNumber, &board) != 0)
            return nullptr;
        uint32_t channel = 0;
        if (parameterGet(coreHandle, kChannelNumber, &channel) != 0)
            return nullptr;
        CTLFactory& producers = Producers();
        for (const DeviceLocation& location : producers.GetDeviceList()) {
            // Both numbers must match: board 2 channel 1 is passed over when the handle says board
            // 2 channel 0. The device is built without a stream, so its node maps answer but
            // buffer and acquisition calls throw.
            if (static_cast<uint32_t>(location.intInfo.GetCustomInfo()) == board &&
                static_cast<uint32_t>(location.devInfo.GetCustomInfo()) == channel)
                return std::make_unique<CKivoDevice>(producers.OpenDevice(location, kAccessFromCoreHandle),
                                                     &producers)
                    .release();
        }
        return nullptr;
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed opening device.", "Unknown Error."));
        return nullptr;
    }
}

void CKivoDeviceFactory::DestroyDevice(IKivoDevice* device)
{
    // Null or another implementation fails the cast and is ignored. Close comes first because held
    // images share the device's record: deleting alone would leave the stream open until the last
    // image goes.
    if (auto* kivoDevice = dynamic_cast<CKivoDevice*>(device)) {
        kivoDevice->Close();
        delete kivoDevice;
    }
}

} // namespace Varnholt::KivoApi
