// The frame the Qt renderer keeps in memory: pixel storage, its image view, the paint rectangle and
// the busy flag, shared by the drawing widget and the back buffer.
#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Varnholt::KDL {

// A plain record rather than a widget: the back buffer dies on the display's processing thread,
// where no widget may be destroyed.
struct CQtFrameStore {
    std::mutex mutex;
    std::vector<uint8_t> storage;
    // Four bytes a pixel over the storage without a copy: the renderer writes blue, green, red and
    // an unused byte, which this view reads as red, green, blue and unused.
    QImage image;
    uint32_t width = 0;
    uint32_t height = 0;
    // Set while the renderer writes the storage or the storage is re-made.
    bool busy = false;
    // Where the widget paints, in its own coordinates; empty until the first presentation.
    QRect paintRect;
    // An update is on its way to the GUI thread: no second one is sent until it has run.
    std::atomic<bool> updatePending{false};

    // Re-makes the storage for width x height pixels of bytes bytes in all.
    void Allocate(uint32_t w, uint32_t h, uint64_t bytes);
};

} // namespace Varnholt::KDL
