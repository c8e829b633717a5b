// Shared internals of KrtZnx32: record look-up, reporting, the library lock and strip states.
#pragma once

#include "krt_image.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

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

constexpr uint16_t kIdle = 1;
constexpr uint16_t kBusy = 2;

// What a strip sequence was set up for on one image: the record and the description the strips rely on
// (an output's strips and buffer change strip by strip, its pixel type and size do not).
struct StripImage {
    const tKRT_Image* image = nullptr;
    uint16_t type = 0;
    uint32_t width = 0, height = 0, bytesPerLine = 0;
    bool operator==(const StripImage& o) const
    {
        return image == o.image && type == o.type && width == o.width && height == o.height &&
               bytesPerLine == o.bytesPerLine;
    }
};

// Strip state of one strip-wise operation (process-wide). A sequence belongs to the images it was set up for:
// a call on other images, or on images described anew since, starts a new sequence with a fresh set-up, and a
// sequence ends with the images it was set up for.
// The notes of the images are read by the end of any image, on whatever thread destroys it: they are written
// and read under the lock of every strip state (bind, boundTo), never directly.
struct StripState {
    uint16_t state = kIdle;              // kIdle, or kBusy inside an image
    int32_t count = 0;                   // lines done in the current image
    static constexpr size_t kImages = 4; // the most images an operation takes
    StripImage bound[kImages];
    // A sequence that holds more than its state for its images (a display's bitmap) lets it go here when one
    // of them goes: called on the thread that destroys the image, before its record is freed.
    std::function<void()> onImageGone;

    StripState();
    ~StripState();
    StripState(const StripState&) = delete;
    StripState& operator=(const StripState&) = delete;

    // The note of one image of a sequence: the input (first) with all of its description, an output with its
    // record, pixel type, size and line length as the set-up described them (its strips are the strips' own).
    static StripImage noteOf(uint32_t handle)
    {
        StripImage note;
        if (const tKRT_Image* r = record(handle)) {
            note.image = r;
            note.type = r->uiType;
            note.width = r->uiWidth;
            note.height = r->uiHeight;
            note.bytesPerLine = r->uiBytesPerLine;
        }
        return note;
    }
    void bind(std::initializer_list<uint32_t> handles);
    bool boundTo(std::initializer_list<uint32_t> handles) const;
    // A busy sequence on other images ends: the call sets up again.
    void claimFor(std::initializer_list<uint32_t> handles)
    {
        if (state != kIdle && !boundTo(handles))
            state = kIdle;
    }
};

// The image goes: every strip sequence set up for it ends (a later image in its place starts its own).
void endStripsOf(const tKRT_Image& image);

// A failed strip ends the image: the state goes back to idle so that the next call, on any image, starts
// with a fresh set-up instead of carrying on with a record that was never set up.
inline uint32_t stripFailed(StripState& state, uint32_t code)
{
    state.state = kIdle;
    return code;
}

// A caller's fixed buffer (KRT_FLAG_LOCKED with data) stays in place when a strip is allocated: every call
// writes into it where it lies.
inline bool fixedBuffer(const tKRT_Image& image)
{
    // A buffer the library does not own stays in place too: the library can neither free nor replace it.
    return (image.uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) && image.pData;
}

// The room of a fixed buffer is the buffer's size in bytes, known from the moment the buffer is handed over
// and never taken from the image's description afterwards: a call that describes a smaller picture leaves
// the room as it was, and one that describes a larger picture without filling it (a header read) does not
// make the buffer larger. A buffer handed over with its size has that room; one handed over without (the
// data pointer set alone) has the strip bytes its image described when a call first met the buffer in place.

// The caller hands the image a buffer of `bytes` bytes at `data`; 0 bytes: the size is not known.
void handOverBuffer(const tKRT_Image& image, const uint8_t* data, uint64_t bytes);
// The library allocated `bytes` bytes at `data` for the image (its own buffer, freed by the library).
void noteLibraryBuffer(const tKRT_Image& image, const uint8_t* data, uint64_t bytes);
// Whether the image's buffer is one the library allocated for it (and so frees, whatever its flags say).
bool libraryBuffer(const tKRT_Image& image);
// The buffer of `from` now belongs to `to` (a move): its room goes with it.
void moveBuffer(const tKRT_Image& from, const tKRT_Image& to);
// The image goes or lets its buffer go: no room is kept for it.
void forgetBuffer(const tKRT_Image& image);
// Bytes the image's fixed buffer holds; the largest value for an image whose buffer is the library's.
uint64_t fixedRoom(const tKRT_Image& image);

