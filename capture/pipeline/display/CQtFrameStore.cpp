// The frame the Qt renderer keeps in memory: re-making its storage.
#include "CQtFrameStore.h"

namespace Varnholt::KDL {

void CQtFrameStore::Allocate(uint32_t w, uint32_t h, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    busy = true;
    // The view goes first: it must never name storage that has moved.
    image = QImage();
    storage.assign(static_cast<size_t>(bytes), 0);
    width = w;
    height = h;
    if (w && h)
        image = QImage(storage.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w) * 4,
                       QImage::Format_RGBX8888);
    busy = false;
}

} // namespace Varnholt::KDL
