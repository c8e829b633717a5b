// Bounded text routines and record names.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "vhl_internal.h"
#include "vhl_os.h"

namespace vhl {

// Copies, joins, formats, duplicates, compares and splits C strings within a given size, and gives
// records their names. The writing routines cut text that is too long and still terminate it, so a
// shortened result counts as success. Names go through setName, which puts a placeholder in for a
// null name and relies on VHL_StrCopy for the limit; its field must therefore have room for
// VHL_NAME_SIZE bytes.
void setName(char* field, const char* name)
{
    VHL_StrCopy(field, VHL_NAME_SIZE, name != nullptr ? name : VHL_UNNAMED);
}

} // namespace vhl

extern "C" {

// Returns 0 even when the text was cut: with size 4, "abcdef" is stored as "abc". Bad arguments
// give -1 and leave the target untouched.
int VHL_StrCopy(char* pszDst, size_t size, const char* pszSrc)
{
    if (pszSrc == nullptr || pszDst == nullptr || size == 0)
        return -1;
    size_t length = strnlen(pszSrc, size - 1);
    // Source and target may overlap, which memcpy would not allow.
    std::memmove(pszDst, pszSrc, length);
    pszDst[length] = '\0';
    return 0;
}

int VHL_StrCat(char* pszDst, size_t size, const char* pszSrc)
{
    if (pszSrc == nullptr || pszDst == nullptr || size == 0)
        return -1;
    size_t used = strnlen(pszDst, size);
    if (used >= size) // not terminated within size: nothing fits, terminate at the end
        used = size - 1;
    // One byte is kept for the terminator. With size 8 and "abcde" in place, used is 5 and room is
    // 2, so appending "xyz" gives "abcdexy".
    size_t room = size - 1 - used;
    size_t length = strnlen(pszSrc, room);
    std::memmove(pszDst + used, pszSrc, length);
    pszDst[used + length] = '\0';
    return 0;
}

int VHL_VSnprintf(char* pszDst, size_t size, const char* pszFormat, va_list args)
{
    if (pszDst == nullptr || pszFormat == nullptr || size == 0)
        return -1;
    int wanted = std::vsnprintf(pszDst, size, pszFormat, args);
    if (wanted < 0) {
        // After a formatting error the buffer's content is not dependable, so it is made an empty
        // string.
        pszDst[0] = '\0';
        return -1;
    }
    // Returns the characters actually stored, unlike vsnprintf, which returns the length it
    // wanted: 12 wanted characters in a buffer of 8 give 7.
    return static_cast<size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

int VHL_Snprintf(char* pszDst, size_t size, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int result = VHL_VSnprintf(pszDst, size, pszFormat, args);
    va_end(args);
    return result;
}

ZnxStatus VHL_StrDup(char** ppszOut, size_t maxLen, const char* pszSrc)
{
    if (ppszOut == nullptr || pszSrc == nullptr || *ppszOut != nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // An empty source is a success without an allocation. The output stays null, so callers must
    // accept null after ZNX_STATUS_OK.
    if (pszSrc[0] == '\0')
        return ZNX_STATUS_OK;
    // Copies at most maxLen characters; the terminator comes on top, hence length + 1 below. The
    // new block belongs to the caller.
    size_t length = strnlen(pszSrc, maxLen);
    void* block = nullptr;
    ZnxStatus status = VHL_Malloc(&block, length + 1);
    if (status != ZNX_STATUS_OK)
        return status;
    char* copy = static_cast<char*>(block);
    std::memcpy(copy, pszSrc, length);
    copy[length] = '\0';
    *ppszOut = copy;
    return ZNX_STATUS_OK;
}

int VHL_StrNCmp(const char* pszA, size_t n, const char* pszB)
{
    // A null on either side gives 0, the same answer as equal text.
    if (pszA == nullptr || pszB == nullptr)
        return 0;
    return std::strncmp(pszA, pszB, n);
}

size_t VHL_StrToLower(char* psz)
{
    if (psz == nullptr)
        return 0;
    size_t length = 0;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 would become where char is signed.
    for (; psz[length] != '\0'; ++length)
        psz[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(psz[length])));
    return length;
}

// Splits the text in place and keeps its position in the caller's cursor, so separate texts can be
// split side by side. For "a,b" with "," the first call overwrites the comma, returns "a" and
// leaves the cursor on "b".
char* VHL_StrTok(char** ppszCursor, uint64_t* pullRemaining, const char* pszDelims)
{
    if (ppszCursor == nullptr || *ppszCursor == nullptr || pullRemaining == nullptr || pszDelims == nullptr)
        return nullptr;
    bool isDelim[256] = {};
    isDelim[0] = true; // the end of the text always ends a token
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(pszDelims); *d != 0; ++d)
        isDelim[*d] = true;

    char* cursor = *ppszCursor;
    uint64_t remaining = *pullRemaining;
    while (true) {
        if (*cursor == '\0' || remaining == 0) {
            *ppszCursor = cursor;
            *pullRemaining = remaining;
            return nullptr;
        }
        if (!isDelim[static_cast<unsigned char>(*cursor)])
            break;
        ++cursor;
        --remaining;
    }
    char* token = cursor;
    while (true) {
        if (*cursor == '\0') {
            *ppszCursor = cursor;
            *pullRemaining = remaining;
            return token;
        }
        if (isDelim[static_cast<unsigned char>(*cursor)]) {
            *cursor = '\0';
            *ppszCursor = cursor + 1;
            *pullRemaining = remaining;
            return token;
        }
        if (remaining == 0) {
            *ppszCursor = cursor;
            *pullRemaining = 0;
            return nullptr;
        }
        ++cursor;
        --remaining;
    }
}

// Writes the name at the very start of the record, so it fits only records that begin with a name
// field of VHL_NAME_SIZE bytes.
ZnxStatus VHL_ObjectNameSet(void* pvRecord, const char* pszName)
{
    if (pvRecord == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    vhl::setName(static_cast<char*>(pvRecord), pszName);
    return ZNX_STATUS_OK;
}

} // extern "C"
