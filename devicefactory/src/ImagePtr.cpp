// CImagePtr: the shared handle of an image.
#include <KivoApi/CImagePtr.h>

#include <stdexcept>

namespace Varnholt::KivoApi {

// Each handle owns a separate heap record, and that record holds the counted reference to the
// image. Copying a handle copies the record, so both share one image yet can be released or
// reassigned independently. Every constructor here allocates the record, which is why the methods
// dereference it unchecked.
CImagePtr::CImagePtr() : m_impl(std::make_unique<CImagePtrImpl>()) {}

CImagePtr::CImagePtr(const CImagePtr& other) : m_impl(std::make_unique<CImagePtrImpl>(*other.m_impl)) {}

CImagePtr::CImagePtr(const CImagePtrImpl& impl) : m_impl(std::make_unique<CImagePtrImpl>(impl)) {}

CImagePtr& CImagePtr::operator=(const CImagePtr& other)
{
    if (this != &other)
        *m_impl = *other.m_impl;
    return *this;
}

CImagePtr& CImagePtr::operator=(const CImagePtrImpl& impl)
{
    if (&impl != m_impl.get())
        *m_impl = impl;
    return *this;
}

CImagePtr::~CImagePtr() = default;

CImagePtr::operator IImage&() const
{
    // An empty handle has nothing to bind a reference to, so this conversion throws where get()
    // returns null.
    if (!*m_impl)
        throw std::runtime_error("Image is not valid");
    return **m_impl;
}

IImage* CImagePtr::get() const noexcept
{
    return m_impl->get();
}

IImage* CImagePtr::operator->() const noexcept
{
    return m_impl->get();
}

bool CImagePtr::IsValid() const noexcept
{
    return static_cast<bool>(*m_impl);
}

CImagePtr::operator bool() const noexcept
{
    return IsValid();
}

bool CImagePtr::IsUnique() const noexcept
{
    // Two handles on one image give a count of 2, hence false; an empty handle is not unique
    // either.
    return *m_impl && m_impl->use_count() == 1;
}

void CImagePtr::Release() noexcept
{
    // Empties the record but keeps it, so the handle can be assigned again.
    m_impl->reset();
}

} // namespace Varnholt::KivoApi
