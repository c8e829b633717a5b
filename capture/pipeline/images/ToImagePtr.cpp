// Wrapping a shared image into an image handle.
#include "ToImagePtr.h"

using namespace Varnholt::KivoApi;

CImagePtr ToImagePtr(std::shared_ptr<CImage> image)
{
    if (!image)
        return CImagePtr();
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(std::move(image))));
}
