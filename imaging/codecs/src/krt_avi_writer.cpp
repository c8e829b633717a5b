// The AVI writer: file header, segments with their standard indexes, frames, buffered and interlaced
// frames.
#include "krt_avi_internal.h"
#include "vh_recording_file.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace krtavi {
namespace {

// Turns frames handed over one at a time into an OpenDML AVI file. Opening checks the format and
// writes a header that counts no frames; each frame is then appended as an audio and a video chunk
// to the open segment, or held in memory for a buffered file. A segment starts with placeholder
// indexes, rewritten in place once it is full or the file closes. Closing writes held frames,
// finishes the last segment and rewrites the header, so the final counts and super indexes exist
// only after a successful close. WriterState carries the file positions and counters all these
// steps share.
constexpr uint32_t kBufferedEntries = 100000;
// Eight bytes for each of the 100000 possible frames, 800000 in all, are charged against the
// buffer limit from the start, however few frames are held.
constexpr uint64_t kBufferedTable = uint64_t(kBufferedEntries) * 8;
// Less the 800000 bytes of the table, this leaves 104857600 bytes, 100 MiB, for frame data.
constexpr uint64_t kBufferedMinimum = 105657600;
// The PCM format an audio-less file carries, so that standard readers accept the unused stream.
constexpr uint32_t kSilentRate = 8000;

// The state behind one output record. The counters describe what is already in the file, so they
// may move only after the matching write succeeded; a buffered file is the exception, where frames
// counts the held frames until close.
struct WriterState : FileState {
    uint32_t codec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t microSecPerFrame = 0;
    bool audio = false;
    uint32_t rate = 0; // as written into the file
    uint32_t bits = 8;
    uint32_t channels = 1;
    uint32_t audioBytesPerFrame = 0;
    // Starts as an estimate from the picture size and grows to the largest padded video chunk; the
    // header written at close carries the final value.
    uint32_t suggestedBufferSize = 0;
    std::vector<uint8_t> work;

    // Both lists grow together in finishSegment, so their sizes are equal and checking one against
    // kSuperEntries covers both.
    std::vector<SuperEntry> audioSuper, videoSuper; // one per finished segment
    std::vector<IndexEntry> audioIndex, videoIndex; // the open segment's chunks
    bool segmentOpen = false;
    // File position of the open segment, or of the next one when none is open. The value
    // kHeaderBytes also marks the first segment, which has a different head.
    uint64_t segmentStart = kHeaderBytes;
    // The size field of the segment's movie LIST: it counts the "movi" word, the two indexes and
    // the chunks. With the 20 bytes before that word, the segment takes movi + 20 bytes.
    uint64_t movi = 0;
    // The movi value of the first segment, kept because the RIFF size in the file header covers
    // that segment alone.
    uint64_t firstMovi = kEmptyMovi;
    // Where the next chunk's data will lie, relative to the end of the segment head. It starts at
    // 8 because index entries point past the 8-byte chunk header.
    uint32_t nextOffset = 8;
    uint32_t segmentFrames = 0;
    uint64_t segmentAudioSamples = 0;
    uint64_t frames = 0;
    uint64_t audioSamples = 0;

