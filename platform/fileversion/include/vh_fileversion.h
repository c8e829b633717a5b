// File version records of the system's deliverables: an ELF note "Varnholt" of four 16-bit numbers.
//
// Every program and library of the system carries a note section (type NT_VARNHOLT_VERSION, owner
// "Varnholt") whose descriptor holds major, minor, patch and build number as 16-bit numbers in the
// file's byte order. A file without the note has no version information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vhver {

constexpr uint32_t NT_VARNHOLT_VERSION = 1;

struct FileVersion {
    uint16_t part[4] = {0, 0, 0, 0}; // major, minor, patch, build

    // The two 32-bit words of a Windows fixed file information record.
    uint32_t Ms() const { return static_cast<uint32_t>(part[0]) << 16 | part[1]; }
    uint32_t Ls() const { return static_cast<uint32_t>(part[2]) << 16 | part[3]; }
    std::string Text() const; // "major.minor.patch.build"
};

// Finds the note in an ELF32 or ELF64 image in memory (either byte order). Every offset and
// size is checked against the image; anything malformed answers "no version information".
std::optional<FileVersion> ParseFileVersion(const uint8_t* data, size_t size);

// Reads the file (regular files only, up to 256 MiB) and parses it.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

} // namespace vhver
