// A scratch image of the JPEG codec, destroyed (unlocked first) when it leaves scope.
#pragma once

#include "krt_image.h"

#include <cstdint>

namespace krtjpeg {

class ScratchImage {
public:
    ScratchImage() = default;
    explicit ScratchImage(uint32_t handle) : handle_(handle) {}
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;
    ~ScratchImage() { reset(); }
    // Creates a plain image; returns its handle or the creation status.
    uint32_t create()
    {
        reset();
        const uint32_t h = KRT_image_create();
        if (h <= 0xFFFF)
            handle_ = h;
        return h;
    }
    void reset()
    {
        if (handle_) {
            KRT_image_set_flags(handle_, KRT_FLAG_LOCKED, 0);
            KRT_image_destroy(handle_);
        }
        handle_ = 0;
    }
    uint32_t get() const { return handle_; }

private:
    uint32_t handle_ = 0;
};

} // namespace krtjpeg
