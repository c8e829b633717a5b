// An image's claim of compressed data (its JPEG flag): made by the calls that put compressed data into it,
// ended by every call that puts another picture there or describes it anew.
#include "krt_internal.h"
#include "krt_jpeg.h"

#include <vector>

namespace krt {

namespace {

// The images claimed during the outermost call under way on this thread, and how deep the calls are. Only
// claims made inside a call are noted: no call outside one asks.
thread_local std::vector<const tKRT_Image*> t_claimed;
thread_local unsigned t_depth = 0;

} // namespace

bool holdsCompressed(const tKRT_Image& image)
{
    return image.psJpeg && image.psJpeg->pData && image.psJpeg->uiDataLength != 0;
}

void claimCompressed(tKRT_Image& image)
{
    image.uiFlags |= KRT_FLAG_JPEG;
    if (t_depth != 0)
        t_claimed.push_back(&image);
}

void endCompressedClaim(uint32_t handle)
{
    tKRT_Image* image = record(handle);
    if (!image)
        return;
    image->uiFlags &= ~KRT_FLAG_JPEG;
    if (!image->psJpeg)
        return;
    KRT_JPEG_free_data(handle); // the library's compressed data go
    Tjpeg& j = *image->psJpeg;
    j.uiDataLength = 0;
    j.pCurrent = j.pData;
}

void dropCompressedClaim(tKRT_Image& image)
{
    image.uiFlags &= ~KRT_FLAG_JPEG;
    if (!image.psJpeg)
        return;
    image.psJpeg->uiDataLength = 0;
    image.psJpeg->pCurrent = image.psJpeg->pData;
}

ClaimLog::ClaimLog()
{
    if (t_depth++ == 0)
        t_claimed.clear();
}

ClaimLog::~ClaimLog()
{
    if (--t_depth == 0)
        t_claimed.clear();
}

size_t ClaimLog::mark()
{
    return t_claimed.size();
}

bool ClaimLog::claimedSince(const tKRT_Image* image, size_t mark)
{
    for (size_t i = mark; i < t_claimed.size(); ++i)
        if (t_claimed[i] == image)
            return true;
    return false;
}

} // namespace krt
