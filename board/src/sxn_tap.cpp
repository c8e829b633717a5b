// Host-side tap reordering of a channel: geometry from the channel, the mode's checks and reports,
// and the channel's work buffer.
#include "sxn_tap.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_tap_kernels.h"

// Depth of a destination format, from the capture-buffer code; absent in builds without it.
ZnxStatus ZHC_DstFormatToBitsPerPixelIn(uint32_t ulFormat, uint32_t* pulBits, ErrInfo* psErrInfo)
    __attribute__((weak));

namespace {

constexpr const char* kRoutine = "SXN_BufferProcess";

// The work buffers of the channels, by channel. The buffer ring's record has no field for it;
// one map keeps the buffer with the channel until close.
struct WorkBuffers {
    std::mutex mutex;
    std::map<const SxnChan*, std::shared_ptr<std::vector<uint8_t>>> buffers;
    std::map<const SxnChan*, std::shared_ptr<std::mutex>> locks;
};

// One reordering lock per channel, made on first use and dropped at close.
std::shared_ptr<std::mutex> channelLock(const SxnChan* psChan);

WorkBuffers& workBuffers()
{
    static WorkBuffers* w = new WorkBuffers(); // lives until exit; channels may close during exit
    return *w;
}

std::shared_ptr<std::mutex> channelLock(const SxnChan* psChan)
{
    WorkBuffers& w = workBuffers();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto& l = w.locks[psChan];
    if (!l)
        l = std::make_shared<std::mutex>();
    return l;
}

bool needsDepth(uint32_t mode)
{
    return mode >= 17 && mode <= 19;
}

// The destination depth, for the modes that need it (others: 0).
ZnxStatus modeDepth(SxnChan* psChan, uint32_t mode, SxnTapGeometry& g)
{
    const SxnParamStore& s = psChan->sParams;
    g.ulBitsPerPixel = 0;
    if (!needsDepth(mode))
        return ZNX_STATUS_OK;
    if (ZHC_DstFormatToBitsPerPixelIn == nullptr) {
        VHL_ErrInfoReport(psChan->psErrInfo, kRoutine, ZNX_STATUS_NOT_SUPPORTED,
                          "No depth known for destination format 0x%08x", s.sRequested.ulBusFormat);
        return ZNX_STATUS_NOT_SUPPORTED;
    }
    return ZHC_DstFormatToBitsPerPixelIn(s.sRequested.ulBusFormat, &g.ulBitsPerPixel, psChan->psErrInfo);
}

ZnxStatus check(SxnChan* psChan, uint32_t mode, const SxnTapGeometry& g)
{
    std::string message;
    const uint32_t st = SXN_TapGeometryCheck(mode, g, &message);
    if (st != 0)
        VHL_ErrInfoReport(psChan->psErrInfo, kRoutine, static_cast<int32_t>(st), "%s", message.c_str());
    return static_cast<ZnxStatus>(st);
}

// The board captures two-tap cameras that send two image lines as one (modes 1 to 4 and 7 to
// 10) as lines twice as wide and half as many; the kernels take the image as it will be.
void finalGeometry(uint32_t mode, SxnTapImage& image)
{
    if ((mode >= 1 && mode <= 4) || (mode >= 7 && mode <= 10)) {
        image.ulWidth /= 2;
        image.ulLines *= 2;
        image.ullStride /= 2;
    }
}

} // namespace

