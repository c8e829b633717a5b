// MJPEG sequence files: layout and distances of the worked example, read order, refusals, real frames
// decoded by djpeg (frame 1 as it stands, later frames spliced after frame 1's headers) and by us, and
// recordings cut short by a full disk or a crash.
#include "file_size_limit.h"
#include "jpeg_test_support.h"
#include "krt_mjpeg.h"

#include <sys/stat.h>

using namespace krttest;

namespace {

uint32_t be32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

uint64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

class Mjpeg : public JpegTest {
protected:
    // Colour pictures of one size made by ImageMagick, each compressed into a JPEG image of its own.
    void makeFrames(std::initializer_list<const char*> sources)
    {
        for (const char* s : sources) {
            pictures_.push_back(magick(s, 40, 24, false));
            const uint32_t src = imageOf(pictures_.back(), KRT_BGR24);
            jpegs_.push_back(KRT_JPEG_image_create());
            ASSERT_EQ(0u, KRT_JPEG_compress(src, jpegs_.back()));
            KRT_image_destroy(src);
        }
    }

    // Writes every frame and closes; the file's size after each frame (each reaches the file at once).
    std::vector<uint64_t> record(const std::string& file)
    {
        std::vector<uint64_t> ends;
        uint32_t h = 0;
        EXPECT_EQ(0u, KRT_MJPEG_Create(&h, file.c_str(), 0, 0));
        for (uint32_t j : jpegs_) {
            EXPECT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
            ends.push_back(sizeOf(file));
        }
        EXPECT_EQ(0u, KRT_MJPEG_Close(h));
        return ends;
    }

    // The file holds exactly these pictures, in order: read frame by frame, each judged by djpeg (frame 1
    // as it stands in the file, later frames spliced after frame 1's headers) and by our decoder; the
    // distances of each frame's block are the sizes of the frames around it, and the file ends with the last
    // (unless it was cut inside a frame after it).
    void expectFrames(const std::string& file, const std::vector<Picture>& expected,
                      bool cutAtLastFrame = true)
    {
        uint32_t h = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Open(&h, file.c_str()));
        tKRT_MjpegInfo info;
        KRT_MJPEG_GetInfo(h, &info);
        EXPECT_EQ(expected.size(), info.uiNumFrames);
        const Bytes bytes = readFile(file);
        const uint32_t scanStart = KRT_JPEG_get_parameter(info.hJpeg, KRT_JPEG_PARAM_DATA_OFFSET);
        const uint32_t frame = KRT_JPEG_image_create();
        const uint32_t out = makeImage(KRT_RGB24, 2, 2);
        uint64_t firstSize = 0, laterBytes = 0;
        uint32_t previousSize = 0;
        for (uint32_t n = 1; n <= info.uiNumFrames && n <= expected.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(n == info.uiNumFrames ? 1u : 0u, KRT_MJPEG_ImageRead(h, frame, int32_t(n)));
            const uint32_t length = KRT_image_get_parameter(frame, KRT_PARAM_JPEG_LENGTH);
            const uint8_t* scan = static_cast<uint8_t*>(KRT_image_get_ptr(frame, KRT_PTR_JPEG_DATA));
            Bytes stream(bytes.begin(), bytes.begin() + scanStart);
            stream.insert(stream.end(), scan, scan + length);
            stream.insert(stream.end(), {0xFF, 0xD9});
            if (n == 1) {
                ASSERT_LE(stream.size(), bytes.size());
                EXPECT_EQ(0, std::memcmp(stream.data(), bytes.data(), stream.size()));
                firstSize = previousSize = uint32_t(stream.size());
            }
            writeFile(path("frame.jpg"), stream);
            std::string messages;
            const Picture theirs = djpeg(path("frame.jpg"), &messages);
            EXPECT_EQ("", messages);
            EXPECT_GT(psnr(expected[n - 1], theirs), 20.0);
            ASSERT_EQ(0u, KRT_JPEG_decompress(frame, out));
            EXPECT_LE(maxDifference(theirs, pictureOf(out, expected[n - 1].width, expected[n - 1].height)),
                      3);
            KRT_MJPEG_GetInfo(h, &info);
            EXPECT_EQ(n, info.uiFrameNumber);
            if (n > 1) {
                EXPECT_EQ(length + 304, info.uiForward);
                EXPECT_EQ(previousSize, info.uiBackward);
                previousSize = length + 304;
                laterBytes += previousSize;
            }
        }
        EXPECT_EQ(0u, KRT_MJPEG_Close(h));
        if (cutAtLastFrame) {
            EXPECT_EQ(bytes.size(), firstSize + laterBytes); // nothing beyond the last whole frame
        }
    }