    bool buffered = false;
    uint64_t bufferLimit = 0;
    // One total per held frame, audio and video together; the audio share is the same for each
    // frame, so the split need not be stored.
    std::vector<uint32_t> bufferedSizes;
    // The held frames back to back, each with its audio first and its video after it.
    std::vector<uint8_t> bufferedBytes;
};

uint32_t roundUp4(uint32_t length)
{
    // 5 becomes 8 and 8 stays 8. A length above UINT32_MAX - 3 wraps to 0, which writeFrame
    // recognises by the result being smaller than the length.
    return (length + 3u) & ~3u;
}

// The size entered in the standard index, which for some codecs differs from the chunk's own size
// field: 400 bytes of BGR32 are entered as 300, 400 bytes of MONO16 as 200. The reader takes a
// frame's size from the chunk header and uses the index size only to check that the chunk lies in
// the file.
uint32_t indexSize(uint32_t codec, uint32_t length)
{
    switch (codec) {
    case AVI_CODEC_BGR32:
        return uint32_t(uint64_t(length) * 3 / 4);
    case AVI_CODEC_BGR48:
    case AVI_CODEC_MONO16:
        return length / 2;
    default:
        return roundUp4(length);
    }
}

void superIndex(Builder& b, const char* chunkId, uint32_t longsPerEntry,
                const std::vector<SuperEntry>& entries)
{
    b.fourcc("indx");
    // 24 bytes of fields and 8192 entries of 16 bytes: 24 + 131072 = 131096.
    b.u32(131096);
    b.u16(longsPerEntry);
    b.u8(0);
    b.u8(0);
    b.u32(uint32_t(entries.size()));
    b.fourcc(chunkId);
    b.zeros(12);
    // Unused entries are written as zeros, so the chunk has the same size whatever the count and
    // the header can be rewritten in place.
    for (uint32_t i = 0; i < kSuperEntries; ++i) {
        const SuperEntry e = i < entries.size() ? entries[i] : SuperEntry{};
        b.u64(e.offset);
        b.u32(e.size);
        b.u32(e.duration);
    }
}

// Builds the whole header from the state, both at opening and at close. Its length must not depend
// on the counts, since the first segment begins right behind it. The list sizes are fixed sums of
// the chunks written below; a field added or removed changes each size that encloses it.
std::vector<uint8_t> fileHeader(const WriterState& s)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes);
    Builder b(out);
    const CodecInfo& codec = codecInfo(s.codec);
    // The same count goes into avih, the video strh and dmlh. The reader rejects a file in which
    // they differ.
    const uint32_t frames = uint32_t(s.frames);
    b.fourcc("RIFF");
    // The RIFF size ends with the first segment: the bytes up to the movie list's size field, less
    // the 8 of the RIFF header itself, plus firstMovi. Later segments are RIFF chunks of their
    // own.
    b.u32(uint32_t(s.firstMovi + 263826));
    b.fourcc("AVI ");
    b.fourcc("LIST");
    // "hdrl" 4, avih 64, the audio list 131206 and the video list 132252 make 263526. The odml
    // list follows outside this list.
    b.u32(263526);
    b.fourcc("hdrl");
    b.fourcc("avih");
    b.u32(56);
    b.u32(s.microSecPerFrame);
    // This division is one reason openOutput refuses a frame period of 0 before any header is
    // built.
    b.u32((1000000u / s.microSecPerFrame) * (s.suggestedBufferSize + 12));
    b.u32(0);
    b.u32(0x120);
    b.u32(frames);
    b.u32(0);
    b.u32(2);
    b.u32(s.suggestedBufferSize);
    b.u32(s.width);
    b.u32(s.height);
    b.zeros(16);

    // Audio stream 00.
    const uint32_t sampleBytes = s.bits / 8;
    b.fourcc("LIST");
    // "strl" 4, strh 64, strf 26 and indx 131104 make 131198.
    b.u32(131198);
    b.fourcc("strl");
    b.fourcc("strh");
    b.u32(56);
    b.fourcc("auds");
    b.u32(1);
    b.u32(0);
    b.u32(0);
    b.u32(0);
    // Scale and rate both carry the sample size, so their quotient is the sample rate.
    b.u32(sampleBytes);
    b.u32(s.rate * sampleBytes);
    b.u32(0);
    b.u32(uint32_t(s.audioSamples));
    // The 2ull makes the product 64 bits wide: 48000 Hz, 16 bits and 40000 microseconds give
    // 192000 * 40000 = 7680000000, past 32 bits, before the division brings it down to 7680.
    b.u32(uint32_t(uint64_t(2ull * s.rate * s.bits / 8) * s.microSecPerFrame / 1000000));
    b.u32(0);
    b.u32(sampleBytes);
    b.zeros(8);
    b.fourcc("strf");
    b.u32(18);
    b.u16(1);
    b.u16(s.channels);
    b.u32(s.rate);
    b.u32(s.rate * s.channels * s.bits / 8);
    b.u16(s.channels * s.bits / 8);
    b.u16(s.bits);
    b.u16(0);
    superIndex(b, "00wb", 4, s.audioSuper);

    // Video stream 01.
    b.fourcc("LIST");
    // As in the audio list, but with a strf of 1072 bytes including its header: 4 + 64 + 1072 +
    // 131104 = 132244.
    b.u32(132244);
    b.fourcc("strl");
    b.fourcc("strh");
    b.u32(56);
    b.fourcc("vids");
    b.fourcc(codec.handler);
    b.u32(0);
    b.u32(0);
    b.u32(0);
    // Rate over scale is the frame rate: 1000000 / 40000 is 25 frames a second.
    b.u32(s.microSecPerFrame);
    b.u32(1000000);
    b.u32(0);
    b.u32(frames);
    b.u32(s.width * s.height * 6);
    b.u32(10000);
    b.u32(0);
    b.u16(0);
    b.u16(0);
    b.u16(s.width);
    b.u16(s.height);
    b.fourcc("strf");
    // The 40-byte bitmap header and 256 palette entries of 4 bytes. The grey palette is written
    // for every codec to keep the size fixed, though only the mono codecs count it as used.
    b.u32(1064);
    b.u32(40);
    b.u32(s.width);
    b.u32(s.height);
    b.u16(1);
    b.u16(codec.bitsPerPixel);
    b.fourcc(codec.handler);
    b.u32(s.width * s.height * codec.bytesPerPixel);
    b.u32(0);
    b.u32(0);
    const bool mono = s.codec == AVI_CODEC_MONO8 || s.codec == AVI_CODEC_MONO16;
    b.u32(mono ? 256 : 0);
    b.u32(0);
    for (uint32_t i = 0; i < 256; ++i) {
        b.u8(i);
        b.u8(i);
        b.u8(i);
        b.u8(0xFF);
    }
    superIndex(b, codec.chunkId, 4, s.videoSuper);

    b.fourcc("LIST");
    b.u32(260);
    b.fourcc("odml");
    b.fourcc("dmlh");
    b.u32(kDmlhSize);
    b.u32(frames);
    const size_t textStart = b.size();
    for (const char* c = codec.text; *c; ++c)
        b.u8(uint8_t(*c));
    // The reader accepts the codec text only when nothing but zeros follows it to the end of the
    // chunk. The filling also keeps the chunk at kDmlhSize for a text of any length that fits.
    b.zeros(kDmlhSize - 4 - (b.size() - textStart));
    return out;
}

