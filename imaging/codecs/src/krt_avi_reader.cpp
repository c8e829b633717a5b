// The AVI reader: header and OpenDML index parsing, every size checked against the file, the walk of the
// movie lists of a file whose index or count is missing or short (a recording killed or cut), and frame
// reads.
#include "krt_avi_internal.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krtavi {
namespace {

struct ReaderState : FileState {
    uint64_t fileSize = 0;
    uint32_t codec = 0;
    uint32_t frames = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t microSecPerFrame = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint32_t channels = 0;
    uint32_t bufferSize = 0; // what the video buffer holds
    uint32_t audioBytesPerFrame = 0;
    uint32_t audioFramesPerChunk = 1;
    bool audio = false;
    // The audio format of a stream whose header counts no samples: a recording that never closed counts
    // none, though its chunks may hold them.
    bool audioFormatUsable = false;
    uint32_t formatRate = 0, formatBits = 0, formatChannels = 0;
    uint64_t moviSearch = 0; // where the chunks after the header lists begin
    bool cut = false;        // the file holds fewer whole frames than its header or index says, or torn bytes
    bool video = false;
    std::vector<SuperEntry> audioSuper, videoSuper;
    std::vector<uint64_t> audioPositions, videoPositions; // chunk data positions
    uint8_t* videoBuffer = nullptr;
    uint8_t* audioBuffer = nullptr;
    std::vector<uint8_t> ownVideo, ownAudio, work; // the buffers the library allocated
};

struct ChunkHeader {
    uint8_t id[4] = {};
    uint32_t size = 0;
};

// A chunk header at a position, its body inside the file (else 17).
uint32_t chunkAt(const ReaderState& s, uint64_t position, ChunkHeader& header)
{
    uint8_t raw[8];
    if (position + 8 > s.fileSize)
        return AVI_FILE_CORRUPT;
    if (!readAt(s.fd, position, raw, 8))
        return AVI_FILE_READ;
    std::memcpy(header.id, raw, 4);
    header.size = KRT_mget_ui32i(raw + 4);
    return position + 8 + header.size <= s.fileSize ? AVI_OK : AVI_FILE_CORRUPT;
}

// Reads a chunk's body (at most `limit` bytes of it) that must be `id` and hold at least `minimum` bytes.
uint32_t body(const ReaderState& s, uint64_t position, const char* id, uint32_t minimum, uint32_t limit,
              std::vector<uint8_t>& out, uint32_t mismatch = AVI_FILE_CORRUPT)
{
    ChunkHeader header;
    uint32_t status = chunkAt(s, position, header);
    if (status != AVI_OK)
        return status;
    if (!fourccIs(header.id, id))
        return mismatch;
    if (header.size < minimum)
        return AVI_FILE_CORRUPT;
    out.resize(std::min(header.size, limit));
    return readAt(s.fd, position + 8, out.data(), out.size()) ? AVI_OK : AVI_FILE_READ;
}

uint64_t next(uint64_t position, uint32_t size)
{
    return position + 8 + size + (size & 1);
}

uint32_t superIndexAt(const ReaderState& s, uint64_t position, std::vector<SuperEntry>& entries,
                      uint64_t& after)
{
    std::vector<uint8_t> data;
    uint32_t status = body(s, position, "indx", 24, UINT32_MAX, data, AVI_UNSUPPORTED);
    if (status != AVI_OK)
        return status;
    const uint32_t used = KRT_mget_ui32i(&data[4]);
    if (used > kSuperEntries)
        return AVI_UNSUPPORTED;
    if (24 + uint64_t(used) * 16 > data.size())
        return AVI_FILE_CORRUPT;
    entries.clear();
    for (uint32_t i = 0; i < used; ++i) {
        const uint8_t* e = &data[24 + 16 * i];
        entries.push_back({KRT_mget_ui32i(e) | uint64_t(KRT_mget_ui32i(e + 4)) << 32, KRT_mget_ui32i(e + 8),
                           KRT_mget_ui32i(e + 12)});
    }
    after = next(position, uint32_t(data.size()));
    return AVI_OK;
}

// Collects the chunk data positions of one stream from the standard indexes its super index names, up to
// the first chunk that does not lie whole in the file (`short` then says the index names more).
uint32_t standardIndexes(const ReaderState& s, const std::vector<SuperEntry>& super,
                         std::vector<uint64_t>& positions, bool& shortOfIndex)
{
    std::vector<uint8_t> data;
    for (const SuperEntry& entry : super) {
        ChunkHeader header;
        uint32_t status = chunkAt(s, entry.offset, header);
        if (status != AVI_OK)
            return status;
        if (header.id[0] != 'i' || header.id[1] != 'x')
            return AVI_UNSUPPORTED;
        if (header.size < 24)
            return AVI_FILE_CORRUPT;
        data.resize(header.size);
        if (!readAt(s.fd, entry.offset + 8, data.data(), data.size()))
            return AVI_FILE_READ;
        const uint32_t used = KRT_mget_ui32i(&data[4]);
        const uint64_t base = KRT_mget_ui32i(&data[12]) | uint64_t(KRT_mget_ui32i(&data[16])) << 32;
        if (24 + uint64_t(used) * 8 > data.size())
            return AVI_FILE_CORRUPT;
        for (uint32_t i = 0; i < used; ++i) {
            const uint64_t position = base + KRT_mget_ui32i(&data[24 + 8 * i]);
            const uint32_t size = KRT_mget_ui32i(&data[28 + 8 * i]) & 0x7FFFFFFFu; // bit 31: not a key frame
            if (positions.size() >= s.frames || position < 8)
                return AVI_FILE_CORRUPT;
            if (position + size > s.fileSize) {
                shortOfIndex = true;
                return AVI_OK;
            }
            positions.push_back(position);
        }
    }
    return AVI_OK;
}

bool codecFromText(const std::vector<uint8_t>& dmlh, uint32_t& codec)
{
    const size_t length = dmlh.size() - 4;
    for (uint32_t c = 0; c < 8; ++c) {
        const char* text = codecInfo(c).text;
        const size_t n = std::strlen(text);
        if (n < length && std::memcmp(&dmlh[4], text, n) == 0 &&
            std::all_of(dmlh.begin() + 4 + n, dmlh.end(), [](uint8_t b) { return b == 0; })) {
            codec = c;
            return true;
        }
    }
    return false;
}

// A buffer the caller gave, or one the library allocates and owns.
uint32_t buffer(uint8_t* callers, std::vector<uint8_t>& own, uint64_t size, uint8_t*& out)
{
    if (callers) {
        out = callers;
        return AVI_OK;
    }
    try {
        own.assign(std::max<uint64_t>(size, 1), 0);
    } catch (const std::exception&) {
        return AVI_MEMORY_ALLOCATION;
    }
    out = own.data();
    return AVI_OK;
}

// The stream list at `position`: its header, format and super index.
uint32_t streamList(ReaderState& s, uint64_t position, uint32_t listSize, uint32_t totalFrames,
                    uint8_t* callersAudio)
{
    const uint64_t end = position + 8 + listSize;
    std::vector<uint8_t> strh, strf;
    uint64_t at = position + 12;
    uint32_t status = body(s, at, "strh", 56, 56, strh);
    if (status != AVI_OK)
        return status;
    ChunkHeader header;
    chunkAt(s, position + 12, header);
    at = next(position + 12, header.size);
    if (at >= end)
        return AVI_FILE_CORRUPT;
    const bool audio = fourccIs(&strh[0], "auds");
    if (audio) {
        status = body(s, at, "strf", 16, 16, strf, AVI_UNSUPPORTED);
        if (status != AVI_OK)
            return status;
        if (KRT_mget_ui16i(&strf[0]) != 1)
            return AVI_UNSUPPORTED;
        const uint32_t length = KRT_mget_ui32i(&strh[32]);
        s.channels = KRT_mget_ui16i(&strf[2]);
        s.rate = KRT_mget_ui32i(&strf[4]);
        s.bits = KRT_mget_ui16i(&strf[14]);
        // A stream without samples is the unused audio stream of a file without audio, or the stream of a
        // recording that never closed: its format is kept for the walk of the movie lists to decide.
        const bool format = s.channels != 0 && s.bits != 0 && s.rate != 0;
        s.audio = length != 0 && format;
        const uint32_t framesPerSecond = 1000000u / s.microSecPerFrame;
        const uint64_t perFrame =
            framesPerSecond ? uint64_t(s.rate) * s.channels * s.bits / 8 / framesPerSecond : 0;
        const bool usable = format && perFrame != 0 && perFrame <= s.fileSize;
        if (s.audio && !usable)
            return AVI_INVALID_AUDIO;
        if (usable) {
            s.audioFormatUsable = true;
            s.formatRate = s.rate;
            s.formatBits = s.bits;
            s.formatChannels = s.channels;
            s.audioBytesPerFrame = uint32_t(perFrame);
            status = buffer(callersAudio, s.ownAudio, perFrame, s.audioBuffer);
        }
        if (!s.audio)
            s.rate = s.bits = s.channels = 0;
        chunkAt(s, at, header);
        uint64_t after = 0;
        if (status == AVI_OK)
            status = superIndexAt(s, next(at, header.size), s.audioSuper, after);
        return status;
    }
    if (!fourccIs(&strh[0], "vids"))
        return AVI_UNSUPPORTED;
    status = body(s, at, "strf", 40, 40, strf, AVI_UNSUPPORTED);
    if (status != AVI_OK)
        return status;
    if (KRT_mget_ui32i(&strh[32]) != totalFrames)
        return AVI_FILE_CORRUPT;
    if (fourccIs(&strh[4], "MJPG")) {
        s.codec = AVI_CODEC_MJPEG;
    } else if (KRT_mget_ui32i(&strh[4]) == 0) {
        switch (KRT_mget_ui16i(&strf[14])) {
        case 8:
            s.codec = AVI_CODEC_MONO8;
            break;
        case 16:
            s.codec = AVI_CODEC_MONO16;
            break;
        case 32:
            s.codec = AVI_CODEC_BGR32;
            break;
        case 48:
            s.codec = AVI_CODEC_BGR48;
            break;
        default:
            s.codec = AVI_CODEC_BGR24;
            break;
        }
    } else {
        fail(AVI_UNSUPPORTED);
        return AVI_FILE_CORRUPT;
    }
    chunkAt(s, at, header);
    uint64_t after = 0;
    return superIndexAt(s, next(at, header.size), s.videoSuper, after);
}

uint32_t readHeader(ReaderState& s, uint8_t* callersVideo, uint8_t* callersAudio)
{
    std::vector<uint8_t> data(12);
    if (s.fileSize < 24 || !readAt(s.fd, 0, data.data(), 12))
        return AVI_FILE_CORRUPT;
    if (!fourccIs(&data[0], "RIFF"))
        return AVI_FILE_CORRUPT;
    if (!fourccIs(&data[8], "AVI "))
        return AVI_UNSUPPORTED;
    if (!readAt(s.fd, 12, data.data(), 12))
        return AVI_FILE_READ;
    if (!fourccIs(&data[0], "LIST") || !fourccIs(&data[8], "hdrl") ||
        20 + uint64_t(KRT_mget_ui32i(&data[4])) > s.fileSize)
        return AVI_FILE_CORRUPT;
    s.moviSearch = next(12, KRT_mget_ui32i(&data[4]));
    uint32_t status = body(s, 24, "avih", 56, 56, data);
    if (status != AVI_OK)
        return status;
    s.microSecPerFrame = KRT_mget_ui32i(&data[0]);
    const uint32_t totalFrames = KRT_mget_ui32i(&data[16]);
    s.frames = totalFrames;
    s.width = KRT_mget_ui32i(&data[32]);
    s.height = KRT_mget_ui32i(&data[36]);
    if (s.microSecPerFrame == 0)
        return AVI_FILE_CORRUPT;
    // The suggested size may claim anything: a chunk never passes the file.
    s.bufferSize = uint32_t(std::min<uint64_t>(KRT_mget_ui32i(&data[28]), s.fileSize));
    status = buffer(callersVideo, s.ownVideo, s.bufferSize, s.videoBuffer);
    if (status != AVI_OK)
        return status;
    ChunkHeader header;
    chunkAt(s, 24, header);
    uint64_t at = next(24, header.size);

    for (;;) {
        status = chunkAt(s, at, header);
        if (status != AVI_OK)
            return status;
        if (!fourccIs(header.id, "LIST") || header.size < 4 || !readAt(s.fd, at + 8, data.data(), 4))
            return AVI_FILE_CORRUPT;
        if (fourccIs(&data[0], "odml")) {
            std::vector<uint8_t> dmlh;
            status = body(s, at + 12, "dmlh", 4, kDmlhSize, dmlh);
            if (status != AVI_OK)
                return status;
            if (KRT_mget_ui32i(&dmlh[0]) != totalFrames)
                return AVI_FILE_CORRUPT;
            if (dmlh.size() == kDmlhSize)
                codecFromText(dmlh, s.codec);
            return AVI_OK;
        }
        if (!fourccIs(&data[0], "strl"))
            return AVI_FILE_CORRUPT;
        status = streamList(s, at, header.size, totalFrames, callersAudio);
        if (status != AVI_OK)
            return status;
        at = next(at, header.size);
    }
}

uint32_t readVideo(ReaderState& s, uint32_t frame, uint32_t& size)
{
    size = 0;
    ChunkHeader header;
    const uint64_t position = s.videoPositions[frame];
    uint32_t status = chunkAt(s, position - 8, header);
    if (status != AVI_OK)
        return status;
    if (header.id[2] != 'd' || (header.id[3] != 'b' && header.id[3] != 'c'))
        return AVI_UNSUPPORTED;
    if (header.size == 0)
        return AVI_OK;
    if (header.size > s.bufferSize) {
        if (s.ownVideo.empty())
            return AVI_MEMORY_BUFFER_FULL; // a caller's buffer is never reallocated
        try {
            s.ownVideo.resize(header.size);
        } catch (const std::exception&) {
            return AVI_MEMORY_REALLOCATION;
        }
        s.videoBuffer = s.ownVideo.data();
        s.bufferSize = header.size;
    }
    if (!readAt(s.fd, position, s.videoBuffer, header.size))
        return AVI_FILE_READ;
    size = header.size;
    return AVI_OK;
}

uint32_t readAudio(ReaderState& s, uint32_t frame)
{
    const uint32_t chunk = frame / s.audioFramesPerChunk;
    if (chunk >= s.audioPositions.size())
        return AVI_FILE_CORRUPT;
    ChunkHeader header;
    const uint64_t position = s.audioPositions[chunk];
    uint32_t status = chunkAt(s, position - 8, header);
    if (status != AVI_OK)
        return status;
    if (header.id[2] != 'w' || header.id[3] != 'b')
        return AVI_UNSUPPORTED;
    if (header.size == 0)
        return AVI_OK;
    const uint64_t offset = uint64_t(frame % s.audioFramesPerChunk) * s.audioBytesPerFrame;
    if (offset + s.audioBytesPerFrame > header.size)
        return AVI_FILE_CORRUPT;
    return readAt(s.fd, position + offset, s.audioBuffer, s.audioBytesPerFrame) ? AVI_OK : AVI_FILE_READ;
}

const uint8_t* findSecondField(const uint8_t* frame, uint32_t size)
{
    static const uint8_t marker[5] = {'A', 'V', 'I', '1', 2};
    if (size < 25)
        return nullptr;
    const uint8_t* found = std::search(frame + 20, frame + size, marker, marker + 5);
    return found == frame + size ? nullptr : found;
}

// The chunks found by walking the movie lists in file order.
struct MovieWalk {
    std::vector<uint64_t> audio, video; // chunk data positions
    bool torn = false;                  // the walk ended on bytes that are no whole chunk
    bool unpairedAudio = false;         // audio chunks without a video chunk of their own were left out
    bool movieList = false;             // a movie list was entered: every whole file has one, if empty
};

bool isStreamChunk(const uint8_t* id)
{
    const bool number = id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9';
    return number && ((id[2] == 'w' && id[3] == 'b') || (id[2] == 'd' && (id[3] == 'b' || id[3] == 'c')));
}

// Chunks the walk steps over: padding and index chunks.
bool isSkippedChunk(const uint8_t* id)
{
    return fourccIs(id, "JUNK") || fourccIs(id, "idx1") || fourccIs(id, "indx") ||
           (id[0] == 'i' && id[1] == 'x');
}

// The file's bytes read a block at a time for the walk: a movie list of many small chunks costs one read
// per block, not one per chunk header, so that the walk's time follows the file's size, not its chunk
// count. A chunk header that lies outside the block held starts a new block there: the walk over large
// frames reads a block per frame, never the frames themselves.
class BlockReader {
public:
    explicit BlockReader(const ReaderState& s) : s_(s) {}

