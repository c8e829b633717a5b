// The AVI library's shared parts: status reports, the table of open files with its lock, the file
// layout constants and the descriptor helpers (shared with the other recordings) of the reader and the
// writer.
#pragma once

#include "krt_avi.h"
#include "whole_io.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krtavi {

// File layout (one fixed header, then segments of at most 20000 frames).
constexpr uint32_t kHeaderBytes = 263814;
constexpr uint32_t kSegmentHeadBytes = 320088;
constexpr uint32_t kEmptyMovi = 320068;
constexpr uint32_t kSuperEntries = 8192;
constexpr uint32_t kStdEntries = 20000;
constexpr uint32_t kStdIndexChunk = 160032;
constexpr uint32_t kSegmentLimit = 0x3FFFFE00;
constexpr uint32_t kDmlhSize = 248;

struct CodecInfo {
    const char* handler; // "MJPG" or null (uncompressed)
    uint16_t bitsPerPixel;
    uint32_t bytesPerPixel; // image size in the format: w x h x this
    const char* chunkId;
    const char* text; // in the OpenDML header
};
const CodecInfo& codecInfo(uint32_t codec); // codec 0..7

struct SuperEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
};
struct IndexEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Per-file state behind a record; the table owns it.
struct FileState {
    virtual ~FileState();
    int fd = -1;
    std::string name;
    std::atomic<bool> busy{false};
};

// The text of a status.
const char* statusText(uint32_t code);

// Reports a status through the installed callback and returns it (0 passes silently).
uint32_t fail(uint32_t code);

bool initialised();
// Under the library lock: the record's table state, null when the record is not in the table.
FileState* lookup(const tAVI_File* record);
bool nameOpen(const std::string& name); // caller holds the lock
// Enters the record with its state (caller holds the lock): 15 when the table is full.
uint32_t enter(tAVI_File* record, std::unique_ptr<FileState> state);
// Takes the record out of the table (caller holds the lock); null when it was not there.
std::unique_ptr<FileState> remove(const tAVI_File* record);
bool inTable(const tAVI_File* record); // caller holds the lock

// The library lock, taken by the open and close functions.
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

// Clears the busy flag of a state on every return of a frame call.
class BusyGuard {
public:
    explicit BusyGuard(FileState& state) : state_(state), taken_(!state.busy.exchange(true)) {}
    ~BusyGuard()
    {
        if (taken_)
            state_.busy = false;
    }
    bool taken() const { return taken_; }

private:
    FileState& state_;
    bool taken_;
};

using krt::readAt;
using krt::writeAll;
using krt::writeAt;

// Little-endian appends into a byte vector.
class Builder {
public:
    explicit Builder(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint32_t v) { out_.push_back(uint8_t(v)); }
    void u16(uint32_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void fourcc(const char* text); // four characters, or null for 0
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

bool fourccIs(const uint8_t* data, const char* text);

} // namespace krtavi
