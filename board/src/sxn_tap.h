// Host-side tap reordering of a channel: the per-buffer dispatcher and the channel's work buffer.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct ZHC_Buffer;

// Reorders one captured image in place according to the channel's processing mode; 0, or 8 with
// a report when the mode, depth or geometry cannot be served (the image is then left as received).
ZnxStatus SXN_BufferProcess(SxnChan* psChan, uint8_t* pbBuffer);
// Make-ready of one buffer: under the channel's reordering lock, a buffer the board filled
// (status 2) has every one of its images reordered and becomes ready for the user (status 3), so
// that two threads never reorder one buffer twice. A reordering failure shows only as its report.
ZnxStatus SXN_BufferProcessReady(SxnChan* psChan, ZHC_Buffer* psBuffer);
// Called whenever the capture buffers are built: checks that the mode is known and serves the
// destination depth, and (re)allocates the work buffer. A failure fails the build.
ZnxStatus SXN_BufferProcessInit(SxnChan* psChan);
// Frees the work buffer (channel close).
ZnxStatus SXN_BufferProcessFree(SxnChan* psChan);
