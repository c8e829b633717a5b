// Delivered-buffer images over the fixture's buffers: queries, stride, failures, and buffer-info names.
#include "GenTLImage.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"

#include <functional>

using namespace consumer_test;
using namespace GenTL;
using Varnholt::KivoApi::KivoPixelFormat;

namespace {

// Gives each test one stream and one announced buffer of 4096 bytes, left unqueued. Tests script
// what the producer answers about the buffer and read it back through a CGenTLImage.
class ImageTest : public ProducerTest {
protected:
    // The base set-up comes first, as modules and library are used right after it. If the
    // allocation fails, the assertion keeps the test body from running with a null buffer.
    void SetUp() override
    {
        ProducerTest::SetUp();
        stream = modules->AddModule("Stream0");
        ASSERT_EQ(library->DSAllocAndAnnounceBuffer(stream, 4096, &user, &buffer), GC_ERR_SUCCESS);
    }
    // Scripts the four values that most tests need. The height is fixed at 3, so a test can tell
    // it from the width.
    void Describe(uint64_t width, uint64_t format, uint64_t padding)
    {
        modules->SetBufferInfo(buffer, BUFFER_INFO_WIDTH, width);
        modules->SetBufferInfo(buffer, BUFFER_INFO_HEIGHT, 3);
        modules->SetBufferInfo(buffer, BUFFER_INFO_PIXELFORMAT, format);
        modules->SetBufferInfo(buffer, BUFFER_INFO_XPADDING, padding);
    }
    // The running number of buffer-info queries on this stream. Tests compare two readings to show
    // that an operation asked the producer nothing.
    int InfoCalls()
    {
        int calls = 0;
        modules->Edit(stream, [&](fixture::Module& m) { calls = m.bufferInfoCalls; });
        return calls;
    }
    fixture::Module* stream = nullptr;
    BUFFER_HANDLE buffer = nullptr;
    int user = 0;
};

} // namespace

TEST_F(ImageTest, PropertiesComeFromTheProducer)
{
    Describe(640, 0x01080001, 0);
    modules->SetBufferInfo(buffer, BUFFER_INFO_SIZE_FILLED, 100);
    CGenTLImage image(buffer, stream, library);
    EXPECT_EQ(image.GetWidth(), 640u);
    EXPECT_EQ(image.GetHeight(), 3u);
    EXPECT_EQ(image.GetPixelFormat(), Varnholt::KivoApi::Mono8);
    EXPECT_EQ(image.GetByteCount(), 4096u); // the buffer's size, not the bytes filled
    EXPECT_EQ(image.GetContext(), &user);
    const CGenTLImage& constImage = image;
    EXPECT_EQ(image.GetData(), constImage.GetData());
    EXPECT_NE(image.GetData(), nullptr);
    EXPECT_EQ(image.GetBufferHandle(), buffer);
    // A code outside the pixel-format table passes unchanged.
    modules->SetBufferInfo(buffer, BUFFER_INFO_PIXELFORMAT, 0x12345678);
    // The image has already answered Mono8 above. Reading the new code from the same object shows
    // that it asks the producer again and keeps no earlier answer.
    EXPECT_EQ(static_cast<uint32_t>(image.GetPixelFormat()), 0x12345678u);
    modules->SetBufferInfo(buffer, BUFFER_INFO_XOFFSET, 4);
    modules->SetBufferInfo(buffer, BUFFER_INFO_YOFFSET, 5);
    modules->SetBufferInfo(buffer, BUFFER_INFO_YPADDING, 6);
    modules->SetBufferInfo(buffer, BUFFER_INFO_PIXELFORMAT_NAMESPACE, 2);
    EXPECT_EQ(image.GetXOffset(), 4u);
    EXPECT_EQ(image.GetYOffset(), 5u);
    EXPECT_EQ(image.GetYPadding(), 6u);
    EXPECT_EQ(image.GetPixelFormatNamespace(), 2u);
}

TEST_F(ImageTest, StrideFromWidthFormatAndPadding)
{
    struct Case {
        uint64_t width;
        KivoPixelFormat format;
        uint64_t padding;
        uint64_t stride;
    };
    // The stride is width times bits per pixel over 8, rounded down, plus the padding in bytes.
    // Six pixels of 10 bits are 60 bits, so 7 bytes, and 23 with 16 bytes of padding; 1001 RGB8
    // pixels give 3003 + 3 = 3006. The product for a width of 2^31 needs 64-bit arithmetic.
    const Case cases[] = {
        {640, Varnholt::KivoApi::Mono8, 0, 640},
        {6, Varnholt::KivoApi::Mono10p, 0, 7},                                       // 30 / 4, rounded down
        {6, Varnholt::KivoApi::Mono10p, 16, 23},                                     // padding added unscaled
        {uint64_t(1) << 31, Varnholt::KivoApi::Mono10p, 0, (uint64_t(5) << 31) / 4}, // no wrap at 2^32
        {1001, Varnholt::KivoApi::RGB8, 3, 3006},
    };
    CGenTLImage image(buffer, stream, library);
    for (const Case& c : cases) {
        Describe(c.width, c.format, c.padding);
        EXPECT_EQ(image.GetStride(), c.stride) << c.width << " " << c.format;
    }
    // GetPixelFormat passes an unknown code on, but a stride needs the bits per pixel, which such
    // a code does not supply, so the call throws.
    Describe(8, 0x12345678, 0);
    EXPECT_THROW(image.GetStride(), Varnholt::InvalidParameterException);
}