// Writes all kStdEntries slots, the unused ones as zeros, so that the full index overwrites its
// placeholder exactly. Entries beyond kStdEntries would be dropped, which is why writeFrame
// finishes a segment at that count.
void standardIndex(Builder& b, const char* fourcc, const char* chunkId, uint64_t base,
                   const std::vector<IndexEntry>& entries)
{
    b.fourcc(fourcc);
    b.u32(kStdIndexChunk - 8);
    b.u16(2);
    b.u8(0);
    b.u8(1);
    b.u32(uint32_t(entries.size()));
    b.fourcc(chunkId);
    b.u64(base);
    b.u32(0);
    for (uint32_t i = 0; i < kStdEntries; ++i) {
        const IndexEntry e = i < entries.size() ? entries[i] : IndexEntry{};
        b.u32(e.offset);
        b.u32(e.size);
    }
}

// Called with empty indexes when a segment begins and with the full ones when it ends; both
// results must have the same length, as chunks already lie behind the first.
std::vector<uint8_t> segmentHead(const WriterState& s)
{
    std::vector<uint8_t> out;
    out.reserve(kSegmentHeadBytes);
    Builder b(out);
    // The first segment belongs to the RIFF chunk of the file header, so a 12-byte JUNK chunk
    // takes the place of the 12-byte AVIX header. The offsets inside a segment are therefore the
    // same for both kinds.
    if (s.segmentStart == kHeaderBytes) {
        b.fourcc("JUNK");
        b.u32(4);
        b.u32(s.codec);
    } else {
        b.fourcc("RIFF");
        // "AVIX" 4 and the LIST header 8, added to the list's size.
        b.u32(uint32_t(s.movi + 12));
        b.fourcc("AVIX");
    }
    b.fourcc("LIST");
    b.u32(uint32_t(s.movi));
    b.fourcc("movi");
    const uint64_t base = s.segmentStart + kSegmentHeadBytes;
    standardIndex(b, "ix00", "00wb", base, s.audioIndex);
    standardIndex(b, "ix01", codecInfo(s.codec).chunkId, base, s.videoIndex);
    return out;
}

