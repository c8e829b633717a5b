// The room of each caller's fixed buffer, kept from the moment the buffer is handed over.
#include "krt_internal.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace krt {
namespace {

// The buffer a room belongs to: a record that holds another buffer has no room noted for it yet.
struct Room {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
};

std::mutex g_roomsMutex;
std::unordered_map<const tKRT_Image*, Room> g_rooms;

} // namespace

void handOverBuffer(const tKRT_Image& image, const uint8_t* data, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(g_roomsMutex);
    if (data && bytes)
        g_rooms[&image] = Room{data, bytes};
    else
        g_rooms.erase(&image);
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
    Room& room = g_rooms[&image];
    if (room.data != image.pData) {
        // No size was given with this buffer: it holds the picture the image described when the library
        // first met it in place.
        room = Room{image.pData, image.uiStripBytes};
    }
    return room.bytes;
}

} // namespace krt
