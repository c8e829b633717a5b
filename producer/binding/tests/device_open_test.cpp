// Device opens per access mode through the exported functions: streams offered, writes refused,
// stored registers, URL, port and URL information, events, close.
#include "device_fixture.h"

using tltest::DeviceFixture;

namespace {

// The fixture opens the device on the interface object, while the checks here go through the
// exported functions on its handle, so they see the error codes and texts a consumer gets.
class DeviceOpen : public DeviceFixture {
protected:
    // Hands back both the status and the text, so a caller can check a refusal as well as an ID.
    // The buffer starts zeroed and is therefore a valid empty string if the call writes nothing.
    std::string streamId(uint32_t index, GenTL::GC_ERROR* status)
    {
        char id[64] = {};
        size_t size = sizeof id;
        *status = GenTL::DevGetDataStreamID(dev_, index, id, &size);
        return id;
    }
};

TEST_F(DeviceOpen, PerAccessMode)
{
    // One row for each access mode. The stream count also decides which branch of the loop runs,
    // and the text expected at 0x03F0 is "-" when there is no stream to name.
    struct Case {
        int32_t flags;
        uint32_t streams;
        const char* streamIdRegister;
        uint32_t configAvailable;
        int32_t accessStatus;
        GenTL::bool8_t writable;
    } cases[] = {
        {GenTL::DEVICE_ACCESS_READONLY, 0, "-", 0, GenTL::DEVICE_ACCESS_STATUS_READONLY, 0},
        {GenTL::DEVICE_ACCESS_CONTROL, 1, "Stream #1", 1, GenTL::DEVICE_ACCESS_STATUS_READWRITE, 1},
        {GenTL::DEVICE_ACCESS_EXCLUSIVE, 1, "Stream #1", 1, GenTL::DEVICE_ACCESS_STATUS_READWRITE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        open(c.flags);
        // Start values such as 9 here can't be mistaken for an expected answer, so a call that
        // succeeds without writing its output is noticed.
        uint32_t n = 9;
        EXPECT_EQ(GenTL::DevGetNumDataStreams(dev_, &n), GenTL::GC_ERR_SUCCESS);
        EXPECT_EQ(n, c.streams);
        GenTL::GC_ERROR st = 0;
        const std::string id = streamId(0, &st);
        GenTL::DS_HANDLE ds = nullptr;
        if (c.streams == 0) {
            EXPECT_EQ(st, GenTL::GC_ERR_NOT_IMPLEMENTED);
            // The text is read straight after the call it belongs to, because the next refused
            // call replaces it; the function name in brackets tells the two apart.
            EXPECT_EQ(lastError(),
                      "DataStream not supported with current Device Access Flag. [DevGetDataStreamID]");
            EXPECT_EQ(GenTL::DevOpenDataStream(dev_, "Stream #1", &ds), GenTL::GC_ERR_NOT_IMPLEMENTED);
            EXPECT_EQ(lastError(),
                      "DataStream not supported with current Device Access Flag. [DevOpenDataStream]");
            // Read-only mode refuses an ordinary register and the stream selector at 0x03EC alike,
            // although 0 is a selector value that a device opened for control accepts.
            EXPECT_EQ(write32(0x0604, 640), GenTL::GC_ERR_ACCESS_DENIED);
            EXPECT_EQ(lastError(), "Cannot write to device in READONLY mode. [GCWritePort]");
            EXPECT_EQ(write32(0x03EC, 0), GenTL::GC_ERR_ACCESS_DENIED);
            // Without a stream handle only the kept registers answer.
            EXPECT_EQ(read32(0x2900), 1u);
            uint32_t v = 0;
            // This goes through read and not read32, since read32 itself expects success and would
            // record the intended refusal as a test failure.
            EXPECT_EQ(read(0x0620, &v, 4), GenTL::GC_ERR_ERROR);
            EXPECT_EQ(
                lastError(),
                "Attempting to read at address 0x00000620 but there is no ACQ_ONLY handle. [GCReadPort]");
        } else {
            EXPECT_EQ(st, GenTL::GC_ERR_SUCCESS);
            EXPECT_EQ(id, "Stream #1");
            // With one stream, index 1 is the first one out of range.
            streamId(1, &st);
            EXPECT_EQ(st, GenTL::GC_ERR_INVALID_PARAMETER);
            EXPECT_EQ(lastError(), "Child #1 does not exist. [DevGetDataStreamID]");
            // An unknown name and a null name give the same error code; just the texts tell them
            // apart.
            EXPECT_EQ(GenTL::DevOpenDataStream(dev_, "Stream #2", &ds), GenTL::GC_ERR_INVALID_PARAMETER);
            EXPECT_EQ(lastError(), "Invalid Child's name: Stream #2 [DevOpenDataStream]");
            EXPECT_EQ(GenTL::DevOpenDataStream(dev_, nullptr, &ds), GenTL::GC_ERR_INVALID_PARAMETER);
            EXPECT_EQ(lastError(), "Null pointer for Stream ID [DevOpenDataStream]");
        }
        // From here on the checks hold for each access mode, with the row supplying the values
        // that differ.
        char text[256] = {};
        ASSERT_EQ(read(0x03F0, text, sizeof text), GenTL::GC_ERR_SUCCESS);
        EXPECT_STREQ(text, c.streamIdRegister);
        // Two registers, 0x03E8 and 0x0508, carry the same stream count and have to agree with
        // DevGetNumDataStreams.
        EXPECT_EQ(read32(0x03E8), c.streams);
        EXPECT_EQ(read32(0x0508), c.streams);
        EXPECT_EQ(read32(0x0524), c.configAvailable);
        // Reads 0 for a Camera Link record; the CoaXPress record further down reads 1 here.
        EXPECT_EQ(read32(0x0518), 0u);

        GenTL::INFO_DATATYPE type = 0;
        int32_t status = 0;
        size_t size = sizeof status;
        EXPECT_EQ(GenTL::DevGetInfo(dev_, GenTL::DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), 0);
        EXPECT_EQ(status, c.accessStatus);
        EXPECT_EQ(type, GenTL::INFO_DATATYPE_INT32);
        GenTL::bool8_t writable = 9;
        // The size is both input and output, so it is set to the one byte of a bool8_t after
        // serving the four-byte status.
        size = 1;
        EXPECT_EQ(GenTL::GCGetPortInfo(dev_, GenTL::PORT_INFO_ACCESS_WRITE, &type, &writable, &size), 0);
        EXPECT_EQ(writable, c.writable);

        // The next round opens Cam0 again, which would be refused as already open if this close
        // were left out.
        EXPECT_EQ(GenTL::DevClose(dev_), GenTL::GC_ERR_SUCCESS);
        device_.reset(); // the test's own reference: the closed device is gone with it
        // The handle value is still at hand, but it must now be recognised as closed.
        EXPECT_EQ(GenTL::DevGetNumDataStreams(dev_, &n), GenTL::GC_ERR_INVALID_HANDLE);
    }
}

TEST_F(DeviceOpen, StreamSelector)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    char text[256] = {};
    // A refused selection must leave the old one in place: after the write of 1, the ID register
    // still names stream 0.
    EXPECT_EQ(write32(0x03EC, 1), GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastError(), "Child #1 does not exist. [GCWritePort]");
    ASSERT_EQ(read(0x03F0, text, sizeof text), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Stream #1");
    EXPECT_EQ(write32(0x03EC, 0), GenTL::GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(read(0x03F0, text, sizeof text), GenTL::GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Stream #1");
}

TEST_F(DeviceOpen, UrlAndPortInformation)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    char url[512] = {};
    size_t size = sizeof url;
    ASSERT_EQ(GenTL::GCGetPortURL(dev_, url, &size), GenTL::GC_ERR_SUCCESS);
    const std::string u = url;
    // A search from the back limited to position 0 can match at the start alone, so this is a
    // prefix test.
    EXPECT_EQ(u.rfind("Local:VarnholtTLDevice.xml;2904;", 0), 0u);
    // The third field of the URL follows the last semicolon; a URL ending in one would have lost
    // it.
    EXPECT_NE(u.back(), ';');
    // The reported size includes the closing zero byte.
    EXPECT_EQ(size, u.size() + 1);
    size = 0;
    // With a null buffer the call just reports the size needed, so a consumer can ask first and
    // allocate afterwards.
    ASSERT_EQ(GenTL::GCGetPortURL(dev_, nullptr, &size), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(size, u.size() + 1);

    uint32_t urls = 0;
    EXPECT_EQ(GenTL::GCGetNumPortURLs(dev_, &urls), 0);
    EXPECT_EQ(urls, 1u);
    GenTL::INFO_DATATYPE type = 0;
    char text[512] = {};
    size = sizeof text;
    EXPECT_EQ(GenTL::GCGetPortURLInfo(dev_, 0, GenTL::URL_INFO_URL, &type, text, &size), 0);
    EXPECT_EQ(std::string(text), u);
    EXPECT_EQ(type, GenTL::INFO_DATATYPE_STRING);
    // The schema version (1.1) and the version of the description file (2.5.10) are separate
    // numbers, asked for one part at a time.
    const struct {
        GenTL::URL_INFO_CMD cmd;
        int32_t value;
    } versions[] = {{GenTL::URL_INFO_SCHEMA_VER_MAJOR, 1},
                    {GenTL::URL_INFO_SCHEMA_VER_MINOR, 1},
                    {GenTL::URL_INFO_FILE_VER_MAJOR, 2},
                    {GenTL::URL_INFO_FILE_VER_MINOR, 5},
                    {GenTL::URL_INFO_FILE_VER_SUBMINOR, 10}};
    for (const auto& v : versions) {
        int32_t value = 0;
        // Set again for each query, because the call before it wrote its own size here.
        size = 4;
        EXPECT_EQ(GenTL::GCGetPortURLInfo(dev_, 0, v.cmd, &type, &value, &size), 0);
        EXPECT_EQ(value, v.value) << v.cmd;
    }
    size = sizeof text;
    // One URL exists, so index 0 is the sole valid one and 1 is already refused.
    EXPECT_EQ(GenTL::GCGetPortURLInfo(dev_, 1, GenTL::URL_INFO_URL, &type, text, &size),
              GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastError(), "URL Index 1 is out of range [GCGetPortURLInfo]");

    // The ID and the technology come from the record, but the model and module describe the
    // grabber's side: the record's "VCam" doesn't appear.
    const struct {
        GenTL::PORT_INFO_CMD cmd;
        const char* text;
    } texts[] = {{GenTL::PORT_INFO_ID, "Cam0"},
                 {GenTL::PORT_INFO_VENDOR, "Varnholt"},
                 {GenTL::PORT_INFO_MODEL, "CL Transport Layer"},
                 {GenTL::PORT_INFO_TLTYPE, "CL"},
                 {GenTL::PORT_INFO_MODULE, "TLDevice"},
                 {GenTL::PORT_INFO_PORTNAME, "DevicePort"}};
    for (const auto& t : texts) {
        size = sizeof text;
        EXPECT_EQ(GenTL::GCGetPortInfo(dev_, t.cmd, &type, text, &size), 0);
        EXPECT_STREQ(text, t.text);
    }
    GenTL::bool8_t flag = 9;
    size = 1;
    // The grabber's port is little-endian, so the fixture can pass native integers on a
    // little-endian host. Both flags are asked for, since they have to contradict each other.
    EXPECT_EQ(GenTL::GCGetPortInfo(dev_, GenTL::PORT_INFO_BIG_ENDIAN, &type, &flag, &size), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(GenTL::GCGetPortInfo(dev_, GenTL::PORT_INFO_LITTLE_ENDIAN, &type, &flag, &size), 0);
    EXPECT_EQ(flag, 1);
    size = sizeof text;
    EXPECT_EQ(GenTL::GCGetPortInfo(dev_, 99, &type, text, &size), GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastError(), "Invalid Port Info Command 99 [GCGetPortInfo]");
}

TEST_F(DeviceOpen, EventsAndClose)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    GenTL::EVENT_HANDLE event = nullptr;
    // The device module offers the error event but no new-buffer event, and the refusal gives the
    // numeric event ID.
    EXPECT_EQ(GenTL::GCRegisterEvent(dev_, GenTL::EVENT_NEW_BUFFER, &event), GenTL::GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(lastError(), "Event ID 1 not implemented [GCRegisterEvent]");
    EXPECT_EQ(GenTL::GCRegisterEvent(dev_, GenTL::EVENT_ERROR, &event), GenTL::GC_ERR_SUCCESS);
    ASSERT_NE(event, nullptr);
    char data[2048];
    size_t size = sizeof data;
    // With a timeout of 0 the call doesn't wait: a registered event with nothing queued answers as
    // timed out, not as an error of the handle.
    EXPECT_EQ(GenTL::EventGetData(event, data, &size, 0), GenTL::GC_ERR_TIMEOUT);
    EXPECT_EQ(GenTL::GCUnregisterEvent(dev_, GenTL::EVENT_ERROR), GenTL::GC_ERR_SUCCESS);

    // Opened twice: refused; the interface's close closes the device.
    EXPECT_EQ(tltest::messageOf([&] { iface_->OpenDevice(record(), GenTL::DEVICE_ACCESS_CONTROL); }),
              "Device (Cam0) is already open.");
    // The device is still open here and is never closed by its own handle, so the invalid handle
    // below is the work of the interface's close.
    EXPECT_EQ(GenTL::IFClose(if_), GenTL::GC_ERR_SUCCESS);
    // The test's own references go first, as they would otherwise keep the modules alive past the
    // close.
    device_.reset();
    iface_.reset();
    uint32_t n = 0;
    EXPECT_EQ(GenTL::DevGetNumDataStreams(dev_, &n), GenTL::GC_ERR_INVALID_HANDLE);
}

TEST_F(DeviceOpen, RemotePortRefusedOnCoaXPress)
{
    // A CoaXPress record over a Camera Link channel: no camera answers, so no stream is offered.
    open(GenTL::DEVICE_ACCESS_CONTROL, "CXP");
    uint32_t n = 9;
    EXPECT_EQ(GenTL::DevGetNumDataStreams(dev_, &n), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(n, 0u);
    // Together these two registers tell the cases apart: 0x0518 is 1 for this CoaXPress record and
    // 0 for a Camera Link one, while 0x01C0 is 1 here and 2 when no camera was identified.
    EXPECT_EQ(read32(0x0518), 1u);
    EXPECT_EQ(read32(0x01C0), 1u);
    GenTL::PORT_HANDLE port = nullptr;
    EXPECT_EQ(GenTL::DevGetPort(dev_, &port), GenTL::GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(lastError(), "Unsupported TL technology. [DevGetPort]");
    // The null pointer is reported ahead of the unsupported technology: the same device gives a
    // different code from the call above.
    EXPECT_EQ(GenTL::DevGetPort(dev_, nullptr), GenTL::GC_ERR_INVALID_PARAMETER);
}

// No camera answered on the channel: there is no camera port, which the consumer is told as such
// (not as a failed request), and the grabber's own port still serves.
TEST_F(DeviceOpen, RemotePortNotAvailableWithoutAnIdentifiedCamera)
{
    // The last argument marks the record as unidentified, with the technology still Camera Link,
    // so this refusal differs from the CoaXPress one in both code and text.
    open(GenTL::DEVICE_ACCESS_CONTROL, "CL", false);
    GenTL::PORT_HANDLE port = nullptr;
    EXPECT_EQ(GenTL::DevGetPort(dev_, &port), GenTL::GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastError(), "No camera identified on this channel. [DevGetPort]");
    // A refused call leaves the caller's handle null.
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(read32(0x01C0), 2u);
}

TEST_F(DeviceOpen, GrabberCommandsOnTheBoardsRegisterFile)
{
    // The register console serves CoaXPress devices; this one sits on the virtual board's channel.
    open(GenTL::DEVICE_ACCESS_CONTROL, "CXP");
    // The address at 0x04F0 and the value at 0x04F4 have to be in place before the command letter
    // is written to 0x04F8, because that write starts the transfer: 'S' stores the value and 'G'
    // fetches it.
    ASSERT_EQ(write32(0x04F0, 0x40000), GenTL::GC_ERR_SUCCESS);
    ASSERT_EQ(write32(0x04F4, 0x12345678), GenTL::GC_ERR_SUCCESS);
    ASSERT_EQ(write32(0x04F8, 'S'), GenTL::GC_ERR_SUCCESS) << lastError();
    uint8_t bytes[4] = {};
    uint32_t address = 0x40000, count = 4;
    ASSERT_EQ(ZNX_ControlRead(coreHandle(), ZNX_CONTROL_REGISTER, &address, bytes, &count, 800), 0u);
    // Clearing the value register first proves that the number read back was fetched by 'G' and
    // isn't left over from the store.
    ASSERT_EQ(write32(0x04F4, 0), GenTL::GC_ERR_SUCCESS);
    ASSERT_EQ(write32(0x04F8, 'G'), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(read32(0x04F4), 0x12345678u);

    // Four different bytes, so a swapped order would show. They are written through the core
    // library and fetched through the console, which shows that both reach the same register.
    uint8_t word[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    address = 0x40000;
    count = 4;
    ASSERT_EQ(ZNX_ControlWrite(coreHandle(), ZNX_CONTROL_REGISTER, &address, word, &count, 800), 0u);
    // A length of 4 makes the next 'G' deliver its bytes in the array at 0x2500. The address at
    // 0x04F0 still holds 0x40000 from above.
    ASSERT_EQ(write32(0x2900, 4), GenTL::GC_ERR_SUCCESS);
    ASSERT_EQ(write32(0x04F8, 'G'), GenTL::GC_ERR_SUCCESS) << lastError();
    uint8_t array[4] = {};
    EXPECT_EQ(read(0x2500, array, 4), GenTL::GC_ERR_SUCCESS) << lastError();
    // The array keeps the bytes in the order the core library wrote them, with no conversion to a
    // native integer.
    EXPECT_EQ(std::vector<uint8_t>(array, array + 4), std::vector<uint8_t>(word, word + 4));
    // The length rules: the array's reads and writes follow the length; out-of-range lengths are refused.
    EXPECT_EQ(write32(0x2900, 1025), GenTL::GC_ERR_ERROR);
    EXPECT_EQ(lastError(), "Data buffer size is greater than maximum allowed size. [GCWritePort]");
    EXPECT_EQ(write32(0x2900, 0), GenTL::GC_ERR_ERROR);
    // Neither refused length, 1025 or 0, replaced the 4 set before.
    EXPECT_EQ(read32(0x2900), 4u);
    uint8_t small[2] = {};
    // A read of no bytes is refused too, with the code for a bad parameter and not the general
    // error of a bad length.
    EXPECT_EQ(read(0x2500, small, 0), GenTL::GC_ERR_INVALID_PARAMETER);
}

} // namespace