// Fills the stack area that the next calls' locals will take with set bits.
__attribute__((noinline)) static void DirtyTheStack()
{
    // volatile keeps the writes from being dropped as unused, and noinline gives the array a frame
    // of its own that later calls then reuse.
    volatile unsigned char junk[4096];
    for (size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 0xA5;
}

// A producer may write only four bytes where eight are expected. Unless the receiving variable
// starts at zero, the upper half keeps what was on the stack: on a little-endian machine 12 would
// read as 0xA5A5A5A50000000C.
TEST_F(ImageTest, SixtyFourBitInfosAnsweredInFourBytesKeepNoStaleUpperBytes)
{
    Describe(640, 0x01080001, 0);
    CGenTLImage image(buffer, stream, library);
    const struct {
        BUFFER_INFO_CMD command;
        uint32_t value;
        std::function<uint64_t()> read;
    } cases[] = {
        {BUFFER_INFO_XPADDING, 12, [&] { return image.GetXPadding(); }},
        {BUFFER_INFO_XOFFSET, 4, [&] { return image.GetXOffset(); }},
        {BUFFER_INFO_YOFFSET, 5, [&] { return image.GetYOffset(); }},
        {BUFFER_INFO_YPADDING, 6, [&] { return image.GetYPadding(); }},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, 2, [&] { return image.GetPixelFormatNamespace(); }},
    };
    for (const auto& c : cases) {
        modules->SetNarrowBufferInfo(buffer, c.command, c.value);
        // Must directly precede the read, since other calls in between could overwrite the
        // pattern.
        DirtyTheStack();
        EXPECT_EQ(c.read(), c.value) << BufferInfoName(c.command);
    }
    // The stride fetches the padding through its own path, so it gets the same check: 640 bytes of
    // Mono8 plus 12.
    DirtyTheStack();
    EXPECT_EQ(image.GetStride(), 640u + 12u) << "the padding as the producer answered it";
}

TEST_F(ImageTest, FailuresCarryTheCommandNameAndTheStatusClass)
{
    CGenTLImage image(buffer, stream, library);
    try {
        image.GetWidth(); // the fixture does not know the width yet
        FAIL() << "no exception";
    } catch (const Varnholt::NotAvailableException& e) {
        // rfind from position 0 tests for a prefix. The rest of the text, from the bracket on, is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind("Failed retrieving buffer info BUFFER_INFO_WIDTH [", 0), 0u)
            << e.what();
    }
    // Scripts a failure for one command only, to show that the exception class follows the status
    // and is not the same for all failed queries.
    modules->Edit(stream,
                  [](fixture::Module& m) { m.bufferInfoStatus[BUFFER_INFO_BASE] = GC_ERR_INVALID_BUFFER; });
    EXPECT_THROW(image.GetData(), Varnholt::InvalidBufferException);
}

// IsValid looks just at whether the buffer and stream handles are null, so it costs no producer
// call.
TEST_F(ImageTest, ValidityAskesNothingAndDestructionLeavesTheBufferAlone)
{
    const int before = InfoCalls();
    EXPECT_TRUE(CGenTLImage(buffer, stream, library).IsValid());
    EXPECT_FALSE(CGenTLImage(nullptr, stream, library).IsValid());
    EXPECT_FALSE(CGenTLImage(buffer, nullptr, library).IsValid());
    EXPECT_EQ(InfoCalls(), before);
    EXPECT_FALSE(modules->IsQueued(buffer));
    // The buffer is queued before an image is built and dropped on it. Still finding it queued
    // shows that the image does not own the buffer.
    library->DSQueueBuffer(stream, buffer);
    {
        CGenTLImage image(buffer, stream, library);
    }
    EXPECT_TRUE(modules->IsQueued(buffer));
}

TEST_F(ImageTest, QueueAndRevokeFromTwoThreadsAtOnce)
{
    // The handles are allocated before the second thread starts, and then both threads only read
    // the vector. 256 queue calls meet 64 revocations.
    std::vector<BUFFER_HANDLE> handles(64);
    for (auto& h : handles)
        ASSERT_EQ(library->DSAllocAndAnnounceBuffer(stream, 256, nullptr, &h), GC_ERR_SUCCESS);
    std::thread queuer([&] {
        for (int round = 0; round < 4; ++round)
            for (auto h : handles)
                library->DSQueueBuffer(stream, h); // revoked ones answer an invalid handle
    });
    // Each revocation has to succeed whether or not the other thread has the buffer queued at that
    // moment.
    for (auto h : handles)
        EXPECT_EQ(library->DSRevokeBuffer(stream, h, nullptr, nullptr), GC_ERR_SUCCESS);
    queuer.join();
    // Asked after the join, so the answer no longer depends on timing: a revoked handle stays
    // invalid.
    EXPECT_EQ(library->DSQueueBuffer(stream, handles[0]), GC_ERR_INVALID_HANDLE);
}

TEST(BufferInfoName, NamesAndUnknownCommands)
{
    // The unknown values sit at the edges of the known ranges: -1 below the first, 26 after the
    // last standard one, and 999 and 1001 on either side of the custom base.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "BUFFER_INFO_BASE"},
        {10, "BUFFER_INFO_WIDTH"},
        {21, "BUFFER_INFO_PIXELFORMAT_NAMESPACE"},
        {25, "BUFFER_INFO_FILENAME"},
        {1000, "BUFFER_INFO_CUSTOM_ID"},
        {26, "Unknown buffer info"},
        {999, "Unknown buffer info"},
        {1001, "Unknown buffer info"},
        {-1, "Unknown buffer info"},
    };
    for (const auto& [value, name] : cases)
        EXPECT_STREQ(BufferInfoName(value), name) << value;
}
