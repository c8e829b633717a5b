// The data-stream wrapper over the tree fixture: buffers, counts, payload size, the acquiring flag,
// failures, and queueing on one thread while another revokes.
#include "Device.h"
#include "GenTLPort.h"
#include "Interface.h"
#include "Stream.h"
#include "TL.h"
#include "VHLExceptions.h"
#include "tree_test_support.h"

#include <thread>

using namespace consumer_test;
using namespace GenTL;

namespace {

// A stream opened through a device of the fixture, with the module chain held here.
class StreamTest : public TreeTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since AddProducer below relies on it. The rest goes
        // from parent to child, because every module is opened through the one before it.
        TreeTest::SetUp();
        copy = &AddProducer("a");
        // The tree gets its interface, device and stream before the lists are updated, so that the
        // updates below have something to find at index 0.
        copy->Script(
            [](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("D0", {"Stream0"})})}; });
        CTLFactory::GetInstance()->UpdateProducerList();
        tl = CTLFactory::GetInstance()->OpenTL(TLInfo(copy->WidePath()));
        tl->UpdateInterfaceList();
        iface = tl->OpenInterface(tl->GetInterfaceInfo(0));
        iface->UpdateDeviceList();
        device = iface->OpenDevice(iface->GetDeviceInfo(0), DEVICE_ACCESS_CONTROL);
        stream = device->OpenStream(0);
    }
    void TearDown() override
    {
        // Modules are released from child to parent, the reverse of SetUp, and all before the
        // check that the producer saw every one closed once.
        stream.reset();
        device.reset();
        iface.reset();
        tl.reset();
        // A SetUp that threw before the copy was made leaves nothing to check.
        if (copy)
            copy->ExpectAllClosedOnce("after the stream test");
        TreeTest::TearDown();
    }
    const fixture::Buffer& Announced(BUFFER_HANDLE handle)
    {
        // The fixture uses the address of its own buffer record as the handle, so a cast shows
        // what the producer was really given.
        return *static_cast<const fixture::Buffer*>(handle);
    }

    // Null until SetUp has added the producer, which TearDown relies on; the test does not delete
    // it.
    FixtureCopy* copy = nullptr;
    std::shared_ptr<CTL> tl;
    std::shared_ptr<CInterface> iface;
    std::shared_ptr<CDevice> device;
    std::unique_ptr<CStream> stream;
};

} // namespace

TEST_F(StreamTest, BuffersReachTheProducerAsAnnouncedAndAreCounted)
{
    EXPECT_EQ(stream->GetId(), "Stream0");
    std::vector<uint8_t> memory(1000);
    int user = 0;
    const BUFFER_HANDLE mine = stream->AnnounceBuffer(memory.data(), &user, memory.size());
    EXPECT_EQ(Announced(mine).base, memory.data());
    EXPECT_EQ(Announced(mine).size, memory.size());
    EXPECT_EQ(Announced(mine).user, &user);
    const BUFFER_HANDLE theirs = stream->AllocAndAnnounceBuffer(2000, &user);
    EXPECT_EQ(Announced(theirs).size, 2000u);
    EXPECT_EQ(Announced(theirs).user, &user);
    // This third buffer is announced but never queued, so the total (3) and the input queue count
    // (2) must differ below.
    stream->AllocAndAnnounceBuffer(10, nullptr);
    stream->QueueBuffer(mine);
    stream->QueueBuffer(theirs);
    // These two counts are scripted to values that no buffer above could produce, which shows that
    // the wrapper passes on the producer's answers.
    copy->Script([](fixture::Tree& t) {
        t.awaitDelivery = 5;
        t.underruns = 7;
    });
    EXPECT_EQ(stream->GeTotalBufferCount(), 3u);
    EXPECT_EQ(stream->GetInputQueueBufferCount(), 2u);
    EXPECT_EQ(stream->GetAwaitDeliveryBufferCount(), 5u);
    EXPECT_EQ(stream->GetNumUnderrun(), 7u);
    // The buffer is revoked while it is still queued, and the total drops from 3 to 2.
    stream->RevokeBuffer(mine);
    EXPECT_EQ(stream->GeTotalBufferCount(), 2u);
    stream->FlushBuffersToInputQueue();
    stream->FlushBuffersToDiscardQueue();
}

