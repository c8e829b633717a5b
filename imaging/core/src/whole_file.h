// A file the library writes as one piece (an image, a table), put in place only when whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vhfile {
class FileSave;
}

namespace krt {

// Stands where a writer opened its file with fopen: the writer writes (and seeks) through get() as it
// did, into memory, and save() gives the whole content to the one save of the system's files, which
// puts it in place only once every byte is written (beside the earlier file, renamed over it) and never
// lets a write past the file-size limit raise SIGXFSZ against the program the library runs in. Until
// save() succeeds the earlier file of that name is as it was; a writer that gives up calls reset().
class WholeFile {
public:
    // Opens the save (a file that cannot be made fails here, as fopen did) and the stream.
    explicit WholeFile(const char* path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    explicit operator bool() const { return stream_ != nullptr; }
    FILE* get() const { return stream_; }
    // Gives the save up: nothing is written and the earlier file stays.
    void reset();
    // Puts the content in place; false when it could not be done whole (failure() then tells why).
    bool save();
    // "Failed to save <file>: <the system's reason>", for the report of a failed open or save.
    std::string failure() const;
    // The system's reason alone ("No such file or directory"), for writers whose messages say the rest.
    std::string reason() const;

    // The stream's memory: what it holds and where the writer stands. A character device (a terminal,
    // /dev/null) holds no earlier file to keep: its bytes go through as they are written. The bytes are
    // kept in pieces of kPiece bytes (the last one shorter): a file of a gigabyte or more needs no single
    // block of its size, which the address space of a 32-bit program seldom has free, nor the copy that
    // growing one block makes; the save writes them one after another.
    static constexpr size_t kPiece = size_t{1} << 22;
    struct Content {
        std::vector<std::string> pieces;
        uint64_t size = 0;
        uint64_t position = 0;
        vhfile::FileSave* through = nullptr;
    };

private:
    std::string path_;
    std::unique_ptr<vhfile::FileSave> save_;
    Content content_;
    FILE* stream_ = nullptr;
    int error_ = 0;
};

} // namespace krt
