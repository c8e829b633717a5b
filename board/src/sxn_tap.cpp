// Host-side tap reordering of a channel: the reordering in force (mode, pixel size and work
// buffer), made ready by every build of the buffers and put in force by the L2R pass that built
// them once it has succeeded; the per-buffer dispatcher and its reports.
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
#include "sxn_fail.h"
#include "sxn_tap_kernels.h"

namespace {

constexpr const char* kRoutine = "SXN_BufferProcess";
constexpr const char* kInitRoutine = "SXN_BufferProcessInit";

// One reordering: the mode, the pixel size the buffers hold and the work buffer made for them.
struct Plan {
    uint32_t mode = 0;
    uint32_t bitsPerPixel = 0;
    std::shared_ptr<std::vector<uint8_t>> work;
};

// A channel's reorderings. The buffer ring's record has no field for them; one map keeps them with
// the channel until close.
struct ChannelTaps {
    Plan inForce; // what the dispatcher runs
    Plan ready;   // made by the build of the pass under way
    bool hasReady = false;
    // The buffers in place were built by a pass that failed: they are not those of the reordering
    // in force, so the next pass builds them again.
    bool stale = false;
    std::shared_ptr<std::mutex> reorder = std::make_shared<std::mutex>();
};

struct Channels {
    std::mutex mutex;
    std::map<const SxnChan*, ChannelTaps> taps;
};

Channels& channels()
{
    static Channels* c = new Channels(); // lives until exit; channels may close during exit
    return *c;
}

// The entry of the channel, made on first use; the caller holds the map's lock.
ChannelTaps& entry(const SxnChan* psChan)
{
    return channels().taps[psChan];
}

std::shared_ptr<std::mutex> reorderLock(const SxnChan* psChan)
{
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    return entry(psChan).reorder;
}

Plan planInForce(const SxnChan* psChan)
{
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.taps.find(psChan);
    return it == c.taps.end() ? Plan{} : it->second.inForce;
}

ZnxStatus check(SxnChan* psChan, const char* routine, uint32_t mode, const SxnTapGeometry& g)
{
    std::string message;
    const uint32_t st = SXN_TapGeometryCheck(mode, g, &message);
    // Through SXN_Fail: a judge of values that are put back keeps the reason rather than report it.
    if (st != 0)
        return SXN_Fail(psChan->psErrInfo, routine, static_cast<ZnxStatus>(st), "%s", message.c_str());
    return ZNX_STATUS_OK;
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

// The geometry the kernels of `mode` take from the image every buffer holds.
SxnTapGeometry ringGeometry(uint32_t mode, const SxnTapRingImage& ring)
{
    SxnTapImage image{nullptr, ring.ulWidth, ring.ulLines, ring.ullPitch, 0};
    finalGeometry(mode, image);
    return SxnTapGeometry{image.ulWidth, image.ulLines, image.ullStride, ring.ulBitsPerPixel};
}

ZnxStatus process(SxnChan* psChan, const Plan& plan, const SxnTapImage& image)
{
    const uint32_t mode = plan.mode;
    if (mode >= kSxnTapModeCount)
        return check(psChan, kRoutine, mode, SxnTapGeometry{});
    if (mode == 0)
        return ZNX_STATUS_OK;
    const SxnTapGeometry g{image.ulWidth, image.ulLines, image.ullStride, plan.bitsPerPixel};
    ZnxStatus st = check(psChan, kRoutine, mode, g);
    if (st != ZNX_STATUS_OK)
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
    // The plan holds its work buffer while in use, so a later plan cannot free it under the kernel.
    if (need > 0 && (!plan.work || plan.work->size() < need)) {
        VHL_ErrInfoReport(psChan->psErrInfo, kRoutine, ZNX_STATUS_BAD_PARAMETER,
                          "Work Buffer of %llu Bytes is too small for an Image of %llu Bytes",
                          static_cast<unsigned long long>(plan.work ? plan.work->size() : 0),
                          static_cast<unsigned long long>(need));
        return ZNX_STATUS_BAD_PARAMETER;
    }
    SXN_TapRun(mode, g, image.pbData, need > 0 ? plan.work->data() : nullptr);
    return ZNX_STATUS_OK;
}

} // namespace

ZnxStatus SXN_BufferProcess(SxnChan* psChan, const SxnTapImage& image)
{
    if (psChan == nullptr || image.pbData == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    return process(psChan, planInForce(psChan), image);
}

ZnxStatus SXN_BufferProcessCheck(SxnChan* psChan, const SxnTapRingImage& ring)
{
    if (psChan == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const uint32_t mode = psChan->sParams.ulHostProcessingMode;
    if (mode == 0)
        return ZNX_STATUS_OK;
    const ZnxStatus st = check(psChan, kInitRoutine, mode, ringGeometry(mode, ring));
    if (st != ZNX_STATUS_OK)
        return st;
    // The board writes every line from the destination x offset, while the kernels move whole
    // lines from their start (and rewrite the pitch around them): an image placed off the line
    // start would be reordered from the wrong bytes.
    if (ring.ulXOffset != 0)
        return SXN_Fail(psChan->psErrInfo, kInitRoutine, ZNX_STATUS_BAD_PARAMETER,
                        "Destination x offset %u cannot be taken by the reordering of processing mode %u",
                        ring.ulXOffset, mode);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferProcessInit(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const ZHC_Buffer* first = psChan->sBuffers.psFirst;
    if (first == nullptr)
        return SXN_Fail(psChan->psErrInfo, kInitRoutine, ZNX_STATUS_NULL_POINTER, "No Capture Buffers");
    Plan plan;
    plan.mode = psChan->sParams.ulHostProcessingMode;
    // The pixel size the buffers hold: the kernels and the mirror move pixels of that size.
    plan.bitsPerPixel = first->ulBitsPerPixelOut;
    if (plan.mode != 0) {
        // The image as every buffer holds it, checked again as built.
        const SxnTapRingImage ring{psChan->sBuffers.ulWidth, first->ulImageLines, first->ulPitch,
                                   plan.bitsPerPixel, first->ulDstXOffset};
        ZnxStatus st = SXN_BufferProcessCheck(psChan, ring);
        const uint64_t size =
            st == ZNX_STATUS_OK ? SXN_TapWorkSize(plan.mode, ringGeometry(plan.mode, ring)) : 0;
        if (size > 0) {
            try {
                plan.work = std::make_shared<std::vector<uint8_t>>(size);
            } catch (const std::bad_alloc&) {
                st = SXN_Fail(psChan->psErrInfo, kInitRoutine, ZNX_STATUS_NO_MEMORY,
                              "Failed to Allocate %llu Bytes for the Processing Buffer",
                              static_cast<unsigned long long>(size));
            }
        }
        if (st != ZNX_STATUS_OK) {
            // The failed build leaves the ring in force as it was; the next pass builds one again,
            // even for the settings in force before.
            Channels& c = channels();
            std::lock_guard<std::mutex> lock(c.mutex);
            entry(psChan).stale = true;
            return st;
        }
    }
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    ChannelTaps& t = entry(psChan);
    t.ready = std::move(plan);
    t.hasReady = true;
    return ZNX_STATUS_OK;
}

void SXN_BufferProcessCommit(SxnChan* psChan, bool bApplied)
{
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.taps.find(psChan);
    if (it == c.taps.end() || !it->second.hasReady)
        return;
    ChannelTaps& t = it->second;
    if (bApplied)
        t.inForce = std::move(t.ready);
    t.stale = !bApplied;
    t.ready = Plan{};
    t.hasReady = false;
}

bool SXN_BufferProcessNeedsBuild(SxnChan* psChan, uint32_t ulMode)
{
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.taps.find(psChan);
    if (it == c.taps.end())
        return ulMode != 0;
    return it->second.stale || it->second.inForce.mode != ulMode;
}

uint32_t SXN_BufferProcessMode(SxnChan* psChan)
{
    return planInForce(psChan).mode;
}

ZnxStatus SXN_BufferProcessFree(SxnChan* psChan)
{
    Channels& c = channels();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.taps.erase(psChan);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BufferProcessReady(SxnChan* psChan, ZHC_Buffer* psBuffer)
{
    if (psChan == nullptr || psBuffer == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    const std::shared_ptr<std::mutex> reorder = reorderLock(psChan);
    std::lock_guard<std::mutex> lock(*reorder);
    uint32_t status = 0;
    ZnxStatus st = ZHC_BufferStatusGet(psBuffer, &status, psChan->psErrInfo);
    if (st != ZNX_STATUS_OK || status != 2)
        return st;
    auto* data = static_cast<uint8_t*>(SXN_ZhcBufferData(psBuffer));
    const DVA_Buffer* block = psBuffer->apsData[0];
    // One plan for every image of the buffer.
    const Plan plan = planInForce(psChan);
    if (data != nullptr && block && block->psDvaLock && plan.mode != 0) {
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
            finalGeometry(plan.mode, image);
            (void)process(psChan, plan, image);
        }
    }
    return ZHC_BufferStatusSet(psBuffer, 3, psChan->psErrInfo);
}
