// Host-side tap reordering of a channel: the per-buffer dispatcher and the channel's work buffer.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct ZHC_Buffer;

// One captured image as the board stored it: pixels per line and lines actually captured (after
// subsampling, binning and field halving), the line pitch, and the bytes of the capture buffer
// that belong to this image; reordering never touches memory beyond them.
struct SxnTapImage {
    uint8_t* pbData;
    uint32_t ulWidth;
    uint32_t ulLines;
    uint64_t ullStride;
    uint64_t ullBytes;
};

// Reorders one captured image in place according to the channel's processing mode; 0, or 8 with
// a report when the mode, depth or geometry cannot be served or the image does not fit its bytes
// (the image is then left as received).
ZnxStatus SXN_BufferProcess(SxnChan* psChan, const SxnTapImage& image);
// Make-ready of one buffer: under the channel's reordering lock, a buffer the board filled
// (status 2) has every one of its images reordered and becomes ready for the user (status 3), so
// that two threads never reorder one buffer twice. A reordering failure shows only as its report.
ZnxStatus SXN_BufferProcessReady(SxnChan* psChan, ZHC_Buffer* psBuffer);
// Called whenever the capture buffers are built: checks that the mode is known and serves the
// destination depth, and (re)allocates the work buffer. A failure fails the build.
ZnxStatus SXN_BufferProcessInit(SxnChan* psChan);
// Frees the work buffer (channel close).
ZnxStatus SXN_BufferProcessFree(SxnChan* psChan);
