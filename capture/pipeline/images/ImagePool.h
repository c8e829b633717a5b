// The image pool: recycled images for a thread that copies one image per frame.
#pragma once

#include <KivoApi/CImage.h>

#include <memory>

// Images handed out come back to the pool when their last holder lets go, on that holder's thread.
// The pool never blocks: its state is shared with the deleters of the images out, so the pool may go
// before them, and an image that comes back after the pool went (or while the delete-image flag is
// set) is freed instead of kept.
class CImagePool {
public:
    CImagePool();
    CImagePool(const CImagePool&) = delete;
    CImagePool& operator=(const CImagePool&) = delete;
    // Frees the idle images at once; images out are freed when they come back.
    virtual ~CImagePool();

    // The image most recently given back, else a new empty one.
    std::shared_ptr<Varnholt::KivoApi::CImage> Get();
    // While set, images that come back are freed, and the idle ones are freed when it is set.
    void SetDeleteImageFlag(bool deleteImages);

    // Images the pool owns (idle and out), and the idle ones.
    size_t GetKnownCount() const;
    size_t GetAvailableCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
