// Shared handle of an image handed out by a device or an image pool.
#pragma once

#include <KivoApi/CImagePtrImpl.h>
#include <KivoApi/IImage.h>
#include <KivoApi/KivoExport.h>

#include <memory>

namespace Varnholt::KivoApi {

// Copies share the image; the image's deleter (chosen by whoever made the CImagePtrImpl) runs on the
// thread of the last holder to let go.
class KIVO_API CImagePtr {
public:
    CImagePtr();
    CImagePtr(const CImagePtr& other);
    CImagePtr(const CImagePtrImpl& impl);
    CImagePtr& operator=(const CImagePtr& other);
    CImagePtr& operator=(const CImagePtrImpl& impl);
    ~CImagePtr();

    // std::runtime_error "Image is not valid" for an empty handle.
    operator IImage&() const;
    IImage* get() const noexcept;
    IImage* operator->() const noexcept;
    bool IsValid() const noexcept;
    explicit operator bool() const noexcept;
    bool IsUnique() const noexcept;
    // Lets go of the image now; the handle stays usable.
    void Release() noexcept;

private:
    std::unique_ptr<CImagePtrImpl> m_impl;
};

} // namespace Varnholt::KivoApi
