// CDeviceImpl::ReadCxpCameraFormat: a CoaXPress camera's own width, height and pixel format.
#include "DeviceImpl.h"

#include "FormatString.h"
#include "PixelFormat.h"
#include "ProducerSettings.h"
#include "ZnxChannelHandle.h"

namespace GenICam_GenTL {
namespace Client {

using Varnholt::CPixelFormat;

// Finds out where the camera keeps its width, height and pixel format, reads the three values from
// there and turns the format into a PFNC code. The addresses come from the camera itself above
// version 1.0.0, and otherwise from the settings if these enable it. The version is returned in
// every case, as the caller judges by it how far to use the rest.
VersionTriple CDeviceImpl::ReadCxpCameraFormat(VersionTriple* pVersion, uint32_t* pWidth, uint32_t* pHeight,
                                               uint32_t* pPixelFormat, Reporter reporter)
{
    const uint32_t timeout = Settings().timeOut;
    m_channel->GetCameraVersion(pVersion);
    const VersionTriple v10{1, 0, 0};
    uint32_t widthAddress = 0xFFFFFFFFu, heightAddress = 0xFFFFFFFFu, formatAddress = 0xFFFFFFFFu;
    if (*pVersion > v10) {
        // The bootstrap registers name where the camera keeps its format.
        m_channel->ReadCameraRegister32(0x3000, &widthAddress, timeout);
        m_channel->ReadCameraRegister32(0x3004, &heightAddress, timeout);
        m_channel->ReadCameraRegister32(0x3014, &formatAddress, timeout);
    } else if (Settings().cxpv11Enable) {
        widthAddress = Settings().cxpv11WidthAddress;
        heightAddress = Settings().cxpv11HeightAddress;
        formatAddress = Settings().cxpv11PixelFormatAddress;
    } else {
        // The three outputs are left untouched on this path, so the caller must have initialised
        // them.
        return *pVersion;
    }
    m_channel->ReadCameraRegister32(widthAddress, pWidth, timeout);
    m_channel->ReadCameraRegister32(heightAddress, pHeight, timeout);
    uint32_t format = 0;
    m_channel->ReadCameraRegister32(formatAddress, &format, timeout);
    *pPixelFormat = format;
    // A value that is no known PFNC code gets a second chance as a CoaXPress code. The report goes
    // out before that attempt, so it appears even when the conversion then succeeds; 0 is left
    // when it does not.
    if (!CPixelFormat::IsSupported(format)) {
        *pPixelFormat = 0;
        if (reporter)
            reporter(FormatString(
                "Pixel format reported by camera at address 0x%04x is not a valid PFNC value: 0x%08x",
                formatAddress, format));
        try {
            *pPixelFormat = CPixelFormat::To_PFNC(Varnholt::CxpPixelFormat{format});
        } catch (const Varnholt::InvalidParameterException&) {
            *pPixelFormat = 0;
        }
    } else if (*pVersion == v10) {
        // A CoaXPress 1.0 camera names its format with the CoaXPress code.
        *pPixelFormat = CPixelFormat::To_PFNC(Varnholt::CxpPixelFormat{format});
    }
    return *pVersion;
}

} // namespace Client
} // namespace GenICam_GenTL
