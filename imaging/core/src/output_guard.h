// A refused call leaves its outputs as it found them: the shape of the operations that describe their outputs
// on the way to learning whether they can fill them (several images, several steps of their own).
#pragma once

#include "image_view.h"
#include "krt_jpeg.h"
#include "strip_protocol.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace krt {

// The compressed data an image claims in its own pixel buffer (a handle-style image's stream), which a call
// writing pixels where they lie writes over: a copy to tell afterwards whether it did (none when the image
// claims none there).
inline std::vector<uint8_t> sharedCompressed(const tKRT_Image& image)
{
    const Tjpeg* j = image.psJpeg;
    if (!(image.uiFlags & KRT_FLAG_JPEG) || !j || !j->pData || j->pData != image.pData || !j->uiDataLength)
        return {};
    return std::vector<uint8_t>(j->pData, j->pData + std::min<uint64_t>(j->uiDataLength, heldBytes(image)));
}

// A call that writes pixels into an image where they lie (drawing): when it has written over the compressed
// data the image claimed in the same buffer, the image claims them no more.
class WrittenInPlace {
public:
    explicit WrittenInPlace(uint32_t handle) : handle_(handle)
    {
        if (const tKRT_Image* image = record(handle))
            held_ = sharedCompressed(*image);
    }
    ~WrittenInPlace()
    {
        const tKRT_Image* image = record(handle_);
        if (!held_.empty() && image && image->pData &&
            std::memcmp(image->pData, held_.data(), held_.size()) != 0)
            endCompressedClaim(handle_);
    }
    WrittenInPlace(const WrittenInPlace&) = delete;
    WrittenInPlace& operator=(const WrittenInPlace&) = delete;

private:
    uint32_t handle_;
    std::vector<uint8_t> held_;
};

// What a call may describe on an output: the record's fields, its colour map and occurrence record, and the
// description in its JPEG sub-record. Buffers are never taken back: an output whose call replaced its pixel
// buffer or its compressed data keeps the description that goes with them.
class OutputSnapshot {
public:
    // `output`: the call describes the image (an input's description is the caller's word, whatever the
    // call reads of it).
    explicit OutputSnapshot(uint32_t handle, bool output = true)
        : handle_(handle), image_(record(handle)), output_(output), claims_(ClaimLog::mark())
    {
        if (!image_)
            return;
        saved_ = *image_;
        if (image_->pCmap)
            cmap_.assign(image_->pCmap, image_->pCmap + 4 * KRT_CMAP_ENTRIES);
        if (image_->psCmapInfo)
            cmapInfo_ = std::make_unique<tKRT_CmapInfo>(*image_->psCmapInfo);
        if (image_->psJpeg) {
            jpeg_ = std::make_unique<Tjpeg>(*image_->psJpeg);
            // Compressed data in the pixel buffer may be written over by the call: kept to tell whether they
            // were.
            sharedCompressed_ = sharedCompressed(*image_);
        }
    }

    // Puts the output's description back, when it still holds the buffers it held.
    void restore() const
    {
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
        // Compressed data that shared the buffer a call wrote a picture into part-way (a caller's, which
        // stays in place) are damaged: the claim the call ended stays ended. Compressed data the call ended
        // without writing over them are the image's again.
        const bool claimEnded =
            !sharedCompressed_.empty() && !holdsCompressed(*now) &&
            std::memcmp(now->pData, sharedCompressed_.data(), sharedCompressed_.size()) != 0;
        const uint32_t ownership = KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED;
        const uint32_t flags = (saved_.uiFlags & ~ownership) | (now->uiFlags & ownership);
        *now = saved_;
        now->uiFlags = flags;
        now->psCmapInfo = info;
        if (now->pCmap && !cmap_.empty())
            std::memcpy(now->pCmap, cmap_.data(), cmap_.size());
        if (now->psJpeg) {
            *now->psJpeg = *jpeg_;
            if (claimEnded) {
                now->uiFlags &= ~KRT_FLAG_JPEG;
                now->psJpeg->uiDataLength = 0;
                now->psJpeg->pCurrent = now->psJpeg->pData;
            }
        }
    }

    // After a call that succeeded: an output the call described as another picture, without putting
    // compressed data there, claims none; nor does an image whose compressed data in its pixel buffer (a
    // caller's, which stays in place) the call wrote pixels over.
    void settle() const
    {
        tKRT_Image* now = record(handle_);
        if (!image_ || now != image_ || !now->psJpeg || ClaimLog::claimedSince(now, claims_))
            return;
        if (!(now->uiFlags & KRT_FLAG_JPEG)) {
            // A claim the call ended (an output described anew by its input's parameters, of whatever size)
            // ends whole: the compressed data left in the buffer are no longer the image's.
            if (output_ && (saved_.uiFlags & KRT_FLAG_JPEG))
                dropCompressedClaim(*now);
            return;
        }
        if (output_ && (now->uiType != saved_.uiType || now->uiWidth != saved_.uiWidth ||
                        now->uiHeight != saved_.uiHeight || now->uiDepth != saved_.uiDepth)) {
            dropCompressedClaim(*now);
            return;
        }
        if (!sharedCompressed_.empty() && now->psJpeg->pData == jpeg_->pData && now->pData == jpeg_->pData &&
            now->psJpeg->uiDataLength == jpeg_->uiDataLength &&
            std::memcmp(now->pData, sharedCompressed_.data(), sharedCompressed_.size()) != 0)
            endCompressedClaim(handle_);
    }

private:
    uint32_t handle_;
    tKRT_Image* image_;
    bool output_;
    size_t claims_; // the claims made before the call
    tKRT_Image saved_{};
    std::vector<uint8_t> cmap_;
    std::unique_ptr<tKRT_CmapInfo> cmapInfo_;
    std::unique_ptr<Tjpeg> jpeg_;
    std::vector<uint8_t> sharedCompressed_;
};

// Runs a call's body for its outputs (their fixed buffers' rooms noted first, as every call that describes
// them does): when the body refuses or fails, each of the call's images (`images`: its outputs, and its
// inputs, whose strip a call may have made to cover the image) is described again as the call found it; when
// it succeeds, an image whose compressed data in its pixel buffer the call wrote over claims them no more.
template <class Body>
uint32_t keepOnRefusal(std::initializer_list<uint32_t> outputs, std::initializer_list<uint32_t> images,
                       Body body)
{
    const FixedBuffers fixed(outputs);
    const ClaimLog claims;
    std::vector<OutputSnapshot> saved;
    saved.reserve(images.size());
    for (uint32_t h : images)
        saved.emplace_back(h, std::find(outputs.begin(), outputs.end(), h) != outputs.end());
    const uint32_t st = body();
    for (const OutputSnapshot& s : saved)
        if (st != 0)
            s.restore();
        else
            s.settle();
    return st;
}

} // namespace krt
