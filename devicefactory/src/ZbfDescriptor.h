// A buffer-library description owned by the image that uses it.
#pragma once

#include <zbf.h>

namespace Varnholt::KivoApi {

class ZbfDescriptor {
public:
    ZbfDescriptor() = default;
    ZbfDescriptor(const ZbfDescriptor&) = delete;
    ZbfDescriptor& operator=(const ZbfDescriptor&) = delete;
    ~ZbfDescriptor() { ZBF_BufferDestroy(&m_handle); }

    int32_t Create() { return ZBF_BufferCreate(&m_handle, ZBF_MODE_DESCRIPTION, 0, 0, nullptr); }
    // Null for an image that was not default-constructed; the buffer library refuses it.
    ZBF_HANDLE Get() const { return m_handle; }

private:
    ZBF_HANDLE m_handle = nullptr;
};

} // namespace Varnholt::KivoApi
