// Every pixel format of the device description as a consumer acquires it: written through GenApi,
// started, one buffer taken and checked (its format, the order of its colours), and the incoming
// format read back through GenApi as one of its entries.
#include "gentl_consumer_genapi.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::StandardConsumer;
using gentltest::StrictPort;

class PixelFormats : public StandardConsumer {
protected:
    void SetUp() override
    {
        StandardConsumer::SetUp();
        if (HasFatalFailure())
            return;
        const std::string xml = gentltest::PortDescription(gc, dev_);
        ASSERT_FALSE(xml.empty()) << lastError();
        map_._LoadXMLFromString(xml.c_str());
        port_ = std::make_unique<StrictPort>(gc, dev_);
        ASSERT_TRUE(map_._Connect(port_.get(), "DevicePort"));
        ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event_), GC_ERR_SUCCESS) << lastError();
    }

    // One buffer acquired with the format set; its bytes and information, or a failure.
    struct Frame {
        std::vector<uint8_t> bytes;
        uint64_t format = 0;
        size_t width = 0;
    };
    bool acquireOne(Frame& frame, std::string& error)
    {
        const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
        BUFFER_HANDLE buffers[2] = {};
        for (BUFFER_HANDLE& b : buffers) {
            if (gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b) != GC_ERR_SUCCESS ||
                gc.DSQueueBuffer(ds_, b) != GC_ERR_SUCCESS) {
                error = "announce: " + lastError();
                return false;
            }
        }
        bool ok = false;
        if (gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS) {
            error = "start: " + lastError();
        } else {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            if (gc.EventGetData(event_, &data, &n, 5000) != GC_ERR_SUCCESS) {
                error = "no buffer: " + lastError();
            } else {
                frame.format = bufferInfo<uint64_t>(data.BufferHandle, BUFFER_INFO_PIXELFORMAT);
                frame.width = bufferInfo<size_t>(data.BufferHandle, BUFFER_INFO_WIDTH);
                const auto* base = bufferInfo<const uint8_t*>(data.BufferHandle, BUFFER_INFO_BASE);
                const size_t filled = bufferInfo<size_t>(data.BufferHandle, BUFFER_INFO_SIZE_FILLED);
                frame.bytes.assign(base, base + filled);
                ok = true;
            }
            EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        }
        EXPECT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
        for (BUFFER_HANDLE b : buffers) {
            if (b != nullptr) {
                EXPECT_EQ(gc.DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
            }
        }
        return ok;
    }

    // The current entry of an enumeration, or the reason GenApi cannot give one.
    std::string entryOf(const char* feature)
    {
        GenApi::CEnumerationPtr e = map_._GetNode(feature);
        if (!e)
            return std::string("no feature ") + feature;
        try {
            GenApi::IEnumEntry* entry = e->GetCurrentEntry();
            return entry != nullptr ? std::string(entry->GetSymbolic().c_str()) : "no entry";
        } catch (const GenICam::GenericException& x) {
            return std::string("error: ") + x.GetDescription();
        }
    }

    std::unique_ptr<StrictPort> port_;
    GenApi::CNodeMapRef map_;
    EVENT_HANDLE event_ = nullptr;
};

// The first three samples of the first line's second pixel, each of `bytes` bytes: the camera sends
// a ramp, each sample one more than the one before, so red, green and blue come in rising order and
// a blue-first pixel in falling order (modulo the depth).
int colourStep(const std::vector<uint8_t>& bytes, unsigned bytesPerSample, unsigned depth)
{
    const auto sample = [&](size_t i) {
        uint32_t v = 0;
        for (unsigned b = 0; b < bytesPerSample; ++b)
            v |= uint32_t{bytes[i * bytesPerSample + b]} << (8 * b);
        return v;
    };
    const uint32_t mask = (1u << depth) - 1;
    const uint32_t r = sample(3), g = sample(4), b = sample(5);
    if (((g - r) & mask) == 1 && ((b - g) & mask) == 1)
        return 1;
    if (((r - g) & mask) == 1 && ((g - b) & mask) == 1)
        return -1;
    return 0;
}

TEST_F(PixelFormats, EveryEntryAcquiresAndDeliversItsFormat)
{
    GenApi::CEnumerationPtr pixelFormat = map_._GetNode("PixelFormat");
    ASSERT_TRUE(pixelFormat);
    GenApi::NodeList_t entries;
    pixelFormat->GetEntries(entries);
    ASSERT_GT(entries.size(), 40u);
    const int64_t original = pixelFormat->GetIntValue();
    size_t checked = 0;
    for (GenApi::INode* node : entries) {
        GenApi::CEnumEntryPtr entry(node);
        const std::string name = entry->GetSymbolic().c_str();
        SCOPED_TRACE(name);
        try {
            pixelFormat->SetIntValue(entry->GetValue());
        } catch (const GenICam::GenericException& x) {
            ADD_FAILURE() << "written: " << x.GetDescription();
            continue;
        }
        // What the camera sends, as GenApi reads it.
        const std::string incoming = entryOf("IncomingPixelFormat");
        EXPECT_EQ(entryOf("ZNX_CAM_SRC_COL").rfind("ZNX_CAM_SRC_", 0), 0u) << entryOf("ZNX_CAM_SRC_COL");
        Frame frame;
        std::string error;
        if (!acquireOne(frame, error)) {
            ADD_FAILURE() << error;
            continue;
        }
        ++checked;
        // A packed format is delivered in its unpacked layout (the board has no packer).
        const bool packed = name.back() == 'p';
        const std::string delivered = packed ? name.substr(0, name.size() - 1) : name;
        GenApi::CEnumEntryPtr deliveredEntry = pixelFormat->GetEntryByName(delivered.c_str());
        ASSERT_TRUE(deliveredEntry) << delivered;
        EXPECT_EQ(frame.format, static_cast<uint64_t>(deliveredEntry->GetValue()));
        const bool bgr = name.rfind("BGR", 0) == 0 && name.find('a') == std::string::npos;
        const bool rgb = name.rfind("RGB", 0) == 0 && name.find('a') == std::string::npos;
        if (bgr || rgb) {
            const std::string depthText = name.substr(3);
            const unsigned depth = static_cast<unsigned>(std::stoul(depthText));
            // The camera keeps sending RGB; the board writes blue first for a BGR format.
            EXPECT_EQ(incoming, "RGB" + depthText);
            ASSERT_GE(frame.bytes.size(), size_t{12});
            EXPECT_EQ(colourStep(frame.bytes, depth > 8 ? 2 : 1, depth), bgr ? -1 : 1)
                << "first pixels: " << int{frame.bytes[3]} << " " << int{frame.bytes[4]} << " "
                << int{frame.bytes[5]};
        } else {
            EXPECT_EQ(incoming.find("error"), std::string::npos) << incoming;
            EXPECT_NE(incoming, "no entry");
        }
    }
    EXPECT_EQ(checked, entries.size());
    pixelFormat->SetIntValue(original);
}

} // namespace
