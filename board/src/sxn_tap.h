// Host-side tap reordering of a channel: the per-buffer dispatcher and the channel's work buffer.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;

// Reorders one captured image in place according to the channel's processing mode; 0, or 8 with
// a report when the mode, depth or geometry cannot be served (the image is then left as received).
ZnxStatus SXN_BufferProcess(SxnChan* psChan, uint8_t* pbBuffer);
// Called whenever the capture buffers are built: checks that the mode is known and serves the
// destination depth, and (re)allocates the work buffer. A failure fails the build.
ZnxStatus SXN_BufferProcessInit(SxnChan* psChan);
// Frees the work buffer (channel close).
ZnxStatus SXN_BufferProcessFree(SxnChan* psChan);