TEST_F(StreamTest, PayloadSizeAsksTwiceOnlyWhenTheStreamDefinesIt)
{
    // The checks count producer calls relative to this reading, because SetUp may already have
    // made some.
    const int before = copy->tree->dsGetInfoCalls;
    EXPECT_EQ(stream->GetPayloadSize(), 4096u);
    // Two calls: one to learn whether the stream defines a payload size, one to fetch it.
    EXPECT_EQ(copy->tree->dsGetInfoCalls, before + 2);
    copy->Script([](fixture::Tree& t) { t.definesPayload = false; });
    EXPECT_EQ(stream->GetPayloadSize(), 0u);
    // When the stream does not define the size, the first question settles it: one more call,
    // three in all, and the result is 0.
    EXPECT_EQ(copy->tree->dsGetInfoCalls, before + 3);
}

TEST_F(StreamTest, TheAcquiringFlagFollowsStartsAndStops)
{
    EXPECT_FALSE(stream->IsAcquiring());
    // The scripted status stays in force for later calls of that function until it is set again,
    // hence the explicit return to success below.
    copy->control->SetStatus("DSStartAcquisition", GC_ERR_RESOURCE_IN_USE);
    EXPECT_THROW(stream->AcquisitionStart(GENTL_INFINITE), Varnholt::ResourceInUseException);
    EXPECT_FALSE(stream->IsAcquiring());
    copy->control->SetStatus("DSStartAcquisition", GC_ERR_SUCCESS);
    stream->AcquisitionStart(GENTL_INFINITE);
    EXPECT_TRUE(stream->IsAcquiring());
    // The stream is already acquiring here, so this failing start must leave the flag at true,
    // whereas the first one left it at false.
    copy->control->SetStatus("DSStartAcquisition", GC_ERR_ERROR);
    EXPECT_THROW(stream->AcquisitionStart(10), Varnholt::RuntimeException);
    EXPECT_TRUE(stream->IsAcquiring()); // a failed start keeps what was
    copy->control->SetStatus("DSStopAcquisition", GC_ERR_IO);
    try {
        stream->AcquisitionStop();
        FAIL() << "no exception";
    } catch (const Varnholt::IoException& e) {
        // Only the lead up to the bracket is compared, so the test does not depend on the details
        // that follow it.
        EXPECT_EQ(std::string(e.what()).rfind("Failed stopping acquisition on DataStream: Stream0 [", 0), 0u)
            << e.what();
    }
    EXPECT_FALSE(stream->IsAcquiring()); // a failed stop still counts as stopped
}

TEST_F(StreamTest, AStreamNeedsAHandleAndWithoutADeviceIsUnknown)
{
    try {
        // The constructor throws, so no object comes into being and no destructor tries to close
        // the null handle.
        CStream(0, nullptr, nullptr, tl->GetGenTLLibrary());
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Null DataStream handle.");
        EXPECT_STREQ(e.GetFunction(), "CStream::CStream");
    }
    // The stream's handle, wrapped a second time without its device (closed by the test's stream).
    {
        // This wrapper and the fixture's stream now hold the same handle, and with no parent
        // device there is nothing to ask for the identifier.
        CStream loose(0, stream->GetHandle(), nullptr, tl->GetGenTLLibrary());
        EXPECT_EQ(loose.GetId(), "Unknown Stream");
        EXPECT_EQ(loose.GetParentDevice(), nullptr);
        try {
            // 0x10 is no handle that the producer gave out, so the refusal comes from the producer
            // and the message shows the substitute name.
            loose.QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(0x10));
            FAIL() << "no exception";
        } catch (const Varnholt::InvalidHandleException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed queuing buffer in DataStream: Unknown Stream [", 0),
                      0u)
                << e.what();
        }
        // Its destructor closes the handle; the test's own stream then finds it gone.
    }
    // A failed close during destruction is written to standard error and not thrown, so the
    // capture has to surround the reset.
    const std::string text = [&] {
        ::testing::internal::CaptureStderr();
        stream.reset();
        return ::testing::internal::GetCapturedStderr();
    }();
    EXPECT_NE(text.find("Failed closing GenTL DataStream: Stream0"), std::string::npos) << text;
    copy->tree->badCloses = 0; // the second close was this test's doing
}

