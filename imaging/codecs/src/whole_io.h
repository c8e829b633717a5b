// Whole reads and writes at a file position through a descriptor, and frames appended to a recording
// whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace krt {

// Whole reads and writes at a position through lseek; false on any failure or short transfer.
bool readAt(int fd, uint64_t position, void* data, size_t size);
bool writeAt(int fd, uint64_t position, const void* data, size_t size);
bool writeAll(int fd, const void* data, size_t size);

// A part of what one frame puts into its file.
struct Piece {
    const void* data;
    size_t size;
};

enum class Appended {
    Whole,   // every piece is in the file, which now ends after them
    CutBack, // a write failed (a full disk): the file ends at the given end again, as before the frame
    Torn,    // a write failed and the file could not be cut back: part of the frame is left at its end
};

// Writes the pieces one after the other at `end`, the end of the recording's last whole frame, so that a
// reader of the file finds the frame whole or not at all.
Appended appendWhole(int fd, uint64_t end, std::initializer_list<Piece> pieces);

} // namespace krt
