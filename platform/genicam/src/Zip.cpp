// Zip archives: the central directory is read to find the entry, zlib inflates it.
#include "Zip.h"

#include <Base/GCBase.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace GenApi::impl {

namespace {

// Pulls one XML description out of a zip archive in memory and returns it as a string.
// ExtractXmlFromZip searches backwards for the end record, follows it to the central directory,
// picks an entry there and jumps to that entry's local header for the data. Header fields are read
// through Reader, which checks them against the archive size, and damage is reported through fail
// as an exception. The limit here is 67108864 bytes.
constexpr size_t kMaxDescription = size_t(64) << 20;

[[noreturn]] void fail(const std::string& what)
{
    std::string msg = "Cannot read the zipped GenICam description: " + what;
    throw GenICam::RuntimeException(msg.c_str(), __FILE__, __LINE__);
}

// Bounds-checked little-endian reads over borrowed memory, so the archive must outlive the Reader.
// The bytes 50 4B read as 0x4B50.
struct Reader {
    const uint8_t* p;
    size_t size;
    uint32_t u16(size_t at) const
    {
        if (at + 2 > size)
            fail("archive truncated");
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8;
    }
    uint32_t u32(size_t at) const
    {
        if (at + 4 > size)
            fail("archive truncated");
        return u16(at) | u16(at + 2) << 16;
    }
};

bool endsWithXml(const std::string& name)
{
    // Without this guard size() - 4 would wrap around for shorter names and substr would throw.
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml";
}

} // namespace

std::string ExtractXmlFromZip(const void* data, size_t size)
{
    if (!data || size < 22)
        fail("archive too short");
    Reader r{static_cast<const uint8_t*>(data), size};
    // End-of-central-directory record: the last one within the final 64 KiB + 22 bytes.
    size_t eocd = std::string::npos;
    size_t lowest = size > 65557 ? size - 65557 : 0;
    // Starts at size - 22, the last place a whole record fits: a 100-byte archive is searched from
    // offset 78 downwards. Decrementing in the condition lets offset 0 be tested too.
    for (size_t i = size - 22 + 1; i-- > lowest;) {
        if (r.u32(i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos)
        fail("no end-of-directory record");
    uint32_t count = r.u16(eocd + 10);
    size_t dir = r.u32(eocd + 16);
    size_t chosen = std::string::npos;
    size_t at = dir;
    for (uint32_t i = 0; i < count; ++i) {
        if (r.u32(at) != 0x02014b50)
            fail("damaged central directory");
        uint32_t nameLen = r.u16(at + 28), extraLen = r.u16(at + 30), commentLen = r.u16(at + 32);
        if (at + 46 + nameLen > size)
            fail("archive truncated");
        std::string name(reinterpret_cast<const char*>(r.p + at + 46), nameLen);
        // The first match is kept, but the loop runs on, so a bad signature in a later record
        // still fails.
        if (chosen == std::string::npos && (endsWithXml(name) || count == 1))
            chosen = at;
        at += 46 + nameLen + extraLen + commentLen;
    }
    if (chosen == std::string::npos)
        fail("no XML entry in the archive");
    uint32_t method = r.u16(chosen + 10);
    size_t compressed = r.u32(chosen + 20);
    size_t uncompressed = r.u32(chosen + 24);
    size_t local = r.u32(chosen + 42);
    if (r.u32(local) != 0x04034b50)
        fail("damaged local header");
    // The local header's own name and extra lengths count here, since they may differ from the
    // directory's.
    size_t start = local + 30 + r.u16(local + 26) + r.u16(local + 28);
    // start is tested first so that size - start cannot wrap.
    if (start > size || compressed > size - start)
        fail("entry extends beyond the archive");
    // Descriptions are a few megabytes at most; the recorded size is not trusted for allocation.
    if (uncompressed > kMaxDescription)
        fail("entry too large");
    const uint8_t* src = r.p + start;
    if (method == 0) {
        if (compressed != uncompressed)
            fail("stored entry with inconsistent sizes");
        return std::string(reinterpret_cast<const char*>(src), compressed);
    }
    if (method != 8)
        fail("compression method " + std::to_string(method) + " is not supported");
    std::string out;
    z_stream z{};
    // Negative window bits select raw deflate, because zip entries carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        fail("zlib initialisation failed");
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = static_cast<uInt>(compressed);
    int rc = Z_OK;
    char chunk[65536];
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        // Output passes the recorded size by at most one chunk before inflating stops; the size
        // comparison after the loop then rejects it.
        if (out.size() > uncompressed)
            break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    // Comes before the checks because fail throws and would leave the zlib state allocated.
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() != uncompressed)
        fail("the entry does not inflate to its recorded size");
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    if (crc != r.u32(chosen + 16))
        fail("checksum mismatch");
    return out;
}

} // namespace GenApi::impl