    // What an open of the file gives: its status, the frames it finds and whether each of them reads back
    // as the frame of that number written, scan byte for byte.
    struct ReadBack {
        uint32_t status = 0;
        uint32_t frames = 0;
        bool asWritten = true;
    };
    ReadBack readBack(const std::string& file)
    {
        ReadBack r;
        uint32_t h = 0;
        if ((r.status = KRT_MJPEG_Open(&h, file.c_str())) != 0)
            return r;
        tKRT_MjpegInfo info;
        KRT_MJPEG_GetInfo(h, &info);
        r.frames = info.uiNumFrames;
        const uint32_t frame = KRT_JPEG_image_create();
        for (uint32_t n = 1; n <= r.frames && r.asWritten; ++n) {
            if (n > jpegs_.size() || KRT_MJPEG_ImageRead(h, frame, int32_t(n)) > 1) {
                r.asWritten = false;
                break;
            }
            const uint32_t length = KRT_image_get_parameter(frame, KRT_PARAM_JPEG_LENGTH);
            const uint8_t* scan = static_cast<uint8_t*>(KRT_image_get_ptr(frame, KRT_PTR_JPEG_DATA));
            const uint8_t* written =
                static_cast<uint8_t*>(KRT_image_get_ptr(jpegs_[n - 1], KRT_PTR_JPEG_DATA));
            r.asWritten = length == KRT_image_get_parameter(jpegs_[n - 1], KRT_PARAM_JPEG_LENGTH) &&
                          std::memcmp(scan, written, length) == 0;
        }
        KRT_image_destroy(frame);
        EXPECT_EQ(0u, KRT_MJPEG_Close(h));
        return r;
    }

    std::vector<Picture> pictures_;
    std::vector<uint32_t> jpegs_;
};

} // namespace

