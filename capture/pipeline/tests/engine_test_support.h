// The acquisition engine over copies of the consumer tests' tree fixture: descriptions of a device
// module and of cameras with or without "TLParamsLocked" and the payload-size spellings, a stream
// opened through the fixture's module chain, and deliveries of its queued buffers.
#pragma once

#include "AcqEngine.h"
#include "pipeline_test_support.h"

#include "Device.h"
#include "GenTLPort.h"
#include "Interface.h"
#include "Stream.h"
#include "TL.h"
#include "tree_test_support.h"
#include "vh_own_process.h"
#include "vh_pretend_memory.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace engine_test {

struct CameraFeatures {
    bool tlParamsLocked = true;
    const char* payloadName = "PayloadSize"; // null: none
    uint64_t payload = 0;
    bool commands = true;
};

// A description with TLParamsLocked (0x30), a payload-size feature (0x38) and the acquisition
// commands (0x40, 0x44), each where asked for.
inline std::string Description(const std::string& model, const CameraFeatures& f,
                               const std::vector<std::pair<std::string, uint64_t>>& values = {})
{
    std::string features, nodes;
    auto feature = [&](const std::string& name, const std::string& node) {
        features += "<pFeature>" + name + "</pFeature>";
        nodes += node;
    };
    // "PixelFormat" is an enumeration, its one entry of the value given.
    for (const auto& value : values)
        feature(value.first, value.first == "PixelFormat"
                                 ? "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Given\"><Value>" +
                                       std::to_string(value.second) +
                                       "</Value></EnumEntry><Value>" + std::to_string(value.second) +
                                       "</Value></Enumeration>\n"
                                 : "<Integer Name=\"" + value.first + "\"><Value>" +
                                       std::to_string(value.second) + "</Value></Integer>\n");
    if (f.tlParamsLocked)
        feature("TLParamsLocked",
                R"(<Integer Name="TLParamsLocked"><pValue>LockReg</pValue></Integer>
  <IntReg Name="LockReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></IntReg>
)");
    if (f.payloadName)
        feature(f.payloadName, "<Integer Name=\"" + std::string(f.payloadName) + "\"><Value>" +
                                   std::to_string(f.payload) + "</Value></Integer>\n");
    if (f.commands) {
        feature(
            "AcquisitionStart",
            R"(<Command Name="AcquisitionStart"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></IntReg>
)");
        feature(
            "AcquisitionStop",
            R"(<Command Name="AcquisitionStop"><pValue>StopReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StopReg"><Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></IntReg>
)");
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName=")" +
           model + R"(" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">)" +
           features + "</Category>\n  " + nodes + R"(  <Port Name="Device"/>
</RegisterDescription>
)";
}

// In a row's own process: no address-space limit, and `available` bytes of memory pretended.
inline bool UnlimitedOnAPretendedMachine(uint64_t available)
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &unlimited) == 0 && vhtest::pretendAvailableMemory(available);
}

// A fixture copy with one device and its stream open; the engine made over the stream.
class EngineTest : public consumer_test::TreeTest {
protected:
    // The device module always has TLParamsLocked, and the integers of `deviceValues`; the camera as
    // given (none: no remote device).
    void Open(const CameraFeatures* camera, bool definesPayload = true, uint64_t streamPayload = 4096,
              const std::vector<std::pair<std::string, uint64_t>>& deviceValues = {})
    {
        copy = &AddProducer("engine");
        copy->Script([&](fixture::Tree& t) {
            t.interfaces = {
                consumer_test::MakeInterface("IF0", {consumer_test::MakeDevice("D0", {"Stream0"})})};
            CameraFeatures device;
            device.payloadName = nullptr;
            device.commands = false;
            t.description = Description("FixtureDevice", device, deviceValues);
            t.remoteDescription = camera ? Description("FixtureCamera", *camera) : "";
            t.definesPayload = definesPayload;
            t.payloadSize = streamPayload;
        });
        if (!camera)
            copy->control->SetStatus("DevGetPort", GenTL::GC_ERR_NOT_AVAILABLE);
        CTLFactory::GetInstance()->UpdateProducerList();
        tl = CTLFactory::GetInstance()->OpenTL(TLInfo(copy->WidePath()));
        tl->UpdateInterfaceList();
        iface = tl->OpenInterface(tl->GetInterfaceInfo(0));
        iface->UpdateDeviceList();
        device = iface->OpenDevice(iface->GetDeviceInfo(0), GenTL::DEVICE_ACCESS_CONTROL);
        stream = std::shared_ptr<CStream>(device->OpenStream(0));
        engine = CAcqEngine::Create(stream, device);
    }
    void TearDown() override
    {
        engine.reset();
        stream.reset();
        device.reset();
        iface.reset();
        tl.reset();
        TreeTest::TearDown();
    }

    fixture::Module& StreamModule() { return *static_cast<fixture::Module*>(stream->GetHandle()); }