// One call of the library that may describe and fill the given images, from its start to its end. A buffer
// whose caller gave no size holds the picture its image described when the library first met it, and any
// larger one the caller has described on it since: a description the image has at the start of an outermost
// call, other than the one the library left at the end of the last, is the caller's. What the library
// describes itself (a header read, a smaller picture) never makes the room larger.
class FixedBufferCall {
public:
    explicit FixedBufferCall(std::vector<const tKRT_Image*> images);
    ~FixedBufferCall();
    FixedBufferCall(const FixedBufferCall&) = delete;
    FixedBufferCall& operator=(const FixedBufferCall&) = delete;

private:
    std::vector<const tKRT_Image*> images_;
};

// Whether a fixed buffer is too small for `bytes` bytes (a buffer of the library's never is).
inline bool fixedBufferTooSmall(const tKRT_Image& image, uint64_t bytes)
{
    return fixedBuffer(image) && bytes > fixedRoom(image);
}

// An image claims compressed data by its JPEG flag: they are its picture. Only a call that puts compressed
// data into an image claims them (claimCompressed); every call that puts another picture into it, writes over
// them or describes it anew ends the claim.
//
// Whether the image's compressed-data record holds bytes: the only compressed data the JPEG flag may claim.
bool holdsCompressed(const tKRT_Image& image);
// The image's compressed data are its picture: the JPEG flag is set, and noted as set by the call under way.
void claimCompressed(tKRT_Image& image);
// The image holds a picture of pixels that a call has just put there (or is writing over the buffer that held
// its compressed data): it claims no compressed data any more. The JPEG flag goes, the library's compressed
// data are freed and a caller's compressed-data buffer, which stays the image's, holds none. Every reader,
// decoder and copy that puts a picture into an image ends its claims here.
void endCompressedClaim(uint32_t handle);
// A call described the image anew without putting compressed data there: the claim ends, the compressed data
// left in their buffer (an enclosing call that is refused gives the claim back whole).
void dropCompressedClaim(tKRT_Image& image);

// The claims made during a call (keepOnRefusal): a call's outputs that it described anew and did not claim
// compressed data for claim none.
class ClaimLog {
public:
    ClaimLog();
    ~ClaimLog();
    ClaimLog(const ClaimLog&) = delete;
    ClaimLog& operator=(const ClaimLog&) = delete;
    // Where the log stands now, and whether an image was claimed since.
    static size_t mark();
    static bool claimedSince(const tKRT_Image* image, size_t mark);
};

// Bytes of the strip the image's description gives (its lines and the line length its type, width and
// alignment make), whatever the strip-size fields hold: 0 for a description no check accepts (or of no
// bytes).
uint64_t describedStripBytes(const tKRT_Image& image);

// An image's description as a call found it: the record's fields and the colour map's entries, which a
// description copied from another image brings along.
struct SavedDescription {
    explicit SavedDescription(const tKRT_Image& image) : record(image), heldCompressed(holdsCompressed(image))
    {
        if (image.pCmap)
            std::memcpy(cmap, image.pCmap, sizeof cmap);
    }
    tKRT_Image record;
    bool heldCompressed;
    uint8_t cmap[4 * KRT_CMAP_ENTRIES] = {};
};

// Puts back the description (type, size, strip, flags, frames, colour map) an image had when `saved` was
// taken. Whose buffer the image holds goes with the buffer, which stays; so does whether it holds compressed
// data: an image whose compressed data a call has ended is not flagged as holding them again.
inline void restoreDescription(tKRT_Image& image, const SavedDescription& saved)
{
    const tKRT_Image& old = saved.record;
    image.uiType = old.uiType;
    image.uiDataWidth = old.uiDataWidth;
    image.uiWidth = old.uiWidth;
    image.uiHeight = old.uiHeight;
    image.uiDepth = old.uiDepth;
    image.uiAlignment = old.uiAlignment;
    image.uiOutAlignment = old.uiOutAlignment;
    image.uiPadding = old.uiPadding;
    image.uiNumFrames = old.uiNumFrames;
    image.uiFrame = old.uiFrame;
    image.uiStripBytes = old.uiStripBytes;
    const uint32_t ownership = KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED;
    const bool claimEnded = saved.heldCompressed && !holdsCompressed(image);
    const uint32_t jpeg = (old.uiFlags & KRT_FLAG_JPEG) && !claimEnded ? KRT_FLAG_JPEG : 0;
    image.uiFlags = (old.uiFlags & ~(ownership | KRT_FLAG_JPEG)) | (image.uiFlags & ownership) | jpeg;
    image.uiCmapSize = old.uiCmapSize;
    image.uiStripLines = old.uiStripLines;
    image.uiBytesPerLine = old.uiBytesPerLine;
    image.uiFieldOrder = old.uiFieldOrder;
    if (image.pCmap && image.pCmap == old.pCmap)
        std::memcpy(image.pCmap, saved.cmap, sizeof saved.cmap);
}

