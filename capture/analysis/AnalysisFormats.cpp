// Pixel formats the histogram and the line profile accept.
#include "AnalysisFormats.h"

#include <KivoApi/KivoPixelFormat.h>

using namespace Varnholt::KivoApi;

// Decides by lookup alone which pixel formats can be analysed and which of them count as colour.
// The acceptance test lists the mono and Bayer formats itself and hands the rest to the colour
// test, so a format added to the colour list is accepted as well. A format on neither list gives
// false, as Bayer with 8 or 16 bits does.
bool IsAnalysisColorFormat(PixelFormat format)
{
    switch (static_cast<KivoPixelFormat>(format)) {
    case KivoPixelFormat::RGB8:
    case KivoPixelFormat::BGR8:
    case KivoPixelFormat::RGBa8:
    case KivoPixelFormat::BGRa8:
    case KivoPixelFormat::RGB10:
    case KivoPixelFormat::BGR10:
    case KivoPixelFormat::RGB12:
    case KivoPixelFormat::BGR12:
    case KivoPixelFormat::RGB14:
    case KivoPixelFormat::BGR14:
    case KivoPixelFormat::RGB16:
    case KivoPixelFormat::BGR16:
    case KivoPixelFormat::RGBa10:
    case KivoPixelFormat::RGBa12:
    case KivoPixelFormat::RGBa14:
    case KivoPixelFormat::RGBa16:
        return true;
    default:
        // BGRa with 10 to 16 bits is matched through the PixelFormats constants instead of case
        // labels.
        return format == PixelFormats::BGRa10 || format == PixelFormats::BGRa12 ||
               format == PixelFormats::BGRa14 || format == PixelFormats::BGRa16;
    }
}

// Accepted does not mean colour: BayerRG12 gives true here but false in IsAnalysisColorFormat.
bool IsAnalysisFormatAccepted(PixelFormat format)
{
    switch (static_cast<KivoPixelFormat>(format)) {
    case KivoPixelFormat::Mono8:
    case KivoPixelFormat::Mono10:
    case KivoPixelFormat::Mono12:
    case KivoPixelFormat::Mono14:
    case KivoPixelFormat::Mono16:
    case KivoPixelFormat::Mono10p:
    case KivoPixelFormat::Mono12p:
    case KivoPixelFormat::Mono14p:
    case KivoPixelFormat::BayerGR10:
    case KivoPixelFormat::BayerRG10:
    case KivoPixelFormat::BayerGB10:
    case KivoPixelFormat::BayerBG10:
    case KivoPixelFormat::BayerGR12:
    case KivoPixelFormat::BayerRG12:
    case KivoPixelFormat::BayerGB12:
    case KivoPixelFormat::BayerBG12:
    case KivoPixelFormat::BayerGR14:
    case KivoPixelFormat::BayerRG14:
    case KivoPixelFormat::BayerGB14:
    case KivoPixelFormat::BayerBG14:
        return true;
    default:
        return IsAnalysisColorFormat(format);
    }
}