ZnxStatus SXN_BufferProcess(SxnChan* psChan, const SxnTapImage& image)
{
    if (psChan == nullptr || image.pbData == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const uint32_t mode = psChan->sParams.ulHostProcessingMode;
    if (mode >= kSxnTapModeCount)
        return check(psChan, mode, SxnTapGeometry{});
    if (mode == 0)
        return ZNX_STATUS_OK;
    SxnTapGeometry g{image.ulWidth, image.ulLines, image.ullStride, 0};
    ZnxStatus st = modeDepth(psChan, mode, g);
    if (st != ZNX_STATUS_OK)
        return st;
    if ((st = check(psChan, mode, g)) != ZNX_STATUS_OK)
        return st;
    // The kernels read and write every line at its full pitch.
    if (uint64_t(g.ulHeight) * g.ullStride > image.ullBytes) {
        VHL_ErrInfoReport(psChan->psErrInfo, kRoutine, ZNX_STATUS_BAD_PARAMETER,
                          "Image of %u Lines of %llu Bytes does not fit its %llu Bytes of Buffer", g.ulHeight,
                          static_cast<unsigned long long>(g.ullStride),
                          static_cast<unsigned long long>(image.ullBytes));
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint64_t need = SXN_TapWorkSize(mode, g);
    // The buffer is held while in use, so a rebuild of the buffers cannot free it under the kernel;
    // the map's lock is not held across the work, so channels reorder in parallel.
    std::shared_ptr<std::vector<uint8_t>> work;
    if (need > 0) {
        WorkBuffers& w = workBuffers();
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            auto it = w.buffers.find(psChan);
            if (it != w.buffers.end())
                work = it->second;
        }
        if (!work || work->size() < need) {
            VHL_ErrInfoReport(psChan->psErrInfo, kRoutine, ZNX_STATUS_BAD_PARAMETER,
                              "Work Buffer of %llu Bytes is too small for an Image of %llu Bytes",
                              static_cast<unsigned long long>(work ? work->size() : 0),
                              static_cast<unsigned long long>(need));
            return ZNX_STATUS_BAD_PARAMETER;
        }
    }
    SXN_TapRun(mode, g, image.pbData, work ? work->data() : nullptr);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferProcessInit(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const uint32_t mode = psChan->sParams.ulHostProcessingMode;
    if (mode == 0)
        return ZNX_STATUS_OK;
    // The mode and the depth are checked here, so that a configuration the kernels cannot serve
    // fails the build of the buffers; the image geometry is checked with every image.
    SxnTapGeometry g{};
    ZnxStatus st = mode < kSxnTapModeCount ? modeDepth(psChan, mode, g) : ZNX_STATUS_OK;
    if (st != ZNX_STATUS_OK)
        return st;
    const SxnTapGeometry modeOnly{0, 0, 0, g.ulBitsPerPixel};
    if ((st = check(psChan, mode, modeOnly)) != ZNX_STATUS_OK)
        return st;
    {
        WorkBuffers& w = workBuffers();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.buffers.erase(psChan);
    }
    if (mode == 17)
        return ZNX_STATUS_OK; // the mirror works in place
    // One image of the capture buffers as built (pitch times lines captured); before any build,
    // the destination lengths asked for.
    const ZHC_Buffer* first = psChan->sBuffers.psFirst;
    const SxnLogical& r = psChan->sParams.sRequested;
    const uint64_t size = first ? uint64_t(first->ulPitch) * first->ulImageLines
                                : uint64_t(r.ulBufDstXlength) * r.ulBufDstYlength;
    std::shared_ptr<std::vector<uint8_t>> buffer;
    try {
        buffer = std::make_shared<std::vector<uint8_t>>(size);
    } catch (const std::bad_alloc&) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_BufferProcessInit", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate %llu Bytes for the Processing Buffer",
                          static_cast<unsigned long long>(size));
        return ZNX_STATUS_NO_MEMORY;
    }
    WorkBuffers& w = workBuffers();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.buffers[psChan] = std::move(buffer);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferProcessFree(SxnChan* psChan)
{
    WorkBuffers& w = workBuffers();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.buffers.erase(psChan);
    w.locks.erase(psChan);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferProcessReady(SxnChan* psChan, ZHC_Buffer* psBuffer)
{
    if (psChan == nullptr || psBuffer == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const std::shared_ptr<std::mutex> reorder = channelLock(psChan);
    std::lock_guard<std::mutex> lock(*reorder);
    uint32_t status = 0;
    ZnxStatus st = ZHC_BufferStatusGet(psBuffer, &status, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK || status != 2)
        return st;
    auto* data = static_cast<uint8_t*>(SXN_ZhcBufferData(psBuffer));
    const DVA_Buffer* block = psBuffer->apsData[0];
    if (data != nullptr && block && block->psDvaLock && psChan->sParams.ulHostProcessingMode != 0) {
        // Each image where the DMA program put it, with the lines it captured; the last image
        // ends with the block.
        const uint64_t blockBytes = block->psDvaLock->ullSize;
        const uint32_t images = psBuffer->ulImagesPerBuffer ? psBuffer->ulImagesPerBuffer : 1;
        const uint64_t perImage = psBuffer->ullBytesPerImage
                                      ? psBuffer->ullBytesPerImage
                                      : uint64_t(psBuffer->ulPitch) * psBuffer->ulImageLines;
        for (uint32_t i = 0; i < images; ++i) {
            const uint64_t offset = i * perImage;
            if (offset >= blockBytes)
                break;
            SxnTapImage image{data + offset, psChan->sBuffers.ulWidth, psBuffer->ulImageLines,
                              psBuffer->ulPitch, std::min(perImage, blockBytes - offset)};
            finalGeometry(psChan->sParams.ulHostProcessingMode, image);
            (void)SXN_BufferProcess(psChan, image);
        }
    }
    return ZHC_BufferStatusSet(psBuffer, 3, psChan->psErrInfo);
}
