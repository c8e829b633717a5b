// The image-observer interface: what every consumer of images implements.
#pragma once

#include <KivoApi/CImagePtr.h>

// Observers are owned and deleted as their concrete classes, never through this interface.
class IImageObserver {
public:
    // Called on the publisher's thread, which waits for it: return promptly. The observer owns its
    // copy of the handle and may keep the image (and an acquired image's buffer) as long as it likes.
    // An observer never changes the observer list of the subject that calls it from here.
    virtual void Update(Varnholt::KivoApi::CImagePtr image) = 0;

protected:
    IImageObserver() = default;
    IImageObserver(const IImageObserver&) = default;
    IImageObserver& operator=(const IImageObserver&) = default;
    ~IImageObserver() = default;
};