TEST_F(Mjpeg, LayoutDistancesAndReadOrder)
{
    // Three grey frames whose scans are 20, 30 and 40 bytes long.
    const uint32_t src = makeImage(KRT_Y8, 8, 8);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&h, path("a.mjpg").c_str(), 1234, 5));
    std::vector<Bytes> scans;
    for (uint32_t n : {20u, 30u, 40u}) {
        Bytes scan(n + 2, uint8_t(n));
        scan[n] = 0xFF;
        scan[n + 1] = 0xD9;
        scans.push_back(scan);
        KRT_JPEG_free_data(j);
        KRT_image_set_flags(j, KRT_FLAG_NOT_OWNED, 1);
        KRT_image_set_ptr(j, KRT_PTR_JPEG_DATA, scans.back().data());
        KRT_image_set_parameter(j, KRT_PARAM_JPEG_LENGTH, n);
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
    }
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    const Bytes file = readFile(path("a.mjpg"));
    // Frame 1: SOI, APP0, COM (block), DQT of two tables, SOF0 and SOS of one component, scan, EOI.
    const size_t first = 2 + 18 + 300 + 134 + 13 + 10 + 20 + 2;
    ASSERT_EQ(first + 334 + 344, file.size());
    for (size_t at : {size_t(20), first, first + 334}) {
        EXPECT_EQ(0xFF, file[at]);
        EXPECT_EQ(0xFE, file[at + 1]);
        EXPECT_EQ(0x012Au, uint32_t(file[at + 2]) << 8 | file[at + 3]);
    }
    EXPECT_EQ(1u, be32(file, 24));
    EXPECT_EQ(20u, be32(file, 28));
    EXPECT_EQ(1234u, be32(file, 36));
    EXPECT_EQ(0u, be32(file, 40)); // frame 1: no forward distance
    EXPECT_EQ(334u, be32(file, first + 4 + 16));
    EXPECT_EQ(first, be32(file, first + 4 + 28));
    EXPECT_EQ(344u, be32(file, first + 334 + 4 + 16));
    EXPECT_EQ(334u, be32(file, first + 334 + 4 + 28));

    ASSERT_EQ(0u, KRT_MJPEG_Open(&h, path("a.mjpg").c_str()));
    tKRT_MjpegInfo info;
    ASSERT_EQ(0u, KRT_MJPEG_GetInfo(h, &info));
    EXPECT_EQ(3u, info.uiNumFrames);
    EXPECT_EQ(8u, info.uiWidth);
    const uint32_t out = KRT_JPEG_image_create();
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 2));
    EXPECT_EQ(30u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(h, out, 3));
    EXPECT_EQ(0, std::memcmp(scans[2].data(), KRT_image_get_ptr(out, KRT_PTR_JPEG_DATA), 40));
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 0)); // the next after the last: frame 3 stays
    EXPECT_EQ(40u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 1));
    EXPECT_EQ(20u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(h, out, -1));
    ASSERT_EQ(0u, KRT_MJPEG_GetInfo(h, &info));
    EXPECT_EQ(3u, info.uiFrameNumber);
    EXPECT_EQ(1234u, info.uiCallerValue);
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    EXPECT_EQ(0x10030000u, KRT_MJPEG_Close(h));
    EXPECT_EQ(0x10030000u, KRT_MJPEG_ImageRead(9, out, 1));
}

TEST_F(Mjpeg, RefusalsAndHandles)
{
    uint32_t h = 0;
    // A file that cannot be made gives its handle back: more than eight failures leave the table usable.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0x10090000u, KRT_MJPEG_Create(&h, path("no/such/dir.mjpg").c_str(), 0, 0));
    uint32_t handles[8];
    for (uint32_t& one : handles)
        ASSERT_EQ(0u, KRT_MJPEG_Create(&one, path("h" + std::to_string(&one - handles)).c_str(), 0, 0));
    EXPECT_EQ(0x10080009u, KRT_MJPEG_Create(&h, path("ninth").c_str(), 0, 0));
    EXPECT_TRUE(reported("KRT_MJPEG_Create", 0x10080009, "Run out of MJPEG handles"));
    for (uint32_t one : handles)
        KRT_MJPEG_Close(one);
    // A frame larger than the buffer less 1024 bytes is refused and not written; the file keeps frame 1.
    const uint32_t src = makeImage(KRT_Y8, 8, 8);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    ASSERT_EQ(0u, KRT_MJPEG_Create(&h, path("b.mjpg").c_str(), 0, 0));
    ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
    const size_t one = readFile(path("b.mjpg")).size();
    Bytes big(20000, 0x55);
    KRT_JPEG_free_data(j);
    KRT_image_set_flags(j, KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_ptr(j, KRT_PTR_JPEG_DATA, big.data());
    KRT_image_set_parameter(j, KRT_PARAM_JPEG_LENGTH, 20000);
    EXPECT_EQ(0x10064E20u, KRT_MJPEG_ImageWrite(h, j));
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    EXPECT_EQ(one, readFile(path("b.mjpg")).size());
    // SetInfo copies only the caller's fields.
    ASSERT_EQ(0u, KRT_MJPEG_Open(&h, path("b.mjpg").c_str()));
    tKRT_MjpegInfo info;
    KRT_MJPEG_GetInfo(h, &info);
    tKRT_MjpegInfo foreign = info;
    foreign.pFile = nullptr;
    foreign.hJpeg = 0;
    foreign.apBuffer[0] = nullptr;
    foreign.uiCallerValue = 77;
    std::strcpy(foreign.szText1, "first text");
    ASSERT_EQ(0u, KRT_MJPEG_SetInfo(h, &foreign));
    KRT_MJPEG_GetInfo(h, &foreign);
    EXPECT_EQ(info.pFile, foreign.pFile);
    EXPECT_EQ(info.hJpeg, foreign.hJpeg);
    EXPECT_EQ(77u, foreign.uiCallerValue);
    EXPECT_STREQ("first text", foreign.szText1);
    const uint32_t out = KRT_JPEG_image_create();
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 5)); // frame 1, the last, is loaded already
    KRT_MJPEG_Close(h);
    // Damaged files: every prefix, and a data length that runs past the file.
    const Bytes file = readFile(path("b.mjpg"));
    for (size_t n = 0; n < file.size(); n += 7) {
        writeFile(path("cut.mjpg"), Bytes(file.begin(), file.begin() + n));
        if (KRT_MJPEG_Open(&h, path("cut.mjpg").c_str()) == 0) {
            KRT_MJPEG_ImageRead(h, out, -1);
            KRT_MJPEG_Close(h);
        }
    }
    Bytes bad = file;
    bad[28] = 0x7F;
    writeFile(path("bad.mjpg"), bad);
    EXPECT_EQ(0x100C0000u, KRT_MJPEG_Open(&h, path("bad.mjpg").c_str()));
}