// Resets the per-segment counters and writes a placeholder head. The reset must come first,
// because segmentHead takes its sizes and entries from them.
uint32_t beginSegment(WriterState& s)
{
    if (s.audioSuper.size() >= kSuperEntries)
        return AVI_MEMORY_BUFFER_FULL; // the super indexes are full (8192 segments)
    s.audioIndex.clear();
    s.videoIndex.clear();
    s.movi = kEmptyMovi;
    s.nextOffset = 8;
    s.segmentFrames = 0;
    s.segmentAudioSamples = 0;
    const std::vector<uint8_t> head = segmentHead(s);
    if (!writeAt(s.fd, s.segmentStart, head.data(), head.size()))
        return AVI_FILE_WRITE;
    s.segmentOpen = true;
    return AVI_OK;
}

// Rewrites the open segment's head with its final counts and enters it in both super indexes.
uint32_t finishSegment(WriterState& s)
{
    // Built while segmentStart and movi still describe this segment. If the write fails, the
    // segment stays open and neither super index names it.
    const std::vector<uint8_t> head = segmentHead(s);
    if (!writeAt(s.fd, s.segmentStart, head.data(), head.size()))
        return AVI_FILE_WRITE;
    // The audio index lies behind two 12-byte headers, the video index straight after it. The
    // durations are audio samples here and frames in the video entry.
    s.audioSuper.push_back({s.segmentStart + 24, kStdIndexChunk, uint32_t(s.segmentAudioSamples)});
    s.videoSuper.push_back({s.segmentStart + 24 + kStdIndexChunk, kStdIndexChunk, s.segmentFrames});
    s.segmentOpen = false;
    // Moves past the 20 bytes before the "movi" word and the list's content, to where the next
    // AVIX header goes.
    s.segmentStart += s.movi + 20;
    return AVI_OK;
}

// Appends one frame (audio chunk and video chunk) to the file with one write.
uint32_t writeFrame(WriterState& s, const uint8_t* video, uint32_t length, const uint8_t* audio)
{
    const uint32_t rounded = roundUp4(length);
    if (length > rounded) // a length within 3 of 4 GiB cannot be chunked
        return AVI_MEMORY_REALLOCATION;
    // Two chunk headers of 8 bytes, the audio and the padded video. The buffer only grows and is
    // reused between frames.
    const uint64_t chunkBytes = 16ull + s.audioBytesPerFrame + rounded;
    if (chunkBytes > s.work.size()) {
        try {
            s.work.resize(chunkBytes);
        } catch (const std::exception&) {
            return AVI_MEMORY_REALLOCATION;
        }
    }
    uint32_t status = AVI_OK;
    // Closes the segment before a frame that would take it past the limit. A frame too large for
    // any segment still gets one of its own, which the check at the end then finishes.
    if (s.segmentOpen && s.audioBytesPerFrame + s.movi + length + 16 > kSegmentLimit)
        status = finishSegment(s);
    if (status == AVI_OK && !s.segmentOpen)
        status = beginSegment(s);
    if (status != AVI_OK)
        return status;

    uint8_t* out = s.work.data();
    // A file without audio gets an empty audio chunk for each frame, so both streams keep one
    // index entry per frame.
    std::memcpy(out, "00wb", 4);
    KRT_mput_ui32i(out + 4, s.audioBytesPerFrame);
    if (s.audioBytesPerFrame)
        std::memcpy(out + 8, audio, s.audioBytesPerFrame);
    // Follows the audio directly, even after an odd number of bytes; the offsets counted below
    // rely on that.
    uint8_t* chunk = out + 8 + s.audioBytesPerFrame;
    std::memcpy(chunk, codecInfo(s.codec).chunkId, 4);
    KRT_mput_ui32i(chunk + 4, rounded);
    if (length)
        std::memcpy(chunk + 8, video, length);
    // The buffer still holds bytes of earlier frames, which would otherwise end up in the padding.
    std::memset(chunk + 8 + length, 0, rounded - length);
    const bool mjpeg = s.codec == AVI_CODEC_MJPEG || s.codec == AVI_CODEC_MJPEG_INTERLACED;
    // Bytes 6 to 10 hold the tag and the field number, so shorter frames are left alone. The
    // number is 0 for a whole frame and 1 for the first of two fields, which the reader looks for
    // to recognise interlaced MJPEG. Only the copy is changed, not the caller's data.
    if (mjpeg && length >= 11) {
        std::memcpy(chunk + 8 + 6, "AVI1", 4);
        chunk[8 + 10] = s.codec == AVI_CODEC_MJPEG ? 0 : 1;
    }
    const uint64_t end = s.segmentStart + 20 + s.movi;
    if (!writeAt(s.fd, end, out, chunkBytes)) {
        // The file stays as it was before this frame.
        if (::ftruncate(s.fd, off_t(end)) != 0) {
        }
        return AVI_FILE_WRITE;
    }

    // Reached only after a successful write, so a frame that failed leaves no index entry. With
    // 3840 audio bytes, the first frame's audio is entered at 8 and its video at 8 + 3848 = 3856.
    s.audioIndex.push_back({s.nextOffset, s.audioBytesPerFrame});
    // 7680 bytes of 16-bit stereo are 7680 * 8 / 16 / 2 = 1920 samples. An audio-less file counts
    // 0, although its header names a format.
    const uint64_t samples = s.audio ? uint64_t(s.audioBytesPerFrame) * 8 / s.bits / s.channels : 0;
    s.audioSamples += samples;
    s.segmentAudioSamples += samples;
    s.movi += s.audioBytesPerFrame + 8;
    s.nextOffset += s.audioBytesPerFrame + 8;
    s.videoIndex.push_back({s.nextOffset, indexSize(s.codec, length)});
    s.movi += rounded + 8;
    s.nextOffset += rounded + 8;
    ++s.frames;
    ++s.segmentFrames;
    s.suggestedBufferSize = std::max(s.suggestedBufferSize, rounded);
    if (s.segmentStart == kHeaderBytes)
        s.firstMovi = s.movi;
    // Finishes the segment as soon as its index is full or its size is past the limit; the next
    // frame then begins a new one.
    if (s.segmentFrames >= kStdEntries || s.movi >= uint64_t(kSegmentLimit) + 1)
        return finishSegment(s);
    return AVI_OK;
}

