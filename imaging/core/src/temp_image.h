// A scratch image of the library's own, destroyed on every path.
#pragma once

#include "krt_image.h"

namespace krt {

class TempImage {
public:
    TempImage() : handle_(KRT_image_create()) {}
    ~TempImage()
    {
        if (ok()) {
            // A buffer handed over as fixed is the scratch image's own all the same.
            KRT_image_set_flags(handle_, KRT_FLAG_LOCKED, 0);
            KRT_image_destroy(handle_);
        }
    }
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;
    bool ok() const { return handle_ < 0x10000u; }
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_;
};

} // namespace krt