    // The buffers announced on the stream (in no particular order).
    std::vector<GenTL::BUFFER_HANDLE> Announced()
    {
        std::lock_guard<std::mutex> lock(copy->modules->mutex);
        std::vector<GenTL::BUFFER_HANDLE> handles;
        for (const auto& b : copy->modules->buffers)
            if (b.second->stream == &StreamModule())
                handles.push_back(b.first);
        return handles;
    }
    size_t QueuedCount()
    {
        std::lock_guard<std::mutex> lock(copy->modules->mutex);
        size_t n = 0;
        for (const auto& b : copy->modules->buffers)
            n += b.second->stream == &StreamModule() && b.second->queued;
        return n;
    }
    std::vector<GenTL::BUFFER_HANDLE> AnnounceLog()
    {
        std::lock_guard<std::mutex> lock(copy->modules->mutex);
        return StreamModule().announced;
    }
    std::vector<GenTL::BUFFER_HANDLE> Revoked()
    {
        std::lock_guard<std::mutex> lock(copy->modules->mutex);
        return StreamModule().revoked;
    }
    // The producer fills a queued buffer with the byte given and delivers it; the buffer it chose,
    // or null when none is queued.
    GenTL::BUFFER_HANDLE Deliver(uint8_t fill) { return DeliverOn(StreamModule(), fill); }
    // The same on a stream module the test no longer holds a wrapper for.
    GenTL::BUFFER_HANDLE DeliverOn(fixture::Module& streamModule, uint8_t fill)
    {
        GenTL::BUFFER_HANDLE chosen = nullptr;
        {
            std::lock_guard<std::mutex> lock(copy->modules->mutex);
            for (auto& b : copy->modules->buffers)
                if (b.second->stream == &streamModule && b.second->queued) {
                    b.second->queued = false;
                    std::memset(b.second->base, fill, b.second->size);
                    b.second->info[GenTL::BUFFER_INFO_WIDTH] = b.second->size;
                    b.second->info[GenTL::BUFFER_INFO_HEIGHT] = 1;
                    b.second->info[GenTL::BUFFER_INFO_PIXELFORMAT] = 0x01080001; // Mono8
                    chosen = b.first;
                    break;
                }
        }
        if (chosen)
            copy->modules->PushNewBuffer(&streamModule, chosen);
        return chosen;
    }
    // A 1024 x 1024 camera of each row's format and payload, opened on a machine whose memory is
    // pretended, in a process of its own; `judge` runs on it with the row.
    template <class Row, size_t Count, class Judge> void OnEachFormatsCamera(const Row (&rows)[Count], Judge judge)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            vhtest::inOwnProcess([&] {
                const std::shared_ptr<void> tornDown(nullptr, [this](void*) { TearDown(); });
                ASSERT_TRUE(UnlimitedOnAPretendedMachine(uint64_t{1} << 30));
                CameraFeatures camera;
                Open(&camera, true, row.payload, {{"Width", 1024}, {"Height", 1024}, {"PixelFormat", row.format}});
                judge(row);
            });
        }
    }
    // On a machine pretended at `refusedAt` bytes available the start of a ring of 3 is refused naming
    // the `copies` kept of each image beside it, nothing announced; at `startedAt` it starts.
    void ExpectRefusedThenStarted(uint64_t copies, uint64_t refusedAt, uint64_t startedAt)
    {
        ASSERT_TRUE(vhtest::pretendAvailableMemoryNow(refusedAt));
        std::string text;
        try {
            engine->Start();
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_NE(text.find("with the " + std::to_string(copies) + " Bytes kept of each image"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(AnnounceLog().empty()) << "nothing was announced";
        ASSERT_TRUE(vhtest::pretendAvailableMemoryNow(startedAt));
        EXPECT_NO_THROW(engine->Start()) << "the ring and the copies fit";
        EXPECT_EQ(Announced().size(), 3u);
        engine->Stop();
    }
    CGenTLPort& DevicePort() { return *device->GetPort(); }
    CGenTLPort& CameraPort() { return *device->GetRDevPort(); }

    consumer_test::FixtureCopy* copy = nullptr;
    std::shared_ptr<CTL> tl;
    std::shared_ptr<CInterface> iface;
    std::shared_ptr<CDevice> device;
    std::shared_ptr<CStream> stream;
    std::shared_ptr<CAcqEngine> engine;
};

// Records every value a port's "TLParamsLocked" takes, and every execution of its commands, through
// node callbacks.
class PortRecorder {
public:
    explicit PortRecorder(CGenTLPort& port) : m_map(port.GetNodemap())
    {
        if (GenApi::INode* lock = m_map._GetNode("TLParamsLocked"))
            m_handles.push_back(GenApi::Register(lock, [this](GenApi::INode* node) {
                std::lock_guard<std::mutex> guard(m_mutex);
                locks.push_back(GenApi::CIntegerPtr(node)->GetValue());
            }));
        for (const char* name : {"AcquisitionStart", "AcquisitionStop"})
            if (GenApi::INode* command = m_map._GetNode(name))
                m_handles.push_back(GenApi::Register(command, [this, name](GenApi::INode*) {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    commands.push_back(name);
                }));
    }
    // The engine outlives the recorder: its later writes must not reach it.
    ~PortRecorder()
    {
        for (GenApi::CallbackHandleType handle : m_handles)
            GenApi::Deregister(handle);
    }
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;
    std::vector<int64_t> Locks()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return locks;
    }
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return commands;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        locks.clear();
        commands.clear();
    }

private:
    GenApi::CNodeMapRef m_map;
    std::vector<GenApi::CallbackHandleType> m_handles;
    std::mutex m_mutex;
    std::vector<int64_t> locks;
    std::vector<std::string> commands;
};

} // namespace engine_test
