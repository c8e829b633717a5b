// The shared owner behind a CImagePtr: a shared pointer to an image with its owner's deleter.
#pragma once

#include <KivoApi/IImage.h>
#include <KivoApi/KivoExport.h>

#include <memory>

namespace Varnholt::KivoApi {

class KIVO_API CImagePtrImpl : public std::shared_ptr<IImage> {
public:
    using std::shared_ptr<IImage>::shared_ptr;
    CImagePtrImpl() = default;
    CImagePtrImpl(std::shared_ptr<IImage> image) : std::shared_ptr<IImage>(std::move(image)) {}
};

} // namespace Varnholt::KivoApi
