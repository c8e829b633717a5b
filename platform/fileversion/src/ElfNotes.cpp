// The ELF note walk: section headers of type SHT_NOTE, else program headers of type PT_NOTE.
#include "vh_fileversion.h"

#include <cstring>

namespace vhver {

namespace {

// Searches an ELF image in memory for the version note. ParseFileVersion settles class and byte
// order from the identification bytes, wraps the data in an Image, and hands the note regions
// named by the section table, then by the program headers, to FindInRegion. The first matching
// note wins. Image::Read and Image::At check nothing themselves, so a range has to pass Image::Has
// before either touches it.
constexpr uint32_t SHT_NOTE = 7;
constexpr uint32_t PT_NOTE = 4;

// Bounds-checked reads from the image in its byte order.
class Image {
public:
    Image(const uint8_t* data, size_t size, bool big) : data_(data), size_(size), big_(big) {}
    // Subtracting from size_ instead of adding offset and length keeps a huge offset from wrapping
    // round to a small sum that would pass.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    uint64_t Read(uint64_t offset, unsigned bytes) const
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            // Takes the most significant byte first in either order: bytes 01 02 give 0x0102 when
            // big_ is set and 0x0201 otherwise.
            const uint64_t b = data_[offset + (big_ ? i : bytes - 1 - i)];
            v = v << 8 | b;
        }
        return v;
    }
    const uint8_t* At(uint64_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

uint64_t Align4(uint64_t v)
{
    // Works in 64 bits so that a 32-bit size cannot wrap: 9 becomes 12, and 0xFFFFFFFD becomes
    // 0x100000000, not 0.
    return (v + 3) & ~uint64_t{3};
}

// Walks the notes of one region [offset, offset + size).
std::optional<FileVersion> FindInRegion(const Image& img, uint64_t offset, uint64_t size)
{
    if (!img.Has(offset, size))
        return std::nullopt;
    uint64_t pos = 0;
    // pos never exceeds size, so the unsigned difference cannot wrap; fewer than 12 bytes cannot
    // hold another note header.
    while (size - pos >= 12) {
        const uint64_t namesz = img.Read(offset + pos, 4);
        const uint64_t descsz = img.Read(offset + pos + 4, 4);
        const uint64_t type = img.Read(offset + pos + 8, 4);
        pos += 12;
        const uint64_t nameSpan = Align4(namesz), descSpan = Align4(descsz);
        if (nameSpan > size - pos)
            return std::nullopt;
        const uint64_t nameAt = offset + pos;
        pos += nameSpan;
        if (descsz > size - pos)
            return std::nullopt;
        const uint64_t descAt = offset + pos;
        pos += descSpan > size - pos ? size - pos : descSpan; // the last note may lack its padding
        // The 9 counts the owner name's terminating zero. With the name padded to 12, a matching
        // note takes 12 + 12 + 8 = 32 bytes.
        if (type == NT_VARNHOLT_VERSION && namesz == 9 && std::memcmp(img.At(nameAt), "Varnholt", 9) == 0 &&
            descsz == 8) {
            FileVersion v;
            for (int i = 0; i < 4; ++i)
                v.part[i] = static_cast<uint16_t>(img.Read(descAt + 2 * i, 2));
            return v;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<FileVersion> ParseFileVersion(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 16 ||
        std::memcmp(data,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return std::nullopt;
    const uint8_t cls = data[4], enc = data[5];
    if ((cls != 1 && cls != 2) || (enc != 1 && enc != 2))
        return std::nullopt;
    const bool wide = cls == 2;
    const Image img(data, size, enc == 2);
    const uint64_t headerSize = wide ? 64 : 52;
    if (!img.Has(0, headerSize))
        return std::nullopt;
    const unsigned word = wide ? 8 : 4;
    const uint64_t phoff = img.Read(wide ? 32 : 28, word);
    const uint64_t shoff = img.Read(wide ? 40 : 32, word);
    const uint64_t phentsize = img.Read(wide ? 54 : 42, 2), phnum = img.Read(wide ? 56 : 44, 2);
    const uint64_t shentsize = img.Read(wide ? 58 : 46, 2), shnum = img.Read(wide ? 60 : 48, 2);

    // Sections first: they survive in every file the build makes.
    const uint64_t shMin = wide ? 64 : 40;
    // Both factors are 16-bit values, so the product cannot overflow. Entries larger than the
    // minimum are accepted, which is why the loop steps by the file's own entry size.
    if (shoff != 0 && shnum != 0 && shentsize >= shMin && img.Has(shoff, shnum * shentsize)) {
        for (uint64_t i = 0; i < shnum; ++i) {
            const uint64_t sh = shoff + i * shentsize;
            if (img.Read(sh + 4, 4) != SHT_NOTE)
                continue;
            const uint64_t off = img.Read(sh + (wide ? 24 : 16), word);
            const uint64_t len = img.Read(sh + (wide ? 32 : 20), word);
            // A malformed region does not end the search; the next note section is still tried.
            if (auto v = FindInRegion(img, off, len))
                return v;
        }
    }
    const uint64_t phMin = wide ? 56 : 32;
    // Reached also when the section table is damaged or led to no matching note.
    if (phoff != 0 && phnum != 0 && phentsize >= phMin && img.Has(phoff, phnum * phentsize)) {
        for (uint64_t i = 0; i < phnum; ++i) {
            const uint64_t ph = phoff + i * phentsize;
            if (img.Read(ph, 4) != PT_NOTE)
                continue;
            const uint64_t off = img.Read(ph + (wide ? 8 : 4), word);
            const uint64_t len = img.Read(ph + (wide ? 32 : 16), word);
            if (auto v = FindInRegion(img, off, len))
                return v;
        }
    }
    return std::nullopt;
}

} // namespace vhver
