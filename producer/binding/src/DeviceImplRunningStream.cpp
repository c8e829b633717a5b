// CDeviceImpl: the writes that a running stream cannot take. They change the size or layout of the
// images the stream's buffers were sized and programmed for (the board rebuilds its DMA programs for
// them), or re-open the channel under the acquisition; while the stream acquires they are refused.
#include "DeviceImpl.h"

#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

namespace {

constexpr uint32_t kLoadConfiguration = 0x1448;

struct RunningStreamRow {
    uint32_t address;
    const char* name;
};
const RunningStreamRow kRunningStreamRows[] = {
    {0x0604, "WIDTH"},
    {0x060C, "HEIGHT"},
    {0x061C, "INCOMING_PIXELFORMAT"},
    {0x0620, "PIXELFORMAT"},
    {0x0624, "DECIMATION_HORIZONTAL"},
    {0x0628, "DECIMATION_VERTICAL"},
    {0x0634, "DEVICE_REG_TAPGEOMETRY"},
    {0x141C, "ZNX_CAM_SRC_DEPTH"},
    {0x1428, "ZNX_ACQ_XSUB"},
    {0x142C, "ZNX_ACQ_YSUB"},
    {0x1430, "ZNX_ROI_XLENGTH"},
    {0x1434, "ZNX_ROI_YLENGTH"},
    {0x143C, "ZNX_CAM_SRC_COL"},
    {0x1C88, "ZNX_CAM_FORMAT"},
    {0x1C8C, "ZNX_ACQ_FIELD_MODE"},
    {0x1C94, "ZNX_ROI_DST_XOFFSET"},
    {0x1C98, "ZNX_ROI_DST_YOFFSET"},
    {kLoadConfiguration, "ZNX_CONFIG_FILE_LOAD"},
};

} // namespace

const char* CDeviceImpl::ChangesRunningStream(uint32_t address)
{
    for (const RunningStreamRow& row : kRunningStreamRows)
        if (row.address == address)
            return row.name;
    return nullptr;
}

void CDeviceImpl::RefuseWhileAcquiring(uint32_t address, const char* name)
{
    if (address == kLoadConfiguration)
        TL_THROW(accessdenied_error, "CDeviceImpl::SetVirtualRegister",
                 "You cannot load a camera configuration file while the acquisition is running. Stop the "
                 "acquisition first.");
    TL_THROW(accessdenied_error, "CDeviceImpl::SetVirtualRegister",
             std::string("You cannot change Device feature '") + name +
                 "' while the acquisition is running. Stop the acquisition first.");
}

void CDeviceImpl::SetStreamAcquiring(bool acquiring)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_streamAcquiring = acquiring;
}

} // namespace Client
} // namespace GenICam_GenTL