TEST_F(Mjpeg, RealFramesDecodeInDjpegAndInOurDecoder)
{
    makeFrames({"rose:", "logo:", "plasma:"});
    record(path("c.mjpg"));
    expectFrames(path("c.mjpg"), pictures_);
}

// A write that fails part-way (the disk full inside a frame) is reported by that call and by the close,
// and leaves the file ending at the last whole frame; a later write that finds room again lands where the
// reader finds it.
TEST_F(Mjpeg, AFailedFrameWriteLeavesEveryWholeFrameReadable)
{
    makeFrames({"rose:", "logo:", "plasma:", "gradient:red-blue", "wizard:"});
    const std::vector<uint64_t> ends = record(path("whole.mjpg"));
    ASSERT_EQ(5u, ends.size());
    const struct {
        const char* name;
        uint64_t limit; // the file may not grow past this
        bool roomAgain; // the limit goes after the first failure
        size_t failing; // the frame that fails first (0-based)
    } cases[] = {
        {"full inside frame 3", ends[1] + (ends[2] - ends[1]) / 2, false, 2},
        {"full at frame 3's first bytes", ends[1] + 3, false, 2},
        {"room again after frame 3", ends[1] + (ends[2] - ends[1]) / 2, true, 2},
        {"full inside frame 1", 100, true, 0},
        {"full inside frame 5", ends[3] + (ends[4] - ends[3]) - 2, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".mjpg");
        const std::vector<uint32_t> statuses = inFileSizeLimitedChild(c.limit, [&] {
            std::vector<uint32_t> st;
            uint32_t h = 0;
            if (KRT_MJPEG_Create(&h, file.c_str(), 0, 0) != 0)
                return st;
            for (uint32_t j : jpegs_) {
                st.push_back(KRT_MJPEG_ImageWrite(h, j));
                if (st.back() && c.roomAgain)
                    liftFileSizeLimit();
            }
            st.push_back(KRT_MJPEG_Close(h));
            return st;
        });
        ASSERT_EQ(jpegs_.size() + 1, statuses.size());
        std::vector<Picture> written;
        for (size_t i = 0; i < jpegs_.size(); ++i) {
            if (i < c.failing || (i > c.failing && c.roomAgain)) {
                EXPECT_EQ(0u, statuses[i]) << "frame " << i;
            } else if (i == c.failing) {
                EXPECT_EQ(0x100A0000u, statuses[i]) << "frame " << i;
            }
            if (statuses[i] == 0)
                written.push_back(pictures_[i]);
        }
        EXPECT_EQ(0x100A0000u, statuses.back()) << "the close must say that a frame is missing";
        expectFrames(file, written);
    }
}