// Keeps a copy of the frame in memory; nothing goes to the file before close. A full buffer
// refuses the frame and leaves the earlier ones as they were.
uint32_t bufferFrame(WriterState& s, const uint8_t* video, uint32_t length, const uint8_t* audio)
{
    const uint64_t total = uint64_t(s.audioBytesPerFrame) + length;
    if (s.bufferedSizes.size() >= kBufferedEntries ||
        kBufferedTable + s.bufferedBytes.size() + total > s.bufferLimit || total > UINT32_MAX)
        return AVI_MEMORY_BUFFER_FULL;
    const size_t used = s.bufferedBytes.size();
    try {
        if (s.audioBytesPerFrame)
            s.bufferedBytes.insert(s.bufferedBytes.end(), audio, audio + s.audioBytesPerFrame);
        if (length)
            s.bufferedBytes.insert(s.bufferedBytes.end(), video, video + length);
        // The size is added last: if this or a copy above runs out of memory, cutting the bytes
        // back to the old length keeps both lists in step.
        s.bufferedSizes.push_back(uint32_t(total));
    } catch (const std::exception&) {
        s.bufferedBytes.resize(used);
        return AVI_MEMORY_REALLOCATION;
    }
    ++s.frames;
    return AVI_OK;
}

// The state of a record open for writing, or the status that refuses the call.
uint32_t writerOf(tAVI_File* record, WriterState*& state)
{
    if (!initialised())
        return AVI_NOT_INITIALIZED;
    if (!record)
        return AVI_NULL_POINTER;
    FileState* found = lookup(record);
    if (!found)
        return record->pState ? AVI_FILE_WRITE : AVI_NULL_POINTER;
    // uiMode lies in the caller's record and could be changed there, so the cast below also checks
    // the real type of the state.
    if (record->uiMode != 1)
        return AVI_READ_WRITE_MISMATCH;
    state = dynamic_cast<WriterState*>(found);
    return state ? AVI_OK : AVI_READ_WRITE_MISMATCH;
}

