// The pixels a reader or decoder fills for the picture it has just described, kept apart from the image's old
// ones until the whole picture is in: a read that fails part-way (a cut or damaged file) leaves the image's
// buffer and its bytes as they were.
#pragma once

#include "krt_internal.h"

#include <cstdint>

namespace krt {

// Where the image's buffer is the library's to give up, the picture goes into a fresh strip of the library's
// that replaces the old buffer only on commit (no copy: the decoder writes where it would have written). A
// buffer that stays in place (a caller's) is written where it lies, as the picture is found: keeping its old
// bytes would cost a copy of the whole picture on every read that succeeds, so a read that fails part-way
// leaves in it what it had written (its image is described as before).
class StagedPixels {
public:
    StagedPixels() = default;
    ~StagedPixels();
    StagedPixels(const StagedPixels&) = delete;
    StagedPixels& operator=(const StagedPixels&) = delete;

    // In place of freeing the image's data and allocating its strip, for the picture it now describes
    // (checked): 0, or the failure of the allocation.
    uint32_t begin(uint32_t handle);
    // Where the picture's strip is to be written.
    uint8_t* data() const { return data_; }
    // The whole picture is in: the image's old data go (its compressed data too) and the strip is its buffer.
    void commit();

private:
    uint32_t handle_ = 0;
    uint8_t* data_ = nullptr;
    uint8_t* fresh_ = nullptr; // the library's new strip, not yet the image's
    bool inPlace_ = false;
    bool committed_ = false;
};

} // namespace krt
