// The image-sequence interface: frames in order with a current frame, shared by the sequence rows,
// the recorder and the movie player.
#pragma once

#include <KivoApi/CImagePtr.h>

class IImageSequence {
public:
    virtual ~IImageSequence() = default;
    virtual int GetFrameCount() = 0;
    virtual int GetCurrentFrameIndex() = 0;
    // An empty handle when the current index does not name a frame.
    virtual Varnholt::KivoApi::CImagePtr GetCurrentFrame() = 0;
    // An index past the last frame is ignored.
    virtual void SetCurrentFrameIndex(int index) = 0;

protected:
    IImageSequence() = default;
    IImageSequence(const IImageSequence&) = default;
    IImageSequence& operator=(const IImageSequence&) = default;
};