// A process killed while it writes a frame leaves part of that frame at the end of the file: the file
// opens with every whole frame before it.
TEST_F(Mjpeg, ATornLastFrameLeavesEveryWholeFrameReadable)
{
    makeFrames({"rose:", "logo:", "plasma:", "wizard:"});
    const std::vector<uint64_t> ends = record(path("whole.mjpg"));
    ASSERT_EQ(4u, ends.size());
    const Bytes whole = readFile(path("whole.mjpg"));
    const uint64_t last = ends[2];
    const std::vector<Picture> before(pictures_.begin(), pictures_.begin() + 3);
    const struct {
        const char* name;
        uint64_t size;
    } torn[] = {
        {"its first byte", last + 1},
        {"inside its COM marker", last + 3},
        {"inside its block", last + 150},
        {"after its SOS marker", last + 302},
        {"inside its scan", last + (ends[3] - last) / 2},
        {"without its EOI", ends[3] - 2},
        {"without the last byte", ends[3] - 1},
    };
    for (const auto& t : torn) {
        SCOPED_TRACE(t.name);
        writeFile(path("torn.mjpg"), Bytes(whole.begin(), whole.begin() + t.size));
        expectFrames(path("torn.mjpg"), before, false);
    }
    // A cut at any byte of the last frame leaves exactly the frames before it.
    for (uint64_t size = last + 1; size < ends[3]; ++size) {
        SCOPED_TRACE(size - last);
        writeFile(path("torn.mjpg"), Bytes(whole.begin(), whole.begin() + size));
        const ReadBack r = readBack(path("torn.mjpg"));
        ASSERT_EQ(0u, r.status);
        EXPECT_EQ(3u, r.frames);
        EXPECT_TRUE(r.asWritten);
    }
    // A file cut at a frame's end is whole.
    writeFile(path("cut.mjpg"), Bytes(whole.begin(), whole.begin() + last));
    expectFrames(path("cut.mjpg"), before);
    // Without one whole frame there is nothing to read; a tail that cannot begin a frame is damage.
    uint32_t h = 0;
    writeFile(path("first.mjpg"), Bytes(whole.begin(), whole.begin() + ends[0] - 1));
    EXPECT_NE(0u, KRT_MJPEG_Open(&h, path("first.mjpg").c_str()));
    Bytes tail(whole.begin(), whole.begin() + last);
    tail.insert(tail.end(), {0xFF, 0xD8, 0x00});
    writeFile(path("tail.mjpg"), tail);
    EXPECT_EQ(0x100C0000u, KRT_MJPEG_Open(&h, path("tail.mjpg").c_str()));
}