// A call that describes an image before it knows whether it can fill it: a refused or failed call leaves the
// image described as it found it (the buffer it holds is unchanged, so is what describes it). The call says
// done() once the image holds what it now describes.
class DescriptionGuard {
public:
    explicit DescriptionGuard(tKRT_Image* image) : image_(image)
    {
        if (image_)
            saved_ = std::make_unique<SavedDescription>(*image_);
    }
    ~DescriptionGuard()
    {
        if (image_ && !done_)
            restoreDescription(*image_, *saved_);
    }
    DescriptionGuard(const DescriptionGuard&) = delete;
    DescriptionGuard& operator=(const DescriptionGuard&) = delete;
    // Hands a status back, and keeps the new description when it is a success.
    uint32_t finish(uint32_t status)
    {
        done_ = status == 0;
        return status;
    }
    void done() { done_ = true; }

private:
    tKRT_Image* image_;
    std::unique_ptr<SavedDescription> saved_;
    bool done_ = false;
};

// An image's description as a call found it, before the call describes the image anew for a picture it is to
// hold; the buffer's room is noted first, so that a buffer met for the first time gets the room its image
// described before the call. When the picture needs more bytes than the fixed buffer holds, the call is
// refused and the old description returns, so that the image still describes the buffer it has. A call that
// fails for another reason after describing the image puts the old description back in the same way when
// the new one outgrows the buffer; only a call that describes without filling (a header read) keeps it, and
// the next call that fills the image is measured against the buffer's room again.
class FixedBufferCheck {
public:
    explicit FixedBufferCheck(tKRT_Image& image)
        : call_({&image}), image_(image), saved_(image), room_(fixedRoom(image))
    {
    }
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
        if (!fixedBuffer(image_) || image_.uiStripBytes <= room_)
            return false;
        restoreDescription(image_, saved_);
        return true;
    }

private:
    FixedBufferCall call_;
    tKRT_Image& image_;
    const SavedDescription saved_;
    const uint64_t room_;
    bool kept_ = false;
};

// A call checks all it needs before it describes its output: the description `input` gives `output` (retyped
// to `type`, 0 keeps the input's) is made on a scratch image, checked (a failure reported under routine with
// "Corrupt image"), finished by the call (which may refuse) and measured against the output's fixed buffer.
// The output does not change.
uint32_t rehearseDescription(const char* routine, uint32_t input, uint32_t output, uint16_t type,
                             const std::function<uint32_t(tKRT_Image& staged)>& finish = {});

// Gives the image a fresh strip of the size it describes: the new buffer is had before the old data (and
// compressed data) go, so that a failure leaves the image as it was; a caller's fixed buffer stays in place.
uint32_t replaceStrip(uint32_t handle);

// A writer into a caller's fixed buffer may write no more lines than the buffer's room holds.
inline bool fixedBufferOverrun(const tKRT_Image& image, uint32_t lines)
{
    return fixedBufferTooSmall(image, uint64_t(lines) * image.uiBytesPerLine);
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

// An operation that gives its output a buffer of its own reads its input from another image: the same image
// as both would lose the pixels it reads. `inputs` are read, `outputs` described and filled.
inline uint32_t requireDistinct(const char* routine, std::initializer_list<uint32_t> inputs,
                                std::initializer_list<uint32_t> outputs)
{
    for (uint32_t in : inputs)
        for (uint32_t out : outputs)
            if (record(in) && record(in) == record(out))
                return fail(routine, status(KRT_ERR_BAD_PARAMETER),
                            "Input and output must be different images");
    return 0;
}

// A call that writes into an image where it lies (drawing, pixel operations, inserts) needs the strip the
// image describes to lie in its buffer (an image described beyond its bytes, by a call that describes without
// filling, does not hold it): the call is refused with nothing written. An image without data is left to the
// call's own test.
uint32_t requireHeldPicture(const char* routine, const tKRT_Image& image);

} // namespace krt

extern "C" uint32_t KRT_MRAW_InitLibrary(void);
