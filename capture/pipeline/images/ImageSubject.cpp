// The image subject's observer list and its notification walk.
#include "ImageSubject.h"

#include <algorithm>

using Varnholt::KivoApi::CImagePtr;

CImageSubject::~CImageSubject() = default;

void CImageSubject::Attach(IImageObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.push_back(observer);
}

void CImageSubject::Detach(IImageObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end())
        m_observers.erase(it);
}

void CImageSubject::Notify(CImagePtr image)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (IImageObserver* observer : m_observers)
            observer->Update(image);
    }
    // The last release may run the image's deleter (an acquired buffer is queued again): never
    // under the list's lock.
    image.Release();
}

CImageSubject::ObserverList CImageSubject::GetObservers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers;
}

void CImageSubject::SetObservers(ObserverList observers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers = std::move(observers);
}
