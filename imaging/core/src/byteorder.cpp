// Byte-order readers and writers for streams and memory, and the command-line splitter.
#include "krt_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// A missing byte enters the sum as the stream's end-of-file value; callers test the stream themselves.
uint32_t next(FILE* file)
{
    return uint32_t(std::fgetc(file));
}

// Cuts the text to KRT_CMD_TEXT - 1 characters and turns a null source into empty text. The
// destination must have room for KRT_CMD_TEXT bytes, because strncpy fills the unused rest with
// zeros.
void copyText(char* destination, const char* source)
{
    std::strncpy(destination, source ? source : "", KRT_CMD_TEXT - 1);
    // strncpy adds no terminator when the source fills the whole count, so the last byte is set
    // here.
    destination[KRT_CMD_TEXT - 1] = '\0';
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_fget_ui16i(FILE* pFile)
{
    // Each declarator is complete before the next one starts, so b0 is the first byte in the
    // stream. Two calls of next inside one sum would have no defined order.
    const uint32_t b0 = next(pFile), b1 = next(pFile);
    // Bytes 0x34, 0x12 give 0x1234. If the stream ends after a first byte of 5, an end-of-file
    // value of -1 makes the sum wrap to 0xFFFFFF05, which does not fit 16 bits.
    return b0 + 256u * b1;
}
KRT_API uint32_t KRT_fget_ui16m(FILE* pFile)
{
    const uint32_t b0 = next(pFile), b1 = next(pFile);
    return 256u * b0 + b1;
}
KRT_API uint32_t KRT_fget_ui32i(FILE* pFile)
{
    const uint32_t b0 = next(pFile), b1 = next(pFile), b2 = next(pFile), b3 = next(pFile);
    return b0 + (b1 << 8) + (b2 << 16) + (b3 << 24);
}
KRT_API uint32_t KRT_fget_ui32m(FILE* pFile)
{
    const uint32_t b0 = next(pFile), b1 = next(pFile), b2 = next(pFile), b3 = next(pFile);
    // The first byte is the most significant: 0x11, 0x22, 0x33, 0x44 give 0x11223344.
    return (b0 << 24) + (b1 << 16) + (b2 << 8) + b3;
}

KRT_API int32_t KRT_fput_ui8(FILE* pFile, uint32_t uiValue)
{
    return std::fputc(int(uiValue & 0xFF), pFile);
}
KRT_API int32_t KRT_fput_ui16i(FILE* pFile, uint32_t uiValue)
{
    std::fputc(int(uiValue & 0xFF), pFile);
    // The result is that of the last fputc, so 0x1234 writes 0x34, then 0x12, and returns 0x12.
    // The 16-bit and 32-bit writers that follow return their last byte in the same way.
    return std::fputc(int((uiValue >> 8) & 0xFF), pFile);
}
KRT_API int32_t KRT_fput_ui16m(FILE* pFile, uint32_t uiValue)
{
    std::fputc(int((uiValue >> 8) & 0xFF), pFile);
    return std::fputc(int(uiValue & 0xFF), pFile);
}
KRT_API int32_t KRT_fput_ui32i(FILE* pFile, uint32_t uiValue)
{
    std::fputc(int(uiValue & 0xFF), pFile);
    std::fputc(int((uiValue >> 8) & 0xFF), pFile);
    std::fputc(int((uiValue >> 16) & 0xFF), pFile);
    return std::fputc(int((uiValue >> 24) & 0xFF), pFile);
}
KRT_API int32_t KRT_fput_ui32m(FILE* pFile, uint32_t uiValue)
{
    std::fputc(int((uiValue >> 24) & 0xFF), pFile);
    std::fputc(int((uiValue >> 16) & 0xFF), pFile);
    std::fputc(int((uiValue >> 8) & 0xFF), pFile);
    return std::fputc(int(uiValue & 0xFF), pFile);
}

KRT_API uint32_t KRT_mget_ui16i(const void* pAddress)
{
    // Reading byte by byte lets the address have any alignment and gives the same value on a
    // machine of either byte order.
    const auto* p = static_cast<const uint8_t*>(pAddress);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
KRT_API uint32_t KRT_mget_ui16m(const void* pAddress)
{
    const auto* p = static_cast<const uint8_t*>(pAddress);
    return (uint32_t(p[0]) << 8) | p[1];
}
KRT_API uint32_t KRT_mget_ui32i(const void* pAddress)
{
    const auto* p = static_cast<const uint8_t*>(pAddress);
    // Each byte is widened to unsigned before its shift: a byte of 0x80 or more moved up by 24
    // would not fit a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
KRT_API uint32_t KRT_mget_ui32m(const void* pAddress)
{
    const auto* p = static_cast<const uint8_t*>(pAddress);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
KRT_API void KRT_mput_ui8(void* pAddress, uint32_t uiValue)
{
    *static_cast<uint8_t*>(pAddress) = uint8_t(uiValue);
}
KRT_API void KRT_mput_ui16i(void* pAddress, uint32_t uiValue)
{
    auto* p = static_cast<uint8_t*>(pAddress);
    p[0] = uint8_t(uiValue);
    // Bits above the low 16 are dropped: 0x51234 stores 0x34, 0x12.
    p[1] = uint8_t(uiValue >> 8);
}
KRT_API void KRT_mput_ui16m(void* pAddress, uint32_t uiValue)
{
    auto* p = static_cast<uint8_t*>(pAddress);
    p[0] = uint8_t(uiValue >> 8);
    p[1] = uint8_t(uiValue);
}
KRT_API void KRT_mput_ui32i(void* pAddress, uint32_t uiValue)
{
    auto* p = static_cast<uint8_t*>(pAddress);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uiValue >> (8 * i));
}
KRT_API void KRT_mput_ui32m(void* pAddress, uint32_t uiValue)
{
    auto* p = static_cast<uint8_t*>(pAddress);
    // The shift runs 24, 16, 8, 0, so 0x11223344 is stored as 0x11, 0x22, 0x33, 0x44.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uiValue >> (24 - 8 * i));
}

// Sorts the arguments into options and file names by their first character, each list in
// command-line order. A lone "-" counts as an option and an empty argument as a file name.
KRT_API uint32_t KRT_Util_ParseCommand(tKRT_CommandLine* psRecord, int32_t iArgCount, char** ppszArgs)
{
    if (!psRecord)
        return krt::fail("KRT_Util_ParseCommand", krt::status(KRT_ERR_BAD_PARAMETER), "No command record");
    // Clearing the record first leaves unused slots as empty texts and the program name empty when
    // there is none.
    std::memset(psRecord, 0, sizeof *psRecord);
    int32_t options = 0, files = 0;
    if (ppszArgs && iArgCount > 0 && ppszArgs[0])
        copyText(psRecord->szProgram, ppszArgs[0]);
    // Texts are cut to their 128-byte fields; options and file names beyond the record's three are left out
    // of the lists, and the counts say how many the lists hold, so that a caller never reads past them.
    for (int32_t i = 1; ppszArgs && i < iArgCount; ++i) {
        const char* arg = ppszArgs[i];
        if (!arg)
            continue;
        if (arg[0] == '-') {
            if (options < KRT_CMD_OPTIONS)
                copyText(psRecord->aszOptions[options], arg);
            ++options;
        } else {
            if (files < KRT_CMD_FILES)
                copyText(psRecord->aszFiles[files], arg);
            ++files;
        }
    }
    // The count is stored as passed, so it includes the program name and any null arguments the
    // loop skipped.
    psRecord->iArgCount = iArgCount;
    psRecord->iOptionCount = std::min<int32_t>(options, KRT_CMD_OPTIONS);
    psRecord->iFileCount = std::min<int32_t>(files, KRT_CMD_FILES);
    return 0;
}

} // extern "C"
