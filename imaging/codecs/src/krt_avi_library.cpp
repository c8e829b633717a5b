// The AVI library's start and end, its table of open files and its status messages.
#include "krt_avi_internal.h"

#include <cstring>
#include <mutex>
#include <unistd.h>

// The record keeps its 32-bit layout: fifteen fields of four bytes.
static_assert(sizeof(void*) != 4 || sizeof(tAVI_File) == 60, "tAVI_File must stay 60 bytes in 32-bit builds");

namespace krtavi {
namespace {

constexpr uint32_t kInitialisedMark = 0x205439BC;

// A slot is free while record is null. It owns the state, but not the record.
struct Slot {
    tAVI_File* record = nullptr;
    std::unique_ptr<FileState> state;
};

// The lock is recursive because lookup takes it itself and may be called by a holder. The table's
// size, set at library start, is the limit on open files.
struct Library {
    std::recursive_mutex lock;
    std::atomic<uint32_t> mark{0};
    std::atomic<tAVI_ErrorCallback> callback{nullptr};
    std::vector<Slot> table;
};

// Constructed on first use, so it does not depend on the initialisation order of other source
// files.
Library& library()
{
    static Library instance;
    return instance;
}

// An unknown code gives an empty string, so the error callback never receives null.
const char* message(uint32_t code)
{
    switch (code) {
    case AVI_INVALID_HANDLE:
        return "Invalid Handle";
    case AVI_NOT_INITIALIZED:
        return "Avi Library Not Initialized";
    case AVI_NULL_POINTER:
        return "Null Pointer Passed to Function";
    case AVI_MEMORY_ALLOCATION:
        return "Memory Allocation Error";
    case AVI_MEMORY_REALLOCATION:
        return "Memory Re-allocation Error";
    case AVI_MEMORY_BUFFER_FULL:
        return "Memory Buffer Full";
    case AVI_OUTPUT_FILE_OPEN:
        return "Output File Open Error";
    case AVI_HANDLE_IN_USE:
        return "Handle Already In Use";
    case AVI_INVALID_FILE_NAME:
        return "Invalid File Name";
    case AVI_FILE_WRITE:
        return "File Write Error";
    case AVI_INPUT_FILE_OPEN:
        return "Input File Open Error";
    case AVI_TOO_MANY_FILES:
        return "Number of Open Files Exceeded";
    case AVI_FILE_READ:
        return "File Read Error";
    case AVI_FILE_CORRUPT:
        return "Input File Corrupt";
    case AVI_READ_WRITE_MISMATCH:
        return "Read / Write Mismatch";
    case AVI_UNSUPPORTED:
        return "Unsupported Codec or File Type";
    case AVI_BEYOND_END:
        return "Read Beyond End of Sequence";
    case AVI_MULTI_THREADING:
        return "Multi-Threading Error";
    case AVI_CRITICAL_SECTION:
        return "Thread Critical Section Error";
    case AVI_INVALID_AUDIO:
        return "Invalid audio parameters";
    default:
        return "";
    }
}

// Indexed by codec number. It must keep eight entries, because codecInfo masks its argument to 0
// to 7.
const CodecInfo kCodecs[8] = {
    {"MJPG", 24, 3, "01dc", "MJPEG"},
    {nullptr, 24, 3, "01db", "24 BIT BGR"},
    {nullptr, 24, 3, "01db", "32 BIT BGR CUSTOM TYPE"},
    {nullptr, 24, 3, "01db", "48 BIT BGR CUSTOM TYPE"},
    {nullptr, 8, 1, "01db", "8 BIT MONO"},
    {nullptr, 8, 1, "01db", "16 BIT MONO CUSTOM TYPE"},
    {"MJPG", 24, 3, "01dc", "Interlaced MJPEG"},
    {nullptr, 24, 3, "01db", "Interlaced 24 BIT BGR"},
};

} // namespace

const char* statusText(uint32_t code)
{
    return message(code);
}

// Closing happens here, so dropping a state, whether by remove or by clearing the table, also
// closes its descriptor.
FileState::~FileState()
{
    if (fd >= 0)
        ::close(fd);
}

const CodecInfo& codecInfo(uint32_t codec)
{
    return kCodecs[codec & 7];
}

// The callback is read once into a local, so the pointer tested is the pointer called even if it
// is replaced meanwhile. It can run with the library lock held, as in AVI_Init_Library.
uint32_t fail(uint32_t code)
{
    const tAVI_ErrorCallback callback = library().callback.load();
    if (code != AVI_OK && callback)
        callback(message(code), code);
    return code;
}

bool initialised()
{
    return library().mark.load() == kInitialisedMark;
}

LibraryLock::LibraryLock()
{
    library().lock.lock();
}

LibraryLock::~LibraryLock()
{
    library().lock.unlock();
}

// Compares addresses only and does not read the record. Null is refused because free slots hold
// null. The state still belongs to the table, so the pointer is valid only until the record is
// removed.
FileState* lookup(const tAVI_File* record)
{
    LibraryLock lock;
    for (Slot& slot : library().table)
        if (slot.record == record && record)
            return slot.state.get();
    return nullptr;
}

bool inTable(const tAVI_File* record)
{
    for (const Slot& slot : library().table)
        if (slot.record == record)
            return true;
    return false;
}

// Names are compared as plain text, so two spellings of one path count as different files.
bool nameOpen(const std::string& name)
{
    for (const Slot& slot : library().table)
        if (slot.record && slot.state && slot.state->name == name)
            return true;
    return false;
}

// Takes the first free slot and points the record at its state. When the table is full, the state
// passed in is destroyed on return, which closes its file.
uint32_t enter(tAVI_File* record, std::unique_ptr<FileState> state)
{
    for (Slot& slot : library().table)
        if (!slot.record) {
            record->pState = state.get();
            slot.record = record;
            slot.state = std::move(state);
            return AVI_OK;
        }
    return AVI_TOO_MANY_FILES;
}

// Frees the slot and hands the state to the caller; the file closes when the caller drops it. The
// record's pState is left unchanged.
std::unique_ptr<FileState> remove(const tAVI_File* record)
{
    for (Slot& slot : library().table)
        if (slot.record == record && record) {
            slot.record = nullptr;
            return std::move(slot.state);
        }
    return nullptr;
}

// Low byte first: 0x1234 is appended as 0x34, 0x12. The wider appends are built on this one.
void Builder::u16(uint32_t v)
{
    u8(v);
    u8(v >> 8);
}

void Builder::u32(uint32_t v)
{
    u16(v);
    u16(v >> 16);
}

void Builder::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void Builder::fourcc(const char* text)
{
    for (int i = 0; i < 4; ++i)
        u8(text ? uint8_t(text[i]) : 0);
}

bool fourccIs(const uint8_t* data, const char* text)
{
    return std::memcmp(data, text, 4) == 0;
}

} // namespace krtavi

using namespace krtavi;

extern "C" {

KRT_API uint32_t AVI_Init_Library(tAVI_ErrorCallback pfnCallback, const uint32_t* puiMaxFiles)
{
    LibraryLock lock;
    Library& lib = library();
    // Set before the check below, so a second start still installs its callback.
    lib.callback = pfnCallback;
    if (initialised())
        return AVI_OK; // a second start keeps the files that are open
    try {
        lib.table.clear();
        lib.table.resize(puiMaxFiles ? *puiMaxFiles : AVI_DEFAULT_MAX_FILES);
    } catch (const std::exception&) {
        return fail(AVI_MEMORY_ALLOCATION);
    }
    // Set last, so initialised() turns true only once the table has its size.
    lib.mark = kInitialisedMark;
    return AVI_OK;
}

KRT_API uint32_t AVI_Close_Library(void)
{
    LibraryLock lock;
    Library& lib = library();
    lib.mark = 0;
    // The records outlive their states, so their pointers are cleared before the table destroys
    // what they point to.
    for (Slot& slot : lib.table)
        if (slot.record)
            slot.record->pState = nullptr;
    lib.table.clear();
    return AVI_OK;
}

} // extern "C"