// A crash on a file system that gives a file its blocks late leaves the file longer than what reached the
// disk: zeros after the last whole frame, appended or in place of the last frame's bytes. The file opens
// with every whole frame before the zeros, as a file cut there does; zeros anywhere else are damage.
TEST_F(Mjpeg, AZeroTailLeavesEveryWholeFrameReadable)
{
    makeFrames({"rose:", "logo:", "plasma:", "wizard:"});
    const std::vector<uint64_t> ends = record(path("whole.mjpg"));
    ASSERT_EQ(4u, ends.size());
    const Bytes whole = readFile(path("whole.mjpg"));
    const std::string file = path("zeros.mjpg");
    const auto zeroed = [&](uint64_t from, uint64_t to, size_t appended) {
        Bytes bytes = whole;
        std::fill(bytes.begin() + from, bytes.begin() + to, 0);
        bytes.insert(bytes.end(), appended, 0);
        return bytes;
    };
    // Zeros appended to the whole file: every frame, the last still the last.
    for (size_t n : {1, 2, 3, 4, 301, 302, 303, 304, 1000, 4096, 5000, 100000}) {
        SCOPED_TRACE(std::to_string(n) + " zeros appended");
        writeFile(file, zeroed(0, 0, n));
        expectFrames(file, pictures_, false);
    }
    // Zeros in place of the last frame's bytes, from a point in it to its end, and some appended as well.
    const uint64_t last = ends[2];
    const std::vector<Picture> before(pictures_.begin(), pictures_.begin() + 3);
    const struct {
        const char* name;
        uint64_t from;
        size_t appended;
    } inPlace[] = {
        {"the whole frame", last, 0},
        {"the whole frame, and more", last, 5000},
        {"from its block", last + 4, 0},
        {"from its SOS marker", last + 300, 0},
        {"from inside its scan", last + (ends[3] - last) / 2, 0},
        {"its EOI", ends[3] - 2, 0},
        {"its last byte", ends[3] - 1, 0},
        {"its last byte, and more", ends[3] - 1, 304},
    };
    for (const auto& z : inPlace) {
        SCOPED_TRACE(z.name);
        writeFile(file, zeroed(z.from, ends[3], z.appended));
        expectFrames(file, before, false);
    }
    for (uint64_t from = last; from < ends[3]; ++from) {
        SCOPED_TRACE("zeros from byte " + std::to_string(from - last) + " of the last frame");
        writeFile(file, zeroed(from, ends[3], 0));
        const ReadBack r = readBack(file);
        ASSERT_EQ(0u, r.status);
        EXPECT_EQ(3u, r.frames);
        EXPECT_TRUE(r.asWritten);
    }
    // The last two frames zeroed: the two before them.
    writeFile(file, zeroed(ends[1], ends[3], 0));
    expectFrames(file, std::vector<Picture>(pictures_.begin(), pictures_.begin() + 2), false);
    // Frame 1 alone, then zeros: frame 1.
    Bytes first(whole.begin(), whole.begin() + ends[0]);
    first.insert(first.end(), 1000, 0);
    writeFile(file, first);
    const ReadBack alone = readBack(file);
    EXPECT_EQ(0u, alone.status);
    EXPECT_EQ(1u, alone.frames);
    EXPECT_TRUE(alone.asWritten);

    // Zeros that are not the file's tail, or a tail without one whole frame before it, stay damage.
    const struct {
        const char* name;
        Bytes bytes;
    } damaged[] = {
        {"a frame zeroed before a whole one", zeroed(ends[1], ends[2], 0)},
        {"the last frame's block zeroed", zeroed(last + 4, last + 300, 0)},
        {"zeros, then a byte",
         [&] {
             Bytes b = zeroed(0, 0, 1000);
             b.push_back(0x01);
             return b;
         }()},
        {"frame 1's scan zeroed to the end", zeroed(ends[0] - 10, ends[3], 0)},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        writeFile(file, d.bytes);
        uint32_t h = 0;
        EXPECT_EQ(0x100C0000u, KRT_MJPEG_Open(&h, file.c_str()) & 0xFFFF0000u);
        EXPECT_EQ(0u, h);
    }
}