uint32_t appendFrame(tAVI_File* record, WriterState& s, const uint8_t* video, uint32_t length,
                     const uint8_t* audio)
{
    // Audio may be null only when the file takes no audio bytes per frame.
    if (s.audioBytesPerFrame && !audio)
        return AVI_NULL_POINTER;
    const uint32_t status =
        s.buffered ? bufferFrame(s, video, length, audio) : writeFrame(s, video, length, audio);
    record->uiFrames = uint32_t(s.frames);
    return status;
}

uint32_t openOutput(tAVI_File* record, const char* path, uint32_t width, uint32_t height, uint32_t microSec,
                    uint32_t samplesPerSec, uint32_t bits, uint32_t channels, uint32_t codec,
                    const uint64_t* bufferSize)
{
    if (!initialised())
        return AVI_NOT_INITIALIZED;
    if (!record)
        return AVI_NULL_POINTER;
    LibraryLock lock;
    if (codec > 7)
        return AVI_UNSUPPORTED;
    if (inTable(record))
        return AVI_HANDLE_IN_USE;
    if (!path)
        return AVI_INVALID_FILE_NAME;
    if (nameOpen(path))
        return AVI_OUTPUT_FILE_OPEN;

    auto state = std::make_unique<WriterState>();
    WriterState& s = *state;
    // Audio needs both channels and bits; with either at 0 the file gets the silent 8-bit mono
    // format and no audio bytes.
    s.audio = channels != 0 && bits != 0;
    s.codec = codec;
    s.width = width;
    s.height = height;
    s.microSecPerFrame = microSec;
    s.rate = s.audio ? samplesPerSec : kSilentRate;
    s.bits = s.audio ? bits : 8;
    s.channels = s.audio ? channels : 1;
    // A frame period of 0, and with audio one above a second, leave no frame rate to divide by.
    if (microSec == 0)
        return AVI_UNSUPPORTED;
    if (s.audio) {
        const uint32_t framesPerSecond = 1000000u / microSec;
        if (framesPerSecond == 0)
            return AVI_INVALID_AUDIO;
        // The reader repeats this calculation from the header fields, so both must divide by the
        // same whole frame rate. At 33367 microseconds that rate is 29: 44100 Hz 16-bit stereo
        // gives 176400 / 29 = 6082, no multiple of the 4-byte sample block, and is refused.
        const uint64_t perFrame = uint64_t(samplesPerSec) * channels * bits / 8 / framesPerSecond;
        const uint32_t blockAlign = channels * bits / 8;
        if (perFrame > UINT32_MAX || blockAlign == 0 || perFrame % blockAlign != 0 || samplesPerSec == 0)
            return AVI_INVALID_AUDIO;
        s.audioBytesPerFrame = uint32_t(perFrame);
    }
    const uint64_t frameBytes = uint64_t(width) * height * 3;
    const uint64_t suggested = (frameBytes + 8) * 2 + s.audioBytesPerFrame;
    // The header stores twice the frame size and the suggested size in 32-bit fields.
    if (frameBytes * 2 > UINT32_MAX || suggested > UINT32_MAX)
        return AVI_UNSUPPORTED;
    s.suggestedBufferSize = uint32_t(suggested);

    try {
        s.name = path;
        // Room for a full segment: the entries are added after the frame is already in the file,
        // where a failed allocation would leave it unindexed. Clearing the lists between segments
        // keeps the room.
        s.audioIndex.reserve(kStdEntries);
        s.videoIndex.reserve(kStdEntries);
        if (bufferSize) {
            s.buffered = true;
            // A request of 1000000 bytes is raised to kBufferedMinimum, one of 200000000 is kept.
            s.bufferLimit = std::max<uint64_t>(*bufferSize, (*bufferSize >> 32) ? 0 : kBufferedMinimum);
            s.bufferedSizes.reserve(1024);
        }
    } catch (const std::exception&) {
        return AVI_MEMORY_ALLOCATION;
    }
    // Opened only after the arguments passed, so a refused call does not touch a file at that
    // path.
    s.fd = vhfile::OpenRecording(path);
    if (s.fd < 0)
        return AVI_OUTPUT_FILE_OPEN;

    *record = tAVI_File{};
    record->uiMode = 1;
    record->uiCodec = codec;
    record->uiBuffered = s.buffered ? 1 : 0;
    record->uiWidth = width;
    record->uiHeight = height;
    record->uiMicroSecPerFrame = microSec;
    record->uiAudioSamplesPerSec = s.audio ? samplesPerSec : 0;
    record->uiAudioBitsPerSample = s.bits;
    record->uiAudioChannels = s.channels;
    record->uiBufferSize = s.suggestedBufferSize;
    // Points into the state, which keeps its address when its ownership moves to enter. The
    // pointer must be cleared when the state goes, as close does.
    record->pszFileName = s.name.data();

    // Counts no frames yet. A recording that never closes keeps this header, and the reader then
    // finds its frames by walking the movie lists.
    const std::vector<uint8_t> header = fileHeader(s);
    if (!writeAt(s.fd, 0, header.data(), header.size())) {
        *record = tAVI_File{};
        return AVI_FILE_WRITE;
    }
    const uint32_t status = enter(record, std::move(state));
    if (status != AVI_OK)
        *record = tAVI_File{};
    return status;
}

} // namespace
} // namespace krtavi

