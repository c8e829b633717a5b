// The image subject: an ordered list of observers that each published image is handed to.
#pragma once

#include "ImageObserver.h"

#include <KivoApi/CImagePtr.h>

#include <mutex>
#include <vector>

// Attach order is notification order; duplicates are kept. The list's mutex is held while Notify
// walks it, so a Detach that races a publisher returns only after the observer's Update is done and
// the observer may then be destroyed.
class CImageSubject {
public:
    using ObserverList = std::vector<IImageObserver*>;

    CImageSubject() = default;
    CImageSubject(const CImageSubject&) = delete;
    CImageSubject& operator=(const CImageSubject&) = delete;
    // Tells nobody: the observers stay as they are.
    virtual ~CImageSubject();

    void Attach(IImageObserver* observer);
    // Removes the first entry of the observer; the others keep their order. An observer that is not
    // attached leaves the list as it is.
    void Detach(IImageObserver* observer);
    // Each observer gets its own copy of the handle, in list order, on the caller's thread; the
    // subject's own reference goes last, after the list is let go.
    void Notify(Varnholt::KivoApi::CImagePtr image);

    // The whole list, for an owner that saves it, publishes to others for a while and restores it.
    ObserverList GetObservers() const;
    void SetObservers(ObserverList observers);

private:
    mutable std::mutex m_mutex;
    ObserverList m_observers;
};
