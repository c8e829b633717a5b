// The room of each caller's fixed buffer, kept from the moment the buffer is handed over.
#include "image_view.h"
#include "krt_internal.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace krt {
namespace {

// What an image's description says of the bytes its buffer holds.
struct Layout {
    uint32_t type = 0, width = 0, height = 0, stripLines = 0, bytesPerLine = 0, stripBytes = 0;

    explicit Layout(const tKRT_Image& image)
        : type(image.uiType), width(image.uiWidth), height(image.uiHeight), stripLines(image.uiStripLines),
          bytesPerLine(image.uiBytesPerLine), stripBytes(image.uiStripBytes)
    {
    }
    Layout() = default;
    bool operator==(const Layout& o) const
    {
        return std::tie(type, width, height, stripLines, bytesPerLine, stripBytes) ==
               std::tie(o.type, o.width, o.height, o.stripLines, o.bytesPerLine, o.stripBytes);
    }
    bool operator!=(const Layout& o) const { return !(*this == o); }
    // Bytes of the whole picture described, whether a strip holds all of its lines or none yet.
    uint64_t pictureBytes() const { return std::max<uint64_t>(stripBytes, uint64_t(height) * bytesPerLine); }
};

// The buffer a room belongs to (a record that holds another buffer has no room noted for it yet), whether the
// caller gave its size, and the description the library left on the image when its last call ended: a
// description other than that one at the next call is the caller's own.
struct Room {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    bool given = false;
    Layout left;
    bool library = false; // allocated by the library: the library frees it, whatever the image's flags say
};

std::mutex g_roomsMutex;
std::unordered_map<const tKRT_Image*, Room> g_rooms;

// Calls into the library on this thread that are under way: only the outermost one sees the caller's own
// description, the nested ones see what the outer call described.
thread_local unsigned t_callDepth = 0;

// The image's room, noted from its description when the library meets its buffer for the first time.
Room& roomOf(const tKRT_Image& image)
{
    Room& room = g_rooms[&image];
    if (room.data != image.pData) {
        // No size was given with this buffer: it holds the picture the image described when the library
        // first met it in place.
        // Its bytes are those the description gives, never more than the strip size last set on the record
        // (a setter of the lines or the width leaves that field as it was, the caller's word on an earlier
        // buffer); a record not yet described as a picture has the strip bytes its caller set.
        const uint64_t described = describedStripBytes(image);
        const uint64_t bytes = !described           ? image.uiStripBytes
                               : image.uiStripBytes ? std::min<uint64_t>(described, image.uiStripBytes)
                                                    : described;
        room = Room{image.pData, bytes, false, Layout(image)};
    }
    return room;
}

} // namespace

void handOverBuffer(const tKRT_Image& image, const uint8_t* data, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    if (data && bytes)
        g_rooms[&image] = Room{data, bytes, true, Layout(image)};
    else
        g_rooms.erase(&image);
}

void noteLibraryBuffer(const tKRT_Image& image, const uint8_t* data, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    if (data)
        g_rooms[&image] = Room{data, bytes, true, Layout(image), true};
    else
        g_rooms.erase(&image);
}

bool libraryBuffer(const tKRT_Image& image)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    const auto it = g_rooms.find(&image);
    return image.pData && it != g_rooms.end() && it->second.data == image.pData && it->second.library;
}

void moveBuffer(const tKRT_Image& from, const tKRT_Image& to)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    const auto it = g_rooms.find(&from);
    if (it == g_rooms.end() || it->second.data != from.pData) {
        g_rooms.erase(&to);
        return;
    }
    Room room = it->second;
    g_rooms.erase(it);
    room.left = Layout(to);
    g_rooms[&to] = room;
}

uint64_t heldBytes(const tKRT_Image& image)
{
    if (!image.pData)
        return 0;
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    return roomOf(image).bytes;
}

void forgetBuffer(const tKRT_Image& image)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    g_rooms.erase(&image);
}

uint64_t fixedRoom(const tKRT_Image& image)
{
    if (!fixedBuffer(image))
        return std::numeric_limits<uint64_t>::max();
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    return roomOf(image).bytes;
}

FixedBufferCall::FixedBufferCall(std::vector<const tKRT_Image*> images) : images_(std::move(images))
{
    if (t_callDepth++ != 0)
        return;
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    for (const tKRT_Image* image : images_) {
        if (!image || !image->pData)
            continue;
        Room& room = roomOf(*image);
        // A buffer of a size not given holds at least every picture its caller has described on it since: the
        // strip its lines and line length give (a count of strip bytes the caller left as the library set it,
        // after changing the lines alone, is not the caller's word). Over a picture the library described
        // beyond the buffer (a header read, a set-up), a change says nothing of the buffer: the caller hands
        // the buffer over again to say it is larger.
        if (!room.given && Layout(*image) != room.left && room.left.pictureBytes() <= room.bytes) {
            const uint64_t strip = uint64_t(image->uiStripLines) * image->uiBytesPerLine;
            room.bytes = std::max<uint64_t>(room.bytes, std::min<uint64_t>(strip, image->uiStripBytes));
            room.left = Layout(*image);
        }
    }
}

FixedBufferCall::~FixedBufferCall()
{
    if (--t_callDepth != 0)
        return;
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    for (const tKRT_Image* image : images_) {
        if (!image || !image->pData)
            continue;
        const auto it = g_rooms.find(image);
        if (it != g_rooms.end() && it->second.data == image->pData)
            it->second.left = Layout(*image);
    }
}

} // namespace krt