    // The `n` bytes at `position` (n at most a block; they must lie in the file), or null on a read error.
    const uint8_t* at(uint64_t position, size_t n)
    {
        if (position < start_ || position + n > start_ + held_) {
            block_.resize(kBlock);
            start_ = position;
            held_ = size_t(std::min<uint64_t>(kBlock, s_.fileSize - position));
            if (!readAt(s_.fd, start_, block_.data(), held_)) {
                held_ = 0;
                return nullptr;
            }
        }
        return block_.data() + (position - start_);
    }

private:
    static constexpr size_t kBlock = 4096;
    const ReaderState& s_;
    std::vector<uint8_t> block_;
    uint64_t start_ = 0;
    size_t held_ = 0;
};

bool beginsChunk(const ReaderState& s, BlockReader& reader, uint64_t position)
{
    if (position + 8 > s.fileSize)
        return false;
    const uint8_t* id = reader.at(position, 4);
    return id && (isStreamChunk(id) || isSkippedChunk(id) || fourccIs(id, "LIST") || fourccIs(id, "RIFF"));
}

// Walks the movie lists from the end of the header lists to the end of the file, entering every "movi"
// list and "AVIX" extension without trusting their sizes (a recording that never closed left its
// placeholders there), as far as the chunks are whole. Unknown bytes end the walk as torn: a walk never
// steps through a file's tail of garbage eight bytes at a time. The frames found are bounded by what the
// super indexes could name; an audio chunk belongs to the video chunk after it, so audio chunks past the
// next frame's are not kept (the list stays the size of the frames) and say that the file is damaged.
uint32_t walkMovie(const ReaderState& s, MovieWalk& walk)
{
    constexpr uint64_t kMostFrames = uint64_t(kSuperEntries) * kStdEntries;
    BlockReader reader(s);
    uint64_t at = s.moviSearch;
    try {
        while (at < s.fileSize && walk.video.size() < kMostFrames) {
            if (at + 8 > s.fileSize) {
                walk.torn = true;
                break;
            }
            const size_t got = at + 12 <= s.fileSize ? 12 : 8;
            const uint8_t* raw = reader.at(at, got);
            if (!raw)
                return AVI_FILE_READ;
            const uint32_t size = KRT_mget_ui32i(raw + 4);
            const bool whole = at + 8 + size <= s.fileSize;
            if (fourccIs(raw, "RIFF") || fourccIs(raw, "LIST")) {
                if (got < 12) {
                    walk.torn = true;
                    break;
                }
                if (fourccIs(raw, "RIFF") ? fourccIs(raw + 8, "AVIX")
                                          : fourccIs(raw + 8, "movi") || fourccIs(raw + 8, "rec ")) {
                    walk.movieList = walk.movieList || fourccIs(raw + 8, "movi");
                    at += 12;
                    continue;
                }
                if (fourccIs(raw, "RIFF") || !whole) {
                    walk.torn = true;
                    break;
                }
                at = next(at, size);
                continue;
            }
            if (!whole || (!isStreamChunk(raw) && !isSkippedChunk(raw))) {
                walk.torn = true;
                break;
            }
            if (isStreamChunk(raw)) {
                if (raw[2] != 'w')
                    walk.video.push_back(at + 8);
                else if (walk.audio.size() <= walk.video.size())
                    walk.audio.push_back(at + 8);
                else
                    walk.unpairedAudio = true;
            }
            // Our writer does not pad odd chunks to a word as the format asks; others do.
            const uint64_t unpadded = at + 8 + size;
            at = (size & 1) && !beginsChunk(s, reader, unpadded) ? unpadded + 1 : unpadded;
        }
    } catch (const std::exception&) {
        return AVI_MEMORY_ALLOCATION;
    }
    return AVI_OK;
}

// A file whose header counts no frames, or whose index names fewer whole frames than the header counts,
// is read from its movie lists where they hold more: every whole frame is given back and the file is
// marked as cut. `indexShort` says the index named a chunk that the file does not hold.
uint32_t recoverFrames(ReaderState& s, bool indexShort)
{
    const uint32_t headerFrames = s.frames;
    indexShort = indexShort || s.videoPositions.size() < headerFrames;
    if (!indexShort && headerFrames != 0)
        return AVI_OK;
    MovieWalk walk;
    const uint32_t status = walkMovie(s, walk);
    if (status != AVI_OK)
        return status;
    if (walk.video.size() < s.videoPositions.size()) {
        s.frames = uint32_t(s.videoPositions.size());
    } else {
        s.videoPositions = std::move(walk.video);
        s.frames = uint32_t(s.videoPositions.size());
        // Audio belongs to a frame only when the frame's video is whole: audio without it is a frame cut.
        if (walk.audio.size() > s.videoPositions.size()) {
            walk.audio.resize(s.videoPositions.size());
            walk.torn = true;
        }
        walk.torn = walk.torn || walk.unpairedAudio;
        if (!s.audio && s.audioFormatUsable && !walk.audio.empty()) {
            ChunkHeader header;
            if (chunkAt(s, walk.audio[0] - 8, header) == AVI_OK && header.size != 0) {
                s.audio = true;
                s.rate = s.formatRate;
                s.bits = s.formatBits;
                s.channels = s.formatChannels;
            }
        }
        s.audioPositions = std::move(walk.audio);
    }
    // A file that ends before its movie list (a recording killed before its first frame) is cut too.
    s.cut = indexShort || walk.torn || !walk.movieList || s.frames != headerFrames;
    return AVI_OK;
}

void publish(tAVI_File* record, const ReaderState& s)
{
    record->uiMode = 0;
    record->uiCodec = s.codec;
    record->uiFrames = s.frames;
    record->uiBufferSize = s.bufferSize;
    record->uiWidth = s.width;
    record->uiHeight = s.height;
    record->uiMicroSecPerFrame = s.microSecPerFrame;
    record->uiAudioSamplesPerSec = s.rate;
    record->uiAudioBitsPerSample = s.bits;
    record->uiAudioChannels = s.channels;
    record->pucVideoBuffer = s.videoBuffer;
    record->pucAudioBuffer = s.audioBuffer;
}

uint32_t openInput(tAVI_File* record, uint8_t* callersVideo, uint8_t* callersAudio, const char* path)
{
    if (!record)
        return AVI_NULL_POINTER;
    if (!initialised())
        return AVI_NOT_INITIALIZED;
    LibraryLock lock;
    if (inTable(record))
        return AVI_HANDLE_IN_USE;
    *record = tAVI_File{};
    if (!path)
        return AVI_INVALID_FILE_NAME;
    if (nameOpen(path))
        return AVI_INPUT_FILE_OPEN;
    auto state = std::make_unique<ReaderState>();
    ReaderState& s = *state;
    struct stat info {};
    try {
        s.name = path;
    } catch (const std::exception&) {
        return AVI_MEMORY_ALLOCATION;
    }
    s.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (s.fd < 0 || ::fstat(s.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return AVI_INPUT_FILE_OPEN;
    s.fileSize = uint64_t(info.st_size);

    bool audioShort = false, videoShort = false;
    uint32_t status = readHeader(s, callersVideo, callersAudio);
    if (status == AVI_OK)
        status = standardIndexes(s, s.audioSuper, s.audioPositions, audioShort);
    if (status == AVI_OK)
        status = standardIndexes(s, s.videoSuper, s.videoPositions, videoShort);
    if (status == AVI_OK)
        status = recoverFrames(s, videoShort);
    if (status != AVI_OK)
        return status;
    if (s.audioPositions.empty() || !s.audio) {
        s.audio = false;
        s.rate = s.bits = s.channels = 0;
        s.audioBytesPerFrame = 0;
    }
    s.video = !s.videoPositions.empty();
    if (s.video && s.videoPositions.size() != s.frames)
        return AVI_FILE_CORRUPT;
    try {
        s.work.assign(std::max<uint32_t>(s.bufferSize, 1), 0);
    } catch (const std::exception&) {
        return AVI_MEMORY_ALLOCATION;
    }

    if (s.audio) {
        ChunkHeader header;
        status = chunkAt(s, s.audioPositions[0] - 8, header);
        if (status != AVI_OK)
            return status;
        if (header.id[2] != 'w' || header.id[3] != 'b')
            return AVI_UNSUPPORTED;
        if (header.size > s.audioBytesPerFrame) {
            if (header.size % s.audioBytesPerFrame)
                return AVI_INVALID_AUDIO;
            s.audioFramesPerChunk = header.size / s.audioBytesPerFrame;
        }
    }
    if (s.codec == AVI_CODEC_MJPEG && s.video && s.frames > 0) {
        uint32_t size = 0;
        status = readVideo(s, 0, size);
        if (status != AVI_OK)
            return status;
        const uint8_t* frame = s.videoBuffer;
        if (size > 10 && std::memcmp(frame + 6, "AVI1", 4) == 0 && frame[10] == 1 &&
            findSecondField(frame, size))
            s.codec = AVI_CODEC_MJPEG_INTERLACED;
    }
    publish(record, s);
    record->pszFileName = s.name.data();
    const bool cut = s.cut;
    status = enter(record, std::move(state));
    if (status != AVI_OK)
        *record = tAVI_File{};
    else if (cut)
        fail(AVI_FILE_CORRUPT); // said to the callback; the whole frames stay readable
    return status;
}

} // namespace
} // namespace krtavi

using namespace krtavi;

extern "C" {

KRT_API uint32_t AVI_OpenInputFile(tAVI_File* psFile, uint8_t* pucVideoBuffer, uint8_t* pucAudioBuffer,
                                   const char* pszFileName)
{
    return fail(openInput(psFile, pucVideoBuffer, pucAudioBuffer, pszFileName));
}

KRT_API uint32_t AVI_GetFrame(tAVI_File* psFile, uint32_t uiFrame, uint32_t* puiVideoSize,
                              uint32_t* puiFieldOffset)
{
    if (!psFile || !puiVideoSize)
        return fail(AVI_NULL_POINTER);
    *puiVideoSize = 0;
    if (puiFieldOffset)
        *puiFieldOffset = 0;
    FileState* found = lookup(psFile);
    if (!found)
        return fail(AVI_INVALID_HANDLE);
    if (psFile->uiMode == 1)
        return fail(AVI_READ_WRITE_MISMATCH);
    auto* s = dynamic_cast<ReaderState*>(found);
    if (!s)
        return fail(AVI_NULL_POINTER);
    // Past the last whole frame of a cut file lies damage, not the end of the sequence.
    if (uiFrame >= s->frames)
        return fail(s->cut ? AVI_FILE_CORRUPT : AVI_BEYOND_END);
    BusyGuard busy(*s);
    if (!busy.taken())
        return fail(AVI_MULTI_THREADING);
    publish(psFile, *s);

    uint32_t status = s->audio ? readAudio(*s, uiFrame) : AVI_OK;
    uint32_t size = 0;
    if (status == AVI_OK && s->video)
        status = readVideo(*s, uiFrame, size);
    publish(psFile, *s);
    if (status != AVI_OK || size == 0)
        return fail(status);

    if (puiFieldOffset) {
        const uint64_t frameBytes = uint64_t(s->width) * s->height * 3;
        if (s->codec == AVI_CODEC_BGR24 || s->codec == AVI_CODEC_BGR24_INTERLACED) {
            // Even lines first, then the odd lines.
            if (frameBytes > size)
                return fail(AVI_FILE_CORRUPT);
            const size_t line = size_t(s->width) * 3;
            if (s->work.size() < frameBytes)
                s->work.resize(frameBytes);
            size_t out = 0;
            for (uint32_t parity = 0; parity < 2; ++parity)
                for (uint32_t y = parity; y < s->height; y += 2, out += line)
                    std::memcpy(s->work.data() + out, s->videoBuffer + y * line, line);
            std::memcpy(s->videoBuffer, s->work.data(), frameBytes);
            *puiFieldOffset = uint32_t(frameBytes / 2);
        } else if (s->codec == AVI_CODEC_MJPEG_INTERLACED) {
            const uint8_t* second = findSecondField(s->videoBuffer, size);
            if (second && second - s->videoBuffer >= 6)
                *puiFieldOffset = uint32_t(second - s->videoBuffer - 6);
        }
    }
    *puiVideoSize = size;
    return AVI_OK;
}

KRT_API uint32_t AVI_CloseInputFile(tAVI_File* psFile)
{
    if (!initialised())
        return fail(AVI_NOT_INITIALIZED);
    if (!psFile)
        return fail(AVI_NULL_POINTER);
    LibraryLock lock;
    if (!inTable(psFile))
        return AVI_INVALID_HANDLE;
    if (psFile->uiMode != 0)
        return fail(AVI_READ_WRITE_MISMATCH);
    remove(psFile); // closes the file and frees the buffers the library allocated
    psFile->pState = nullptr;
    psFile->pszFileName = nullptr;
    psFile->pucVideoBuffer = nullptr;
    psFile->pucAudioBuffer = nullptr;
    return AVI_OK;
}

} // extern "C"
