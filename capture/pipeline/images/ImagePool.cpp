// The image pool: the shared state of the pool and its images' deleters.
#include "ImagePool.h"

#include "ReportError.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using Varnholt::KivoApi::CImage;

struct CImagePool::State {
    mutable std::mutex mutex;
    // Every image the pool owns, in creation order, and those not handed out, in the order they came back.
    std::vector<std::unique_ptr<CImage>> known;
    std::vector<CImage*> available;
    std::atomic<bool> deleteImages{false};
    // The pool went: images that come back are freed.
    bool closed = false;

    // Takes the image out of the known list (null when it is not there).
    std::unique_ptr<CImage> Forget(CImage* image)
    {
        auto it = std::find_if(known.begin(), known.end(),
                               [image](const std::unique_ptr<CImage>& p) { return p.get() == image; });
        if (it == known.end())
            return nullptr;
        std::unique_ptr<CImage> owned = std::move(*it);
        known.erase(it);
        return owned;
    }

    // The deleter of an image handed out: never throws.
    void GiveBack(CImage* image) noexcept
    {
        std::unique_ptr<CImage> freed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!deleteImages && !closed) {
                available.push_back(image);
                return;
            }
            freed = Forget(image);
        }
        if (!freed)
            ReportQualifiedError(CQualifiedError("Couldn't find image in image pool.", "",
                                                 ErrorSeverity::Error, "CImagePool"));
    }
};

CImagePool::CImagePool() : m_state(std::make_shared<State>()) {}

CImagePool::~CImagePool()
{
    std::vector<std::unique_ptr<CImage>> idle;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->closed = true;
    for (CImage* image : m_state->available)
        idle.push_back(m_state->Forget(image));
    m_state->available.clear();
}

std::shared_ptr<CImage> CImagePool::Get()
{
    CImage* image = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->available.empty()) {
            image = m_state->available.back();
            m_state->available.pop_back();
        } else {
            m_state->known.push_back(std::make_unique<CImage>());
            image = m_state->known.back().get();
        }
    }
    return std::shared_ptr<CImage>(image, [state = m_state](CImage* back) { state->GiveBack(back); });
}

void CImagePool::SetDeleteImageFlag(bool deleteImages)
{
    if (m_state->deleteImages == deleteImages)
        return;
    std::vector<std::unique_ptr<CImage>> idle;
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->deleteImages = deleteImages;
        if (!deleteImages)
            return;
        for (CImage* image : m_state->available) {
            idle.push_back(m_state->Forget(image));
            lost |= !idle.back();
        }
        m_state->available.clear();
    }
    if (lost)
        ReportQualifiedError(
            CQualifiedError("Couldn't find available image in list of known images in image pool.", "",
                            ErrorSeverity::Error, "CImagePool::SetDeleteImageFlag"));
}

size_t CImagePool::GetKnownCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->known.size();
}

size_t CImagePool::GetAvailableCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->available.size();
}
