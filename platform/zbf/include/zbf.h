// Buffer descriptions (libznxblx64): the ZBF_ functions that name a block of image memory with its
// geometry and pixel format, for the image-conversion library and its callers.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZBF_API __attribute__((visibility("default")))

typedef struct ZbfBuffer* ZBF_HANDLE;

// Notification handler that a creator may register. The description raises no notifications of its
// own, so the handler is kept with the description and never called.
typedef void (*ZBF_HANDLER)(ZBF_HANDLE buffer, uint32_t event, uintptr_t context);

// The one creation mode: a description of memory that belongs to the caller.
#define ZBF_MODE_DESCRIPTION 3u

// Items of a description. Every item but the address is a 32-bit value; values persist until they
// are set again, so a description can be re-described item by item.
#define ZBF_BUFF_WIDTH 1u          // width in pixels
#define ZBF_BUFF_HEIGHT 2u         // height in lines
#define ZBF_BUFF_ADDRESS 3u        // first pixel; the value argument itself is the address
#define ZBF_BUFF_STRIDE 4u         // bytes from one line to the next (the low 4 bytes are read)
#define ZBF_DST_FORMAT 7u          // pixel format as a core-library bus-format value
#define ZBF_BUFF_BAYDEC 9u         // Bayer demosaicing method (ZBF_BAYDEC_*)
#define ZBF_BUFF_BAYCOL 10u        // Bayer arrangement (ZBF_BAYCOL_*); overrides the format's own
#define ZBF_BUFF_PACKED_OFFSET 18u // packed data: pixels into its packing group of the first pixel

// Demosaicing methods.
#define ZBF_BAYDEC_BILINEAR 0x109u  // bilinear interpolation
#define ZBF_BAYDEC_GRADIENT 0x209u  // gradient-corrected bilinear (Malvar, He and Cutler, 2004)
#define ZBF_BAYDEC_REPLICATE 0x309u // nearest neighbour: each 2x2 cell shares its red, blue and greens

// Bayer arrangements, named by the first two pixels of the first line.
#define ZBF_BAYCOL_RG 0x10Au
#define ZBF_BAYCOL_GR 0x20Au
#define ZBF_BAYCOL_GB 0x30Au
#define ZBF_BAYCOL_BG 0x40Au

// Status codes; 0 is success.
#define ZBF_OK 0
#define ZBF_ERR_NULL_POINTER 1   // a required pointer argument is null
#define ZBF_ERR_INVALID_HANDLE 2 // not a live description
#define ZBF_ERR_INVALID_MODE 3   // creation mode or reserved argument not supported
#define ZBF_ERR_UNKNOWN_ITEM 4   // item identifier not known
#define ZBF_ERR_INVALID_VALUE 5  // value outside the item's domain
#define ZBF_ERR_NO_MEMORY 6      // the description could not be allocated
#define ZBF_ERR_NOT_READABLE 7   // the item cannot be given back in 32 bits (the address)

// Creates a description in *buffer. Mode must be ZBF_MODE_DESCRIPTION and flags 0; context is handed
// to the handler, which may be null.
ZBF_API int32_t ZBF_BufferCreate(ZBF_HANDLE* buffer, uint32_t mode, uint32_t flags, uintptr_t context,
                                 ZBF_HANDLER handler);
// Frees the description and clears *buffer; a null pointer or a null handle is harmless.
ZBF_API int32_t ZBF_BufferDestroy(ZBF_HANDLE* buffer);
// Sets one item from *value (4 bytes are read); for ZBF_BUFF_ADDRESS, value is the address itself.
ZBF_API int32_t ZBF_BufferParameterSet(ZBF_HANDLE buffer, uint32_t item, const void* value);
// Writes exactly 4 bytes: the value last set for the item (0 when it was never set).
ZBF_API int32_t ZBF_BufferParameterGet(ZBF_HANDLE buffer, uint32_t item, void* value);

// Snapshot of a whole description, for the image-conversion library.
typedef struct ZBF_DESCRIPTION {
    uint32_t width;
    uint32_t height;
    const void* address;
    uint32_t stride;
    uint32_t format;
    uint32_t bayerMethod;
    uint32_t bayerArrangement; // 0 when never set
    uint32_t packedOffset;
} ZBF_DESCRIPTION;

ZBF_API int32_t ZBF_BufferDescribe(ZBF_HANDLE buffer, ZBF_DESCRIPTION* description);

#ifdef __cplusplus
}
#endif
