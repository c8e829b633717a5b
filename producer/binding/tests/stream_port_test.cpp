// The data stream's port through the exports: its live registers, the test error event, the URL and
// the description block, the port information, and the description as GenApi reads it over the port.
#include "ModuleFile.h"
#include "genapi_port.h"
#include "stream_fixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>

namespace {

using namespace GenTL;
using ::testing::StartsWith;
using tltest::StreamTest;

// Reads and writes the stream's port through the exports and compares the answers with what the
// stream and the core library report by other ways. The helpers come in two kinds: readPort and
// writeReg return the status, for accesses that may be refused, while readReg, text and url expect
// success and return the value. The last test repeats part of this through GenApi nodes, which
// shows that the description's addresses match the registers. Tests of the error event depend on
// order, because a test error is queued only once the event is registered.
class StreamPort : public StreamTest {
protected:
    GC_ERROR readPort(uint64_t address, void* buffer, size_t size)
    {
        size_t n = size;
        return GCReadPort(ds_, address, buffer, &n);
    }
    uint32_t readReg(uint64_t address)
    {
        // A start value other than zero, so that a read which stores nothing does not pass for a
        // register holding 0.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(readPort(address, &v, 4), GC_ERR_SUCCESS) << std::hex << address << " " << lastError();
        return v;
    }
    GC_ERROR writeReg(uint64_t address, uint32_t value)
    {
        size_t n = 4;
        return GCWritePort(ds_, address, &value, &n);
    }
    // Reads the whole field and cuts it at the first zero byte; a field without one comes back in
    // full.
    std::string text(uint64_t address, size_t size)
    {
        std::string s(size, '\0');
        EXPECT_EQ(readPort(address, s.data(), size), GC_ERR_SUCCESS) << lastError();
        return s.substr(0, s.find('\0'));
    }
    // The size handed out by reported counts the terminating zero.
    std::string url(size_t* reported = nullptr)
    {
        char buffer[512];
        size_t n = sizeof buffer;
        EXPECT_EQ(GCGetPortURL(ds_, buffer, &n), GC_ERR_SUCCESS) << lastError();
        if (reported)
            *reported = n;
        return buffer;
    }
};

TEST_F(StreamPort, RegistersAnswerTheStreamsLiveState)
{
    EXPECT_EQ(readReg(0x04), 0u);
    // Announced but not queued: the register counts announced buffers, so it goes from 0 to 3, and
    // to 2 after the revoke.
    auto buffers = announce(3, 0, false);
    EXPECT_EQ(readReg(0x04), 3u);
    ASSERT_EQ(DSRevokeBuffer(ds_, buffers[2], nullptr, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(readReg(0x04), 2u);

    EXPECT_EQ(readReg(0x34), static_cast<uint32_t>(payload()));
    // Changed while the stream is open: 100 * 10 pixels of one byte give 1000, where the fixture's
    // camera gave 512.
    camera(100, 10, ZNX_BUS_FORMAT_MONO8);
    EXPECT_EQ(readReg(0x34), 1000u);
    ASSERT_EQ(writeReg(0x34, 7), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(readReg(0x34), 1000u) << "a written payload size is replaced at the next read";

    EXPECT_EQ(readReg(0x54), 2u); // Camera Link
    EXPECT_EQ(text(0x80, 64), "Stream #1");
    EXPECT_EQ(text(0x100, 256), "Stream #1");
    // The selected event before anything is written here; the GenApi test sees the same register
    // as EventSelector.
    EXPECT_EQ(readReg(0x1C), static_cast<uint32_t>(ZNX_INTRPT_FIFO_OVERFLOW));

    // The first refusal has a status and text of its own, and the three after it need only fail.
    uint32_t v = 0;
    EXPECT_EQ(readPort(0x50, &v, 4), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), StartsWith("Unknown Stream internal register 0x50"));
    EXPECT_NE(writeReg(0x04, 1), GC_ERR_SUCCESS) << "read-only";
    EXPECT_NE(readPort(0x08, &v, 4), GC_ERR_SUCCESS) << "no register there";
    EXPECT_NE(readPort(0x06, &v, 4), GC_ERR_SUCCESS) << "badly aligned";
    // The notification register takes 0 and 1, as the next test shows; 2 is refused.
    EXPECT_EQ(writeReg(0x20, 2), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(),
                StartsWith("Unknown Event Notification type (values allowed are ON, OFF and ONCE)"));
}

TEST_F(StreamPort, NotificationFollowsTheSelectedEventsInterruptBit)
{
    // The selection comes first, because the notification register acts on the event selected at
    // that moment.
    ASSERT_EQ(writeReg(0x1C, ZNX_INTRPT_FRAME_LOST), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(writeReg(0x20, 1), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(readReg(0x20), 1u);
    // Checked in the core library too, so a register that merely remembered the written value
    // would fail.
    EXPECT_NE(core(ZNX_INTRPT_SET) & ZNX_INTRPT_FRAME_LOST, 0u);
    ASSERT_EQ(writeReg(0x20, 0), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(readReg(0x20), 0u);
    EXPECT_EQ(core(ZNX_INTRPT_SET) & ZNX_INTRPT_FRAME_LOST, 0u);
}

TEST_F(StreamPort, ErrorEventGenerateQueuesTheTestErrorOnlyWhenRegistered)
{
    // Not registered: the write succeeds and queues nothing.
    ASSERT_EQ(writeReg(0x14, 0), GC_ERR_SUCCESS) << lastError();
    EVENT_HANDLE error = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, EVENT_ERROR, &error), GC_ERR_SUCCESS) << lastError();
    char data[2048];
    size_t n = sizeof data;
    // With a timeout of 0 this looks without waiting: the write made before the registration must
    // have left nothing behind.
    EXPECT_EQ(EventGetData(error, data, &n, 0), GC_ERR_TIMEOUT);
    // The write itself is the trigger, whatever the value, 0 included.
    for (const uint32_t value : {0u, 1u, 0xFFFFFFFFu}) {
        ASSERT_EQ(writeReg(0x14, value), GC_ERR_SUCCESS) << lastError();
        // The call uses n for input and output, so it is set to the full size before each use.
        n = sizeof data;
        ASSERT_EQ(EventGetData(error, data, &n, 1000), GC_ERR_SUCCESS) << lastError();
        int32_t code = 0;
        // An entry is a four-byte code followed by its text, hence data + 4 below. The copy avoids
        // reading an int32_t from a char array that may not be aligned for it.
        std::memcpy(&code, data, 4);
        EXPECT_EQ(code, -10001);
        EXPECT_STREQ(data + 4, "'Test Error' event detected.");
    }
}

TEST_F(StreamPort, UrlNamesTheDescriptionBlockWithoutItsFinalSemicolon)
{
    size_t reported = 0;
    const std::string u = url(&reported);
    ASSERT_THAT(u, StartsWith("Local:VarnholtTLDataStream.xml;200;"));
    EXPECT_NE(u.back(), ';');
    EXPECT_EQ(reported, u.size() + 1);

    char small[512];
    // One byte short, just the room for the terminating zero: the call is refused but still
    // reports the size it needs.
    size_t n = reported - 1;
    EXPECT_EQ(GCGetPortURL(ds_, small, &n), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), StartsWith("Invalid Buffer Size"));
    EXPECT_EQ(n, reported);

    // The block at 0x200: the resource's bytes, then 1 to 4 zero bytes, as long as the URL says.
    const size_t length = std::stoul(u.substr(u.find_last_of(';') + 1), nullptr, 16);
    const auto resource = GenICam_GenTL::Client::LoadModuleResource("DSREGS", 121);
    // These are unsigned: a length below the resource's size would wrap to a huge number, pass
    // this check and fail the next. Together with the multiple of four, a resource of 1001 bytes
    // needs a block of 1004, and one of 1000 also needs 1004, since at least one zero must follow.
    EXPECT_GE(length - resource.size, 1u);
    EXPECT_LE(length - resource.size, 4u);
    EXPECT_EQ(length % 4, 0u);
    // Filled with a letter, so the zeros found at the end must have come from the port.
    std::string block(length, 'x');
    ASSERT_EQ(readPort(0x200, block.data(), length), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(block.substr(0, resource.size),
              std::string(reinterpret_cast<const char*>(resource.data), resource.size));
    // No byte other than zero may follow the resource, up to the end of the block.
    EXPECT_EQ(block.find_first_not_of('\0', resource.size), std::string::npos);

    uint32_t count = 0;
    ASSERT_EQ(GCGetNumPortURLs(ds_, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    char info[512];
    INFO_DATATYPE type = 0;
    n = sizeof info;
    ASSERT_EQ(GCGetPortURLInfo(ds_, 0, URL_INFO_URL, &type, info, &n), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(std::string(info), u);
    // The first entry spells out std::pair so that the element type can be deduced; the others are
    // then plain braces.
    for (const auto& [cmd, expected] : {std::pair{URL_INFO_SCHEMA_VER_MAJOR, 1},
                                        {URL_INFO_SCHEMA_VER_MINOR, 1},
                                        {URL_INFO_FILE_VER_MAJOR, 2},
                                        {URL_INFO_FILE_VER_MINOR, 5},
                                        {URL_INFO_FILE_VER_SUBMINOR, 10}}) {
        int32_t value = 0;
        n = sizeof value;
        ASSERT_EQ(GCGetPortURLInfo(ds_, 0, cmd, &type, &value, &n), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(value, expected) << cmd;
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
    }
    // With a single URL, index 1 is the first one out of range.
    n = sizeof info;
    EXPECT_EQ(GCGetPortURLInfo(ds_, 1, URL_INFO_URL, &type, info, &n), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), StartsWith("URL Index 1 is out of range"));
    EXPECT_EQ(GCGetPortURLInfo(ds_, 0, 6, &type, info, &n), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), StartsWith("Invalid URL_INFO_CMD Command 00000006"));
}

TEST_F(StreamPort, PortInformationNamesTheStreamModule)
{
    // Turns each answer into text by the type the call reports: a BOOL8 is read from its first
    // byte, anything else as a string in a buffer that starts zeroed.
    const auto answer = [&](PORT_INFO_CMD cmd) {
        char buffer[256] = {};
        size_t n = sizeof buffer;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(GCGetPortInfo(ds_, cmd, &type, buffer, &n), GC_ERR_SUCCESS) << cmd << " " << lastError();
        return type == INFO_DATATYPE_BOOL8 ? std::string(buffer[0] ? "true" : "false") : std::string(buffer);
    };
    EXPECT_EQ(answer(PORT_INFO_ID), "Stream #1");
    EXPECT_EQ(answer(PORT_INFO_VENDOR), "Varnholt");
    EXPECT_EQ(answer(PORT_INFO_TLTYPE), "CL");
    EXPECT_EQ(answer(PORT_INFO_MODULE), "TLDataStream");
    EXPECT_EQ(answer(PORT_INFO_PORTNAME), "StreamPort");
    EXPECT_EQ(answer(PORT_INFO_VERSION), GenICam_GenTL::Client::GetFileVersionString());
    for (const PORT_INFO_CMD cmd : {PORT_INFO_LITTLE_ENDIAN, PORT_INFO_ACCESS_READ, PORT_INFO_ACCESS_WRITE})
        EXPECT_EQ(answer(cmd), "true") << cmd;
    for (const PORT_INFO_CMD cmd : {PORT_INFO_BIG_ENDIAN, PORT_INFO_ACCESS_NA, PORT_INFO_ACCESS_NI})
        EXPECT_EQ(answer(cmd), "false") << cmd;
    char buffer[64];
    size_t n = sizeof buffer;
    INFO_DATATYPE type = 0;
    // The refused command appears in the message as eight hexadecimal digits, so 13 reads
    // 0000000D.
    EXPECT_EQ(GCGetPortInfo(ds_, 13, &type, buffer, &n), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), StartsWith("Invalid PORT_INFO_CMD Command 0000000D"));
}

TEST_F(StreamPort, GenApiReadsTheDescriptionOverThePort)
{
    const std::string xml = tltest::PortDescription(ds_);
    ASSERT_FALSE(xml.empty());
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    tltest::GenTLPort port(ds_);
    // Nodes reach registers only through a connected port, and the name must be that of the port
    // node in the description, the same as PORT_INFO_PORTNAME answers.
    ASSERT_TRUE(map._Connect(&port, "StreamPort"));

    GenApi::CEnumerationPtr selector = map._GetNode("EventSelector");
    GenApi::CEnumerationPtr notification = map._GetNode("EventNotification");
    // A node that is missing or of another kind leaves its pointer empty, so the pointers are
    // tested before use.
    ASSERT_TRUE(selector && notification);
    EXPECT_EQ(std::string(selector->ToString().c_str()), "FifoOverflow");
    selector->FromString("FrameLost");
    // Read past GenApi, straight from the register, so a value held only in the node map would not
    // satisfy it.
    EXPECT_EQ(readReg(0x1C), static_cast<uint32_t>(ZNX_INTRPT_FRAME_LOST));
    notification->FromString("On");
    EXPECT_NE(core(ZNX_INTRPT_SET) & ZNX_INTRPT_FRAME_LOST, 0u);
    EXPECT_EQ(std::string(notification->ToString().c_str()), "On");

    // Announced after the map was connected and left unqueued, so the count node has to answer 2
    // from the live register.
    announce(2, 0, false);
    GenApi::CIntegerPtr count = map._GetNode("StreamAnnouncedBufferCount");
    GenApi::CIntegerPtr payloadSize = map._GetNode("PayloadSize");
    GenApi::CIntegerPtr minimum = map._GetNode("StreamAnnounceBufferMinimum");
    ASSERT_TRUE(count && payloadSize && minimum);
    EXPECT_EQ(count->GetValue(), 2);
    EXPECT_EQ(payloadSize->GetValue(), static_cast<int64_t>(payload()));
    EXPECT_EQ(minimum->GetValue(), 2);
    GenApi::CEnumerationPtr type = map._GetNode("StreamType");
    EXPECT_EQ(std::string(type->ToString().c_str()), "CL");
    GenApi::CStringPtr id = map._GetNode("StreamID");
    EXPECT_EQ(std::string(id->GetValue().c_str()), "Stream #1");

    EVENT_HANDLE error = nullptr;
    // Registered before the command runs, as otherwise the test error would not be queued.
    ASSERT_EQ(GCRegisterEvent(ds_, EVENT_ERROR, &error), GC_ERR_SUCCESS) << lastError();
    GenApi::CCommandPtr generate = map._GetNode("ErrorEventGenerate");
    ASSERT_TRUE(generate);
    generate->Execute();
    char data[2048];
    size_t n = sizeof data;
    ASSERT_EQ(EventGetData(error, data, &n, 1000), GC_ERR_SUCCESS) << lastError();
    EXPECT_STREQ(data + 4, "'Test Error' event detected.");
}

} // namespace
