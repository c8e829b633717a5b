// The one checked view of an image: the lines and line length its buffer's bytes cover. Every call that reads
// or writes an image's pixels where they lie takes its extent from this view, never from the raw description.
#pragma once

#include "krt_internal.h"

namespace krt {

// Bytes the image's buffer holds: the allocation for a buffer of the library's, the room for a caller's (the
// size handed over, else the picture described when the library first met the buffer); 0 without data.
uint64_t heldBytes(const tKRT_Image& image);

// Bytes of one line's pixels (width by pixel size, without padding).
uint64_t linePixelBytes(const tKRT_Image& image);

struct ImageView {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t bytesPerLine = 0;
    uint8_t* line(uint32_t y) const { return data + size_t(y) * bytesPerLine; }
};

// Which lines a call takes: the current strip's, or every line of the height (whole-image operations).
enum class Extent { Strip, Height };

// The view of an image, or a refusal reported under the routine's name: "No image data" for an image without
// a buffer, "Image described beyond its buffer" when the lines described (or a line's pixels) are not all in
// the bytes its buffer holds. Nothing of the image changes.
uint32_t viewImage(const char* routine, const tKRT_Image& image, ImageView& view, Extent extent = Extent::Strip);

// The same check for a record or a handle (an invalid handle is refused), for calls that go on with the record
// itself.
uint32_t checkView(const char* routine, const tKRT_Image& image, Extent extent = Extent::Strip);
// The check for a call that reads a given number of lines of the image (lines of another image's size).
uint32_t checkLines(const char* routine, const tKRT_Image& image, uint32_t lines);
// The same check for a handle (an invalid handle is refused), for calls that go on with the record itself.
uint32_t checkView(const char* routine, uint32_t handle, Extent extent = Extent::Strip);

} // namespace krt