TEST_F(StreamTest, QueueingAndRevokingRunOnTwoThreadsAtOnce)
{
    // The list is complete before the threads start and is only read afterwards, so it needs no
    // lock of its own.
    std::vector<BUFFER_HANDLE> queued;
    for (int i = 0; i < 4; ++i)
        queued.push_back(stream->AllocAndAnnounceBuffer(64, nullptr));
    std::thread engine([&] {
        for (int round = 0; round < 300; ++round)
            for (BUFFER_HANDLE b : queued)
                stream->QueueBuffer(b);
    });
    // This thread revokes only buffers it has just announced itself, so the other thread never
    // queues a handle that is gone.
    std::thread gui([&] {
        for (int round = 0; round < 300; ++round)
            stream->RevokeBuffer(stream->AllocAndAnnounceBuffer(64, nullptr));
    });
    // Both threads are joined before the count is read; every extra buffer has been revoked by
    // then, which leaves the 4 queued ones.
    engine.join();
    gui.join();
    EXPECT_EQ(stream->GeTotalBufferCount(), queued.size());
}

TEST_F(StreamTest, TheDeviceAndItsInterfaceAnswerAndRefuseAsTheirCallsDo)
{
    // The camera's port: a failure leaves it absent, the next call tries again and keeps it.
    copy->control->SetStatus("DevGetPort", GC_ERR_NOT_AVAILABLE);
    EXPECT_FALSE(device->HasRemoteDevice());
    try {
        device->GetRemoteNodemap();
        FAIL() << "no exception";
    } catch (const Varnholt::NotAvailableException& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind("Failed retrieving Remote Device nodemap for Device FG|D0 [", 0), 0u)
            << e.what();
    }
    copy->control->SetStatus("DevGetPort", GC_ERR_SUCCESS);
    CGenTLPort* remote = device->GetRDevPort();
    // Any further DevGetPort call would now fail, so getting the same pointer back proves that the
    // port was kept.
    copy->control->SetStatus("DevGetPort", GC_ERR_IO); // no second producer call
    EXPECT_EQ(device->GetRDevPort(), remote);
    EXPECT_TRUE(device->HasRemoteDevice());

    EXPECT_EQ(device->GetAccessStatus(), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    EXPECT_EQ(device->GetStreamCount(), 1u);
    struct Refusal {
        const char* name;
        std::function<void()> call;
        const char* lead;
    };
    // The indexes lie just outside the tree, which has one device and one stream, both at 0. The
    // stream row sets its failing status inside the call, so the rows before it run without it.
    const Refusal refusals[] = {
        {"stream ID", [&] { device->GetStreamID(3); }, "Failed retrieving ID of stream #3 ["},
        {"stream open",
         [&] {
             copy->control->SetStatus("DevOpenDataStream", GC_ERR_RESOURCE_IN_USE);
             device->OpenStream(0);
         },
         "Failed opening GenTL Stream #0 ID = Stream0 ["},
        {"device record", [&] { iface->GetDeviceInfo(1); }, "Requested DevInfo does not exist."},
        {"device never opened", [&] { iface->DeviceClosed(DevInfo("x", "y", 0)); }, "Unknown DevInfo."},
    };
    for (const Refusal& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << r.name << ": no exception";
        } catch (const Varnholt::CVHLException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(r.lead, 0), 0u) << r.name << ": " << e.what();
        }
    }
    EXPECT_EQ(iface->GetDeviceTLType(iface->GetDeviceInfo(0)), "Custom");
}
