// The room of each caller's fixed buffer, kept from the moment the buffer is handed over.
#include "image_view.h"
#include "krt_internal.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace krtjpeg {
void releaseData(const uint8_t* data); // the compressed-data buffers' own release (JPEG records)
}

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

// Calls under way on this thread that hold their outputs' buffers back, the innermost last.
thread_local std::vector<HeldBuffers*> t_holders;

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
        room = Room{image.pData, image.uiStripBytes, false, Layout(image)};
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

std::function<void()> roomRestorer(const tKRT_Image& image)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    const auto it = g_rooms.find(&image);
    if (it == g_rooms.end())
        return [&image] { forgetBuffer(image); };
    const Room room = it->second;
    return [&image, room] {
        std::lock_guard<std::mutex> again(g_roomsMutex);
        g_rooms[&image] = room;
    };
}

HeldBuffers::HeldBuffers()
{
    t_holders.push_back(this);
}

HeldBuffers::~HeldBuffers()
{
    t_holders.erase(std::find(t_holders.begin(), t_holders.end(), this));
}

void HeldBuffers::hold(const uint8_t* data, Kind kind)
{
    if (data && !find(data))
        held_.push_back({data, kind, false});
}

HeldBuffers::Held* HeldBuffers::find(const uint8_t* data)
{
    for (Held& h : held_)
        if (h.data == data)
            return &h;
    return nullptr;
}

void HeldBuffers::release()
{
    const auto self = std::find(t_holders.begin(), t_holders.end(), this);
    std::vector<Held> toFree;
    for (const Held& h : held_) {
        if (!h.letGo)
            continue;
        // A call around this one that holds the buffer too may still be refused: the buffer waits for it.
        bool enclosing = false;
        for (auto it = t_holders.begin(); it != self && !enclosing; ++it)
            if (Held* outer = (*it)->find(h.data)) {
                outer->letGo = true;
                enclosing = true;
            }
        if (!enclosing)
            toFree.push_back(h);
    }
    held_.clear(); // nothing is held back any more: the frees below go through
    for (const Held& h : toFree) {
        if (h.kind == Kind::pixels)
            std::free(const_cast<uint8_t*>(h.data));
        else
            krtjpeg::releaseData(h.data);
    }
}

bool heldBack(const uint8_t* data)
{
    if (!data)
        return false;
    for (auto it = t_holders.rbegin(); it != t_holders.rend(); ++it)
        if (HeldBuffers::Held* h = (*it)->find(data)) {
            h->letGo = true;
            return true;
        }
    return false;
}

} // namespace krt
