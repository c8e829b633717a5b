// Shared internals of KrtZnx32: record look-up, reporting, the library lock and strip states.
#pragma once

#include "krt_image.h"

#include <cstdint>
#include <mutex>

namespace krt {

// Record of a handle, or null for an empty slot or a value outside 1..65535.
tKRT_Image* record(uint32_t handle);

// Reports a failure under the routine's name and hands the code back.
uint32_t fail(const char* routine, uint32_t code, const char* message = "");

bool started();
std::recursive_mutex& libraryMutex();

// The library lock for one scope; re-entrant like the lock it wraps.
class LibraryLock {
public:
    LibraryLock() : guard_(libraryMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

// Strip state of one strip-wise operation (process-wide, shared by all images).
struct StripState {
    uint16_t state = 1; // 1 idle, 2 inside an image
    int32_t count = 0;  // lines done in the current image
};
constexpr uint16_t kIdle = 1;
constexpr uint16_t kBusy = 2;

// A failed strip ends the image: the state goes back to idle so that the next call, on any image, starts
// with a fresh set-up instead of carrying on with a record that was never set up.
inline uint32_t stripFailed(StripState& state, uint32_t code)
{
    state.state = kIdle;
    return code;
}

// A caller's fixed buffer (KRT_FLAG_LOCKED with data) stays in place when a strip is allocated. A reader that
// gives the image a new description from a file may only fill it when the new strip is no larger than the one
// the buffer was described for.
inline bool fixedBufferTooSmall(const tKRT_Image& image, uint32_t describedStripBytes)
{
    return (image.uiFlags & KRT_FLAG_LOCKED) && image.pData && image.uiStripBytes > describedStripBytes;
}

// An image's description as a call found it, before the call describes the image anew for a picture it is to
// hold. Where the image's buffer is the caller's (fixed), the picture may need no more bytes than the buffer
// was described for; when it needs more the call is refused and the old description returns, so that the
// image still describes the buffer it has and a later call is measured against that buffer again. A call that
// fails for another reason after describing the image puts the old description back in the same way when
// the new one outgrows the buffer; only a call that describes without filling (a header read) keeps it.
class FixedBufferCheck {
public:
    explicit FixedBufferCheck(tKRT_Image& image) : image_(image), saved_(image) {}
    ~FixedBufferCheck()
    {
        if (!kept_)
            outgrown();
    }
    FixedBufferCheck(const FixedBufferCheck&) = delete;
    FixedBufferCheck& operator=(const FixedBufferCheck&) = delete;

    // The call describes the image without filling it: the new description stays whatever its size.
    void keep() { kept_ = true; }

    // Whether the image's fixed buffer is too small for its new description; if so, the old one is back.
    bool outgrown()
    {
        if (!fixedBufferTooSmall(image_, saved_.uiStripBytes))
            return false;
        image_.uiType = saved_.uiType;
        image_.uiDataWidth = saved_.uiDataWidth;
        image_.uiWidth = saved_.uiWidth;
        image_.uiHeight = saved_.uiHeight;
        image_.uiDepth = saved_.uiDepth;
        image_.uiAlignment = saved_.uiAlignment;
        image_.uiOutAlignment = saved_.uiOutAlignment;
        image_.uiPadding = saved_.uiPadding;
        image_.uiNumFrames = saved_.uiNumFrames;
        image_.uiFrame = saved_.uiFrame;
        image_.uiStripBytes = saved_.uiStripBytes;
        image_.uiFlags = saved_.uiFlags;
        image_.uiCmapSize = saved_.uiCmapSize;
        image_.uiStripLines = saved_.uiStripLines;
        image_.uiBytesPerLine = saved_.uiBytesPerLine;
        image_.uiFieldOrder = saved_.uiFieldOrder;
        return true;
    }

private:
    tKRT_Image& image_;
    const tKRT_Image saved_;
    bool kept_ = false;
};

// A writer into a caller's fixed buffer may write no more lines than the strip the buffer is described for.
inline bool fixedBufferOverrun(const tKRT_Image& image, uint32_t lines)
{
    return (image.uiFlags & KRT_FLAG_LOCKED) && image.pData &&
           uint64_t(lines) * image.uiBytesPerLine > image.uiStripBytes;
}

// Red, green, blue of the sixteen standard colours.
extern const uint8_t kStandardColours[16][3];

// Releases the shared tables that the library builds on first use.
void releaseSharedTables();
// The JPEG codec's shared decode tables.
void releaseJpegTables();

// Before every image is destroyed: closes the open files that read into images of their own and forgets
// the images that writers last wrote (under the library lock).
void releaseFileImages();
// The same for MJPEG files and stream handles: they are closed and their handles given back.
void releaseMjpegImages();
void releaseStreamImages();
// Destroy-all of the display handles.
void destroyDisplays();

constexpr uint32_t status(uint32_t cls, uint32_t detail = 0)
{
    return (cls << 16) | (detail & 0xFFFFu);
}

} // namespace krt

extern "C" uint32_t KRT_MRAW_InitLibrary(void);
