// A refused call leaves its outputs as it found them: the shape of the operations that describe their outputs
// on the way to learning whether they can fill them (several images, several steps of their own).
#pragma once

#include "image_view.h"
#include "krt_jpeg.h"
#include "strip_protocol.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace krtjpeg {
uint32_t dataCapacity(const tKRT_Image& image);
bool libraryData(const tKRT_Image& image, const uint8_t* data);
void releaseData(const uint8_t* data);
} // namespace krtjpeg

namespace krt {

// What a call may describe on an output: the record's fields, its colour map and occurrence record, and the
// description in its JPEG sub-record. A snapshot of the description alone never takes buffers back: an output
// whose call replaced its pixel buffer or its compressed data keeps the description that goes with them. A
// whole snapshot takes the buffers too (see keepWholeOnRefusal).
class OutputSnapshot {
public:
    // With `held`, the output's buffers are taken too: they are held back for the call (the library lets go
    // of them without freeing them) and their bytes noted, so that a refusal gives the output back whole.
    explicit OutputSnapshot(uint32_t handle, HeldBuffers* held = nullptr)
        : handle_(handle), image_(record(handle))
    {
        if (!image_)
            return;
        saved_ = *image_;
        if (image_->pCmap)
            cmap_.assign(image_->pCmap, image_->pCmap + 4 * KRT_CMAP_ENTRIES);
        if (image_->psCmapInfo)
            cmapInfo_ = std::make_unique<tKRT_CmapInfo>(*image_->psCmapInfo);
        if (image_->psJpeg)
            jpeg_ = std::make_unique<Tjpeg>(*image_->psJpeg);
        if (!held)
            return;
        whole_ = true;
        room_ = roomRestorer(*image_);
        if (image_->pData) {
            pixels_.assign(image_->pData, image_->pData + heldBytes(*image_));
            held->hold(image_->pData, HeldBuffers::Kind::pixels);
        }
        const Tjpeg* j = image_->psJpeg;
        if (j && j->pData && j->pData != image_->pData) {
            // The compressed data as far as they go, within what their buffer holds.
            const uint32_t length = std::min(j->uiDataLength, krtjpeg::dataCapacity(*image_));
            compressed_.assign(j->pData, j->pData + length);
            held->hold(j->pData, HeldBuffers::Kind::compressed);
        }
    }

    // Puts the output's description back, when it still holds the buffers it held; a whole snapshot gives the
    // output its buffers and their bytes back first.
    void restore() const
    {
        if (whole_)
            giveBuffersBack();
        tKRT_Image* now = record(handle_);
        if (!image_ || now != image_ || now->pData != saved_.pData || now->pCmap != saved_.pCmap ||
            now->psJpeg != saved_.psJpeg)
            return;
        if (now->psJpeg && (now->psJpeg->pData != jpeg_->pData || now->psJpeg->pFile != jpeg_->pFile))
            return;
        // An occurrence record the call made goes again; one the image had gets its contents back.
        if (now->psCmapInfo && !cmapInfo_)
            KRT_cmap_destroy_info(handle_);
        tKRT_CmapInfo* info = now->psCmapInfo;
        if (info && cmapInfo_)
            *info = *cmapInfo_;
        // Whose buffer the image holds goes with the buffer: a whole snapshot has given it back.
        const uint32_t ownership = whole_ ? 0 : KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED;
        const uint32_t flags = (saved_.uiFlags & ~ownership) | (now->uiFlags & ownership);
        *now = saved_;
        now->uiFlags = flags;
        now->psCmapInfo = info;
        if (now->pCmap && !cmap_.empty())
            std::memcpy(now->pCmap, cmap_.data(), cmap_.size());
        if (now->psJpeg)
            *now->psJpeg = *jpeg_;
    }

private:
    // The buffers the call gave the output go (those of the library's), the buffers it had come back with
    // their bytes and noted room.
    void giveBuffersBack() const
    {
        tKRT_Image* now = record(handle_);
        if (!image_ || now != image_)
            return;
        Tjpeg* j = now->psJpeg;
        const bool sameJpeg = j && jpeg_ && j == saved_.psJpeg;
        uint8_t* newPixels = now->pData;
        uint8_t* newCompressed = sameJpeg ? j->pData : nullptr;
        if (newPixels && newPixels != saved_.pData && libraryBuffer(*now))
            std::free(newPixels);
        if (newCompressed && newCompressed != jpeg_->pData && newCompressed != newPixels &&
            newCompressed != saved_.pData && krtjpeg::libraryData(*now, newCompressed))
            krtjpeg::releaseData(newCompressed);
        now->pData = saved_.pData;
        room_();
        if (now->pData && !pixels_.empty())
            std::memcpy(now->pData, pixels_.data(), pixels_.size());
        if (!sameJpeg)
            return;
        j->pData = jpeg_->pData;
        if (j->pData && !compressed_.empty())
            std::memcpy(j->pData, compressed_.data(), compressed_.size());
    }

    uint32_t handle_;
    tKRT_Image* image_;
    tKRT_Image saved_{};
    std::vector<uint8_t> cmap_;
    std::unique_ptr<tKRT_CmapInfo> cmapInfo_;
    std::unique_ptr<Tjpeg> jpeg_;
    bool whole_ = false;
    std::function<void()> room_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> compressed_;
};

// Runs a call's body for its outputs (their fixed buffers' rooms noted first, as every call that describes
// them does): when the body refuses or fails, each of the call's images (`images`: its outputs, and its
// inputs, whose strip a call may have made to cover the image) is described again as the call found it.
template <class Body>
uint32_t keepOnRefusal(std::initializer_list<uint32_t> outputs, std::initializer_list<uint32_t> images,
                       Body body)
{
    const FixedBuffers fixed(outputs);
    std::vector<OutputSnapshot> saved;
    saved.reserve(images.size());
    for (uint32_t h : images)
        saved.emplace_back(h);
    const uint32_t st = body();
    if (st != 0)
        for (const OutputSnapshot& s : saved)
            s.restore();
    return st;
}

// keepOnRefusal for a call that writes its outputs where they lie or gives them other buffers on the way to
// learning whether it succeeds (readers, decoders, encoders): a refusal gives each output back whole (its
// description, its buffers and their bytes, its compressed data), the other images their descriptions. The
// buffers an output held are freed only once the call has succeeded.
template <class Body>
uint32_t keepWholeOnRefusal(std::initializer_list<uint32_t> outputs, std::initializer_list<uint32_t> images,
                            Body body)
{
    const FixedBuffers fixed(outputs);
    HeldBuffers held;
    std::vector<OutputSnapshot> saved;
    saved.reserve(outputs.size() + images.size());
    std::vector<uint32_t> taken;
    for (uint32_t h : outputs)
        if (std::find(taken.begin(), taken.end(), h) == taken.end()) {
            saved.emplace_back(h, &held);
            taken.push_back(h);
        }
    for (uint32_t h : images)
        if (std::find(taken.begin(), taken.end(), h) == taken.end()) {
            saved.emplace_back(h);
            taken.push_back(h);
        }
    // A value up to 0xFFFF is a result (a reader's "last frame"), not a refusal.
    const uint32_t st = body();
    if (st > 0xFFFFu)
        for (const OutputSnapshot& s : saved)
            s.restore();
    else
        held.release();
    return st;
}

} // namespace krt
