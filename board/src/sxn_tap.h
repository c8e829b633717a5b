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

// The reordering a channel's runs use is the one its last successful L2R pass committed, and
// nothing else: each build of the capture buffers makes one ready for them (mode, the pixel size
// they hold, a work buffer of their size), the end of the pass puts it in force when the pass
// succeeded and drops it when it failed. A refused commit so leaves mode, work buffer and kernels
// as they were. All of these run under the register lock, except the dispatcher, which runs on
// the thread that makes a buffer ready and takes the reordering in force as it finds it.

// Reorders one captured image in place according to the reordering in force; 0, or 8 with a
// report when the mode, depth or geometry cannot be served or the image does not fit its bytes
// (the image is then left as received).
ZnxStatus SXN_BufferProcess(SxnChan* psChan, const SxnTapImage& image);
// Make-ready of one buffer: under the channel's reordering lock, a buffer the board filled
// (status 2) has every one of its images reordered and becomes ready for the user (status 3), so
// that two threads never reorder one buffer twice. A reordering failure shows only as its report.
ZnxStatus SXN_BufferProcessReady(SxnChan* psChan, ZHC_Buffer* psBuffer);
// Called whenever the capture buffers are built, with the ring in place: the mode the tap mapping
// chose must serve the images as the buffers hold them (depth, width and height split into the
// taps, lines that hold their pixels), else 8 with a report naming them; then the work buffer is
// allocated. The result waits for SXN_BufferProcessCommit. A failure fails the build.
ZnxStatus SXN_BufferProcessInit(SxnChan* psChan);
// End of an L2R pass: a reordering made ready by its build goes in force when the pass succeeded
// (bApplied) and is dropped when it failed, the buffers then counting as stale.
void SXN_BufferProcessCommit(SxnChan* psChan, bool bApplied);
// Whether the buffers must be built again for the mode the tap mapping chose: another mode than the
// one in force (its work buffer and checks differ), or buffers left (or taken) by a failed pass.
bool SXN_BufferProcessNeedsBuild(SxnChan* psChan, uint32_t ulMode);
// The mode in force (0 before any build).
uint32_t SXN_BufferProcessMode(SxnChan* psChan);
// Frees the reordering state and the work buffer (channel close).
ZnxStatus SXN_BufferProcessFree(SxnChan* psChan);