using namespace krtavi;

extern "C" {

KRT_API uint32_t AVI_OpenOutputFile(tAVI_File* psFile, const char* pszFileName, uint32_t uiWidth,
                                    uint32_t uiHeight, uint32_t uiMicroSecPerFrame, uint32_t uiSamplesPerSec,
                                    uint32_t uiBitsPerSample, uint32_t uiChannels, uint32_t uiCodec)
{
    return fail(openOutput(psFile, pszFileName, uiWidth, uiHeight, uiMicroSecPerFrame, uiSamplesPerSec,
                           uiBitsPerSample, uiChannels, uiCodec, nullptr));
}

KRT_API uint32_t AVI_OpenBufferedOutputFile(tAVI_File* psFile, const char* pszFileName, uint32_t uiWidth,
                                            uint32_t uiHeight, uint32_t uiMicroSecPerFrame,
                                            uint32_t uiSamplesPerSec, uint32_t uiBitsPerSample,
                                            uint32_t uiChannels, uint32_t uiCodec, uint32_t uiBufferSizeLow,
                                            uint32_t uiBufferSizeHigh)
{
    // The halves form one 64-bit size: high 1 and low 0 ask for 4294967296 bytes.
    const uint64_t size = (uint64_t(uiBufferSizeHigh) << 32) | uiBufferSizeLow;
    return fail(openOutput(psFile, pszFileName, uiWidth, uiHeight, uiMicroSecPerFrame, uiSamplesPerSec,
                           uiBitsPerSample, uiChannels, uiCodec, &size));
}

KRT_API uint32_t AVI_WriteNextFrame(tAVI_File* psFile, const uint8_t* pucVideo, uint32_t uiVideoLength,
                                    const uint8_t* pucAudio)
{
    WriterState* s = nullptr;
    uint32_t status = writerOf(psFile, s);
    if (status == AVI_OK && !pucVideo)
        status = AVI_NULL_POINTER;
    if (status != AVI_OK)
        return fail(status);
    BusyGuard busy(*s);
    if (!busy.taken())
        return fail(AVI_MULTI_THREADING);
    return fail(appendFrame(psFile, *s, pucVideo, uiVideoLength, pucAudio));
}

KRT_API uint32_t AVI_WriteNextFrame_Interlaced(tAVI_File* psFile, const uint8_t* pucField1,
                                               const uint8_t* pucField2, uint32_t uiField1Length,
                                               uint32_t uiField2Length, const uint8_t* pucAudio)
{
    WriterState* s = nullptr;
    uint32_t status = writerOf(psFile, s);
    if (status == AVI_OK && (!pucField1 || !pucField2))
        status = AVI_NULL_POINTER;
    if (status == AVI_OK && s->codec != AVI_CODEC_MJPEG_INTERLACED && s->codec != AVI_CODEC_BGR24_INTERLACED)
        status = AVI_INVALID_HANDLE;
    if (status != AVI_OK)
        return fail(status);
    BusyGuard busy(*s);
    if (!busy.taken())
        return fail(AVI_MULTI_THREADING);

    const uint64_t length = uint64_t(uiField1Length) + uiField2Length;
    // Leaves room for rounding up to 4 without wrapping.
    if (length > UINT32_MAX - 3)
        return fail(AVI_MEMORY_REALLOCATION);
    std::vector<uint8_t> frame;
    try {
        // Zeroed, so lines that a short field does not reach come out as zeros.
        frame.assign(length, 0);
    } catch (const std::exception&) {
        return fail(AVI_MEMORY_REALLOCATION);
    }
    if (s->codec == AVI_CODEC_MJPEG_INTERLACED) {
        std::memcpy(frame.data(), pucField1, uiField1Length);
        std::memcpy(frame.data() + uiField1Length, pucField2, uiField2Length);
        // Tags the second field with number 2; writeFrame tags the first with 1. With a first
        // field of 50000 bytes the tag lies at 50006, and the reader subtracts 6 to report the
        // field at 50000.
        if (uiField2Length >= 11) {
            std::memcpy(frame.data() + uiField1Length + 6, "AVI1", 4);
            frame[uiField1Length + 10] = 2;
        }
    } else {
        // Even lines from field 1, odd lines from field 2, as far as each field reaches.
        const uint64_t line = uint64_t(s->width) * 3;
        for (uint64_t y = 0; line && y < s->height && (y + 1) * line <= length; ++y) {
            const uint8_t* field = (y % 2) ? pucField2 : pucField1;
            const uint64_t fieldLength = (y % 2) ? uiField2Length : uiField1Length;
            const uint64_t from = (y / 2) * line;
            if (from + line <= fieldLength)
                std::memcpy(frame.data() + y * line, field + from, line);
        }
    }
    return fail(appendFrame(psFile, *s, frame.data(), uint32_t(length), pucAudio));
}

KRT_API uint32_t AVI_CloseOutputFile(tAVI_File* psFile, uint32_t* puiFrames)
{
    if (puiFrames)
        *puiFrames = 0;
    if (!initialised())
        return fail(AVI_NOT_INITIALIZED);
    if (!psFile)
        return fail(AVI_NULL_POINTER);
    LibraryLock lock;
    if (!inTable(psFile))
        return AVI_INVALID_HANDLE;
    auto* s = dynamic_cast<WriterState*>(lookup(psFile));
    if (!s || psFile->uiMode != 1)
        return fail(AVI_READ_WRITE_MISMATCH);

    uint32_t status = AVI_OK;
    if (s->buffered) {
        s->buffered = false;
        // The held frames were counted when they were buffered, and writeFrame counts them again.
        // After a failure the count is thus that of the frames written.
        s->frames = 0;
        const uint8_t* entry = s->bufferedBytes.data();
        for (uint32_t total : s->bufferedSizes) {
            if (status == AVI_OK)
                status = writeFrame(*s, entry + s->audioBytesPerFrame, total - s->audioBytesPerFrame, entry);
            // Advances even after a failed write, when the remaining frames are passed over.
            entry += total;
        }
        std::vector<uint8_t>().swap(s->bufferedBytes);
    }
    // A file without any frame still gets one empty segment, since the reader takes a file without
    // a movie list as cut. If the last frame filled its segment, nothing is left to finish.
    if (status == AVI_OK && (s->segmentOpen || s->videoSuper.empty()))
        status = s->segmentOpen ? finishSegment(*s)
                                : (beginSegment(*s) == AVI_OK ? finishSegment(*s) : AVI_FILE_WRITE);
    // Comes last because the header holds the super indexes, the totals and firstMovi, all settled
    // by finishing the last segment. After an earlier failure the opening header stays.
    if (status == AVI_OK) {
        const std::vector<uint8_t> header = fileHeader(*s);
        if (!writeAt(s->fd, 0, header.data(), header.size()))
            status = AVI_FILE_WRITE;
    }
    // Copied out before remove ends the state.
    const uint32_t frames = uint32_t(s->frames);
    if (puiFrames)
        *puiFrames = frames;
    psFile->uiFrames = frames;
    remove(psFile); // closes the file
    psFile->pState = nullptr;
    psFile->pszFileName = nullptr;
    return fail(status);
}

} // extern "C"
