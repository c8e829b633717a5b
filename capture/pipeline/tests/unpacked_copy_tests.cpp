// The pixel read-out's unpacked copy of a packed image: converted once per image, and never taken for
// the copy of another image (the read-out may still hold the image shown before).
#include "UnpackedCopy.h"

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::CImagePtrImpl;
using Varnholt::KivoApi::IImage;
using Varnholt::KivoApi::KivoPixelFormat;

namespace {

// A Mono12p image whose every pixel is the 12-bit value 0xVVV of the byte 0xVV.
CImagePtr PackedImage(uint8_t byte)
{
    auto image = std::make_shared<CImage>(8, 4, KivoPixelFormat::Mono12p);
    std::memset(image->GetData(), byte, image->GetByteCount());
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image)));
}

uint16_t FirstPixel(const CImage& copy)
{
    uint16_t value = 0;
    std::memcpy(&value, copy.GetData(), sizeof value);
    return value;
}

} // namespace

TEST(UnpackedCopy, ACopyCountsForTheImageItWasMadeFrom)
{
    const CImagePtr a = PackedImage(0x11);
    const CImagePtr b = PackedImage(0x22);
    CUnpackedCopy copy;
    EXPECT_EQ(FirstPixel(copy.Of(a, Varnholt::KivoApi::Mono12)), 0x111);

    // The display installs B while the read-out still holds A and unpacks it: later reads of B must
    // not take A's copy for B's.
    copy.Forget();
    EXPECT_EQ(FirstPixel(copy.Of(a, Varnholt::KivoApi::Mono12)), 0x111);
    EXPECT_EQ(FirstPixel(copy.Of(b, Varnholt::KivoApi::Mono12)), 0x222);
    EXPECT_EQ(FirstPixel(copy.Of(b, Varnholt::KivoApi::Mono12)), 0x222);

    // The same image object refilled (as the display's pool does) counts as new after Forget.
    std::memset(b->GetData(), 0x33, b->GetByteCount());
    copy.Forget();
    EXPECT_EQ(FirstPixel(copy.Of(b, Varnholt::KivoApi::Mono12)), 0x333);
}
