// The image interface through which the device factory and the consumer library hand out images.
#pragma once

#include <KivoApi/KivoPixelFormat.h>

#include <cstdint>

namespace Varnholt::KivoApi {

// Abstract image: pixel memory with its geometry and format. The operations keep this order,
// which the implementations in other libraries (delivered buffers, owned images) rely on.
class __attribute__((visibility("default"))) IImage {
public:
    virtual ~IImage() = default;
    virtual bool IsValid() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual KivoPixelFormat GetPixelFormat() const = 0;
    virtual void* GetData() = 0;
    virtual const void* GetData() const = 0;
    // Bytes from the start of one line to the start of the next.
    virtual uint64_t GetStride() const = 0;
    virtual uint64_t GetByteCount() const = 0;
    // The implementation's private context.
    virtual void* GetContext() const = 0;
};

} // namespace Varnholt::KivoApi