// A frame whose data length is damaged so that it runs past the end of the file is not a torn last frame
// when whole frames follow it: the file is refused (or would open with every frame), never opened with the
// frames after the damage left out. Every bit of the length field of every later frame is flipped.
TEST_F(Mjpeg, ADamagedLengthIsNotTakenForATornLastFrame)
{
    makeFrames({"rose:", "logo:", "plasma:", "gradient:red-blue", "wizard:", "pattern:checkerboard"});
    const std::vector<uint64_t> ends = record(path("whole.mjpg"));
    ASSERT_EQ(6u, ends.size());
    const Bytes whole = readFile(path("whole.mjpg"));
    const std::string file = path("damaged.mjpg");
    for (uint32_t frame = 2; frame <= 6; ++frame) {
        const uint64_t lengthField = ends[frame - 2] + 4 + 4;
        ASSERT_EQ(KRT_image_get_parameter(jpegs_[frame - 1], KRT_PARAM_JPEG_LENGTH),
                  be32(whole, lengthField));
        for (uint32_t bit = 0; bit < 32; ++bit) {
            SCOPED_TRACE("frame " + std::to_string(frame) + " bit " + std::to_string(bit));
            Bytes bytes = whole;
            bytes[lengthField + 3 - bit / 8] ^= uint8_t(1u << (bit % 8));
            writeFile(file, bytes);
            const ReadBack r = readBack(file);
            if (r.status == 0) {
                EXPECT_EQ(6u, r.frames);
                EXPECT_TRUE(r.asWritten);
            } else {
                EXPECT_EQ(0x100C0000u, r.status & 0xFFFF0000u);
            }
        }
    }

    // Damage beyond one bit: a block that agrees with itself but is followed by further frames, a length
    // that reaches exactly to the end of the next frame; a damaged forward distance alone harms no frame.
    const uint64_t third = ends[1];
    const uint32_t thirdLength = be32(whole, third + 8);
    const uint32_t fourthSize = uint32_t(ends[3] - ends[2]);
    const struct {
        const char* name;
        uint32_t length, forward;
        bool opens;
    } cases[] = {
        {"length and forward distance past the end", thirdLength + 100000, thirdLength + 100000 + 304, false},
        {"length over the next frame", thirdLength + fourthSize, thirdLength + 304, false},
        {"forward distance", thirdLength, thirdLength + 305, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = whole;
        KRT_mput_ui32m(&bytes[third + 8], c.length);
        KRT_mput_ui32m(&bytes[third + 4 + 16], c.forward);
        writeFile(file, bytes);
        const ReadBack r = readBack(file);
        if (c.opens) {
            EXPECT_EQ(0u, r.status);
            EXPECT_EQ(6u, r.frames);
            EXPECT_TRUE(r.asWritten);
        } else {
            EXPECT_EQ(0x100C0000u, r.status & 0xFFFF0000u);
        }
    }
}

namespace {

// The open of a file cut inside its last frame, or ending in zeros that never reached the disk, reports
// that the file is cut; its whole frames are read. A whole file, or one cut at a frame's end, says nothing.
TEST_F(Mjpeg, ACutFileSaysSoWhenOpened)
{
    makeFrames({"rose:", "logo:", "plasma:"});
    const std::vector<uint64_t> ends = record(path("whole.mjpg"));
    ASSERT_EQ(3u, ends.size());
    const Bytes whole = readFile(path("whole.mjpg"));
    const std::string message = "MJPEG file is cut short: its last frame is incomplete";
    const auto open = [&](const Bytes& bytes, uint32_t frames) {
        writeFile(path("cut.mjpg"), bytes);
        reports().clear();
        uint32_t h = 0;
        EXPECT_EQ(0u, KRT_MJPEG_Open(&h, path("cut.mjpg").c_str()));
        tKRT_MjpegInfo info;
        KRT_MJPEG_GetInfo(h, &info);
        EXPECT_EQ(frames, info.uiNumFrames);
        const bool said = reported("KRT_MJPEG_Open", 0x100C0000u, message);
        KRT_MJPEG_Close(h);
        return said;
    };
    for (const uint64_t size :
         {ends[1] + 1, ends[1] + 3, ends[1] + 150, ends[1] + 302, ends[2] - 2, ends[2] - 1}) {
        SCOPED_TRACE(size - ends[1]);
        EXPECT_TRUE(open(Bytes(whole.begin(), whole.begin() + size), 2));
    }
    Bytes zeros = whole;
    zeros.insert(zeros.end(), 500, 0);
    EXPECT_TRUE(open(zeros, 3));
    EXPECT_FALSE(open(whole, 3));
    EXPECT_FALSE(open(Bytes(whole.begin(), whole.begin() + ends[1]), 2));
}

} // namespace
