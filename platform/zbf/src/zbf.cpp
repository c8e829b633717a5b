// Buffer descriptions: creation, items and the table of live descriptions.
#include "zbf.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

struct ZbfBuffer {
    // The braces zero the whole snapshot, which is what makes an item that was never set read as
    // 0.
    ZBF_DESCRIPTION items{};
    uintptr_t context = 0;
    ZBF_HANDLER handler = nullptr;
};

namespace {

// Every live description is known here, so that a stale or foreign handle is refused instead of
// followed. Descriptions are small and few; one lock serves them all.
struct Registry {
    // Guards the contents of the descriptions as well as the map: items are read and written with
    // it held, so another thread cannot destroy a description in the middle of a call.
    std::mutex mutex;
    // Each key is the address its own value holds. A lookup only compares addresses, so a handle
    // is checked without being dereferenced; erasing an entry frees the description unless it was
    // moved out first.
    std::unordered_map<ZbfBuffer*, std::unique_ptr<ZbfBuffer>> live;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Both ends are included. Only the range is checked: 0xC0022629 passes and 0x12345678 does not,
// and a code inside the range is not tested for a known layout here.
constexpr uint32_t kFirstFormat = 0xC0022601u;
constexpr uint32_t kLastFormat = 0xC002264Cu;

// Copies bytes instead of casting, so the caller's value may have any alignment or a wider type. A
// little-endian 64-bit 1920 starts with the bytes 80 07 00 00, which read as 1920.
uint32_t read32(const void* value)
{
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The caller must hold the registry lock. Each value is checked before it is stored, so a refused
// one leaves the description as it was.
int32_t setItem(ZBF_DESCRIPTION& d, uint32_t item, const void* value)
{
    // Handled before the null check, because here a null value is a legal address and clears the
    // one set earlier.
    if (item == ZBF_BUFF_ADDRESS) {
        d.address = value;
        return ZBF_OK;
    }
    if (value == nullptr)
        return ZBF_ERR_NULL_POINTER;
    const uint32_t v = read32(value);
    switch (item) {
    case ZBF_BUFF_WIDTH:
        d.width = v;
        return ZBF_OK;
    case ZBF_BUFF_HEIGHT:
        d.height = v;
        return ZBF_OK;
    case ZBF_BUFF_STRIDE:
        d.stride = v;
        return ZBF_OK;
    // Set the format first and the Bayer items after it; in the other order they are lost, even
    // when the format has not changed.
    case ZBF_DST_FORMAT:
        if (v < kFirstFormat || v > kLastFormat)
            return ZBF_ERR_INVALID_VALUE;
        d.format = v;
        // The Bayer arrangement and method belong to the format they were set for: a new format starts
        // without them (its own arrangement, the default method).
        d.bayerMethod = 0;
        d.bayerArrangement = 0;
        return ZBF_OK;
    case ZBF_BUFF_BAYDEC:
        // 0 is refused here and for the arrangement, so setting the format is the way back to the
        // unset state.
        if (v != ZBF_BAYDEC_BILINEAR && v != ZBF_BAYDEC_GRADIENT && v != ZBF_BAYDEC_REPLICATE)
            return ZBF_ERR_INVALID_VALUE;
        d.bayerMethod = v;
        return ZBF_OK;
    case ZBF_BUFF_BAYCOL:
        if (v != ZBF_BAYCOL_RG && v != ZBF_BAYCOL_GR && v != ZBF_BAYCOL_GB && v != ZBF_BAYCOL_BG)
            return ZBF_ERR_INVALID_VALUE;
        d.bayerArrangement = v;
        return ZBF_OK;
    case ZBF_BUFF_PACKED_OFFSET:
        // No packing group holds more than four pixels.
        if (v > 3)
            return ZBF_ERR_INVALID_VALUE;
        d.packedOffset = v;
        return ZBF_OK;
    default:
        return ZBF_ERR_UNKNOWN_ITEM;
    }
}

// Leaves v alone when it fails. The caller must hold the registry lock.
int32_t getItem(const ZBF_DESCRIPTION& d, uint32_t item, uint32_t& v)
{
    switch (item) {
    case ZBF_BUFF_WIDTH:
        v = d.width;
        return ZBF_OK;
    case ZBF_BUFF_HEIGHT:
        v = d.height;
        return ZBF_OK;
    case ZBF_BUFF_ADDRESS:
        return ZBF_ERR_NOT_READABLE;
    case ZBF_BUFF_STRIDE:
        v = d.stride;
        return ZBF_OK;
    case ZBF_DST_FORMAT:
        v = d.format;
        return ZBF_OK;
    case ZBF_BUFF_BAYDEC:
        v = d.bayerMethod;
        return ZBF_OK;
    case ZBF_BUFF_BAYCOL:
        v = d.bayerArrangement;
        return ZBF_OK;
    case ZBF_BUFF_PACKED_OFFSET:
        v = d.packedOffset;
        return ZBF_OK;
    default:
        return ZBF_ERR_UNKNOWN_ITEM;
    }
}

} // namespace

extern "C" {

ZBF_API int32_t ZBF_BufferCreate(ZBF_HANDLE* buffer, uint32_t mode, uint32_t flags, uintptr_t context,
                                 ZBF_HANDLER handler)
{
    if (buffer == nullptr)
        return ZBF_ERR_NULL_POINTER;
    *buffer = nullptr;
    if (mode != ZBF_MODE_DESCRIPTION || flags != 0)
        return ZBF_ERR_INVALID_MODE;
    // The non-throwing new and the catch below turn a lack of memory into a status code, so that
    // no bad_alloc leaves through the C interface.
    auto created = std::unique_ptr<ZbfBuffer>(new (std::nothrow) ZbfBuffer);
    if (!created)
        return ZBF_ERR_NO_MEMORY;
    created->context = context;
    created->handler = handler;
    // Taken before the move, which empties created. The caller's handle is filled in only after
    // the map owns the description, so on failure it stays null.
    ZbfBuffer* raw = created.get();
    try {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.live.emplace(raw, std::move(created));
    } catch (const std::bad_alloc&) {
        return ZBF_ERR_NO_MEMORY;
    }
    *buffer = raw;
    return ZBF_OK;
}

ZBF_API int32_t ZBF_BufferDestroy(ZBF_HANDLE* buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return ZBF_OK;
    Registry& r = registry();
    // Lives outside the locked block, so the description is freed after the lock has been
    // released. An unknown handle is refused and left unchanged in the caller's variable.
    std::unique_ptr<ZbfBuffer> doomed;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.live.find(*buffer);
        if (it == r.live.end())
            return ZBF_ERR_INVALID_HANDLE;
        doomed = std::move(it->second);
        r.live.erase(it);
    }
    *buffer = nullptr;
    return ZBF_OK;
}

ZBF_API int32_t ZBF_BufferParameterSet(ZBF_HANDLE buffer, uint32_t item, const void* value)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (buffer == nullptr || r.live.count(buffer) == 0)
        return ZBF_ERR_INVALID_HANDLE;
    return setItem(buffer->items, item, value);
}

ZBF_API int32_t ZBF_BufferParameterGet(ZBF_HANDLE buffer, uint32_t item, void* value)
{
    if (value == nullptr)
        return ZBF_ERR_NULL_POINTER;
    Registry& r = registry();
    // The result goes through a local, so the caller's memory is written only on success, and byte
    // by byte, whatever its alignment.
    uint32_t v = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (buffer == nullptr || r.live.count(buffer) == 0)
            return ZBF_ERR_INVALID_HANDLE;
        const int32_t status = getItem(buffer->items, item, v);
        if (status != ZBF_OK)
            return status;
    }
    std::memcpy(value, &v, sizeof v);
    return ZBF_OK;
}

ZBF_API int32_t ZBF_BufferDescribe(ZBF_HANDLE buffer, ZBF_DESCRIPTION* description)
{
    if (description == nullptr)
        return ZBF_ERR_NULL_POINTER;
    Registry& r = registry();
    // The whole structure is copied under one lock, so its fields belong together even while
    // another thread sets items. Only the address is copied, not the pixels: they must stay valid
    // for as long as the snapshot is used.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (buffer == nullptr || r.live.count(buffer) == 0)
        return ZBF_ERR_INVALID_HANDLE;
    *description = buffer->items;
    return ZBF_OK;
}

} // extern "C"
