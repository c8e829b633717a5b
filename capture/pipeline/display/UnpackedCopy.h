// The unpacked copy of a bit-packed image that the display's pixel read-out reads from, and which
// image it was made from.
#pragma once

#include "PixelFormatHelpers.h"

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <memory>

// Not locked: the display keeps it under its display mutex, with the current image.
class CUnpackedCopy {
public:
    CUnpackedCopy();

    // The copy of the image in the unpacked format, converted anew unless the copy was made from this
    // image since the last Forget. The read-out may hold an image that is no longer the current one:
    // its copy then counts for that image alone.
    const Varnholt::KivoApi::CImage& Of(const Varnholt::KivoApi::CImagePtr& image,
                                        PixelFormat unpackedFormat);
    // A new current image was installed. Pooled images come back refilled at the same address, so a
    // copy made before counts for none of them.
    void Forget();

private:
    std::shared_ptr<Varnholt::KivoApi::CImage> m_copy;
    const Varnholt::KivoApi::IImage* m_source = nullptr;
};
