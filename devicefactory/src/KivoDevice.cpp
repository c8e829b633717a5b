// CKivoDevice: opening, buffers, acquisition and images of one device.
#include "KivoDeviceImpl.h"

#include "Device.h"
#include "GenTLImage.h"
#include "TLFactory.h"
#include "VHLExceptions.h"

#include <RecyclingAllocator.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace Varnholt::KivoApi {

namespace {

// What an image held across the end of its buffer is told when asked about it.
constexpr const char* kDeviceClosed = "The image's device was closed.";
constexpr const char* kBufferRevoked = "The image's buffer was revoked.";

bool IsWritable(GenApi::IBase* node)
{
    return node && (node->GetAccessMode() == GenApi::WO || node->GetAccessMode() == GenApi::RW);
}

bool IsReadable(GenApi::IBase* node)
{
    return node && (node->GetAccessMode() == GenApi::RO || node->GetAccessMode() == GenApi::RW);
}

// The newer spelling of a tap geometry: "Geometry_" and what follows the first "Geometry".
std::string TapGeometryName(std::string name)
{
    const size_t at = name.find("Geometry");
    if (name.find("Geometry_") == std::string::npos && at != std::string::npos)
        name = "Geometry_" + name.substr(at + 8);
    return name;
}

// The symbolic name of an enumeration's current entry. A register holding a value that no entry
// names has no current entry: that ends the set-up as a missing feature does.
GenICam::gcstring CurrentSymbolic(GenApi::CEnumerationPtr& feature)
{
    GenApi::IEnumEntry* entry = feature->GetCurrentEntry();
    if (!entry)
        throw std::runtime_error("Enumeration value without an entry.");
    return entry->GetSymbolic();
}

// Gives a delivered buffer back to the stream it came from, while the buffer is still announced
// there: the gate is shut before its buffers are revoked or the stream closes, and buffers announced
// since then may have the same handles. Only a queue that fails is written.
void ReturnImage(CStream& stream, const CBufferGate& gate, IImage* image) noexcept
{
    try {
        auto* gentlImage = dynamic_cast<CGenTLImage*>(image);
        if (!gentlImage)
            throw std::runtime_error("Invalid gentlImage (fatal error)");
        gate.Through([&] { stream.QueueBuffer(gentlImage->GetBufferHandle()); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception caught whilst returning image to Stream: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception caught whilst returning image to Stream\n");
    }
}

// A delivered buffer seen as an image, given back to its stream when its last holder lets go. It
// keeps the buffer's memory when the device allocated it: a thread still reading the pixels of an
// image held across a close or a revoke reads memory that is there.
class CDeliveredImage final : public CGenTLImage {
public:
    CDeliveredImage(GenTL::BUFFER_HANDLE buffer, CStream& stream, std::shared_ptr<CBufferGate> gate,
                    std::shared_ptr<CKivoDevice::CImpl> record, std::shared_ptr<void> memory)
        : CGenTLImage(buffer, stream.GetDataStreamHandle(), stream.GetGenTLLibrary(), std::move(gate)),
          m_stream(stream), m_record(std::move(record)), m_memory(std::move(memory))
    {
    }
    ~CDeliveredImage() override { ReturnImage(m_stream, *GetGate(), this); }
    CDeliveredImage(const CDeliveredImage&) = delete;
    CDeliveredImage& operator=(const CDeliveredImage&) = delete;

private:
    // Used only through the open gate, which the stream outlives.
    CStream& m_stream;
    std::shared_ptr<CKivoDevice::CImpl> m_record;
    std::shared_ptr<void> m_memory;
};

// A buffer's size as this process holds sizes: refused where it does not fit (a 32-bit process), where
// it would wrap into a small one that is allocated and announced in place of the size asked for.
size_t BufferBytes(uint64_t size)
{
    if (size > std::numeric_limits<size_t>::max())
        throw std::runtime_error("A buffer of " + std::to_string(size) +
                                 " bytes does not fit this process: it holds at most " +
                                 std::to_string(std::numeric_limits<size_t>::max()) + " bytes.");
    return static_cast<size_t>(size);
}

// Memory for a buffer of the device's, aligned for the board's DMA (the producer asks for whole
// words; a page serves every board).
std::shared_ptr<void> AllocateBufferMemory(uint64_t size)
{
    constexpr std::align_val_t kAlignment{4096};
    void* memory = ::operator new(BufferBytes(size), kAlignment, std::nothrow);
    if (!memory)
        throw std::runtime_error("Not enough memory for a buffer of " + std::to_string(size) + " bytes.");
    return std::shared_ptr<void>(memory, [](void* p) { ::operator delete(p, kAlignment); });
}

} // namespace

std::shared_ptr<CGenTLEventHandlerBufferEvent> CKivoDevice::CImpl::EndPulls()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    std::shared_ptr<CGenTLEventHandlerBufferEvent> events = std::move(m_bufferEvents);
    // Each kill ends one wait, or the next one to begin. A producer whose kill reaches only a wait
    // already under way is asked again until every pull has returned.
    while (events && m_pulls > 0) {
        const int pulls = m_pulls;
        events->Kill();
        m_pullEnded.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_pulls < pulls; });
    }
    return events;
}

void CKivoDevice::CImpl::DropOpened()
{
    EndPulls().reset();
    if (m_imageGate)
        m_imageGate->Shut(kDeviceClosed);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_stream.reset();
    m_bufferMemory.clear(); // held images keep theirs
    m_startCommand = nullptr;
    m_stopCommand = nullptr;
    m_opened.reset();
}

CDeviceW& CKivoDevice::CImpl::RequireDevice() const
{
    if (!m_opened)
        throw std::runtime_error("Invalid operation, Device not open.");
    return *m_opened;
}

CStream& CKivoDevice::CImpl::RequireStream() const
{
    RequireDevice();
    if (!m_stream)
        throw std::runtime_error("Invalid operation, Stream not open.");
    return *m_stream;
}

void CKivoDevice::CImpl::SetUpFeatures()
{
    GenApi::CNodeMapRef remote = m_opened->GetRemoteDeviceNodemap();
    m_startCommand = GenApi::CCommandPtr(remote._GetNode("AcquisitionStart"));
    m_stopCommand = GenApi::CCommandPtr(remote._GetNode("AcquisitionStop"));

    GenApi::CNodeMapRef local = m_opened->GetDeviceNodemap();
    GenApi::CIntegerPtr localLocked = local._GetNode("TLParamsLocked");
    localLocked->SetValue(0);
    if (GenApi::CIntegerPtr remoteLocked = remote._GetNode("TLParamsLocked"))
        remoteLocked->SetValue(0);

    for (const char* name : {"Width", "Height"}) {
        GenApi::CIntegerPtr from = remote._GetNode(name);
        GenApi::CIntegerPtr to = local._GetNode(name);
        if (IsWritable(from))
            to->SetValue(from->GetValue(false, false), true);
    }
    GenApi::CEnumerationPtr remoteFormat = remote._GetNode("PixelFormat");
    GenApi::CEnumerationPtr localFormat = local._GetNode("PixelFormat");
    if (IsWritable(remoteFormat))
        localFormat->FromString(remoteFormat->ToString());

    GenApi::CEnumerationPtr remoteScan = remote._GetNode("DeviceScanType");
    GenApi::CEnumerationPtr localScan = local._GetNode("DeviceScanType");
    if (IsWritable(localScan) && IsReadable(remoteScan))
        if (GenApi::IEnumEntry* scan = remoteScan->GetCurrentEntry()) // none: as if the feature were missing
            *localScan = scan->GetSymbolic();

    GenApi::CEnumerationPtr remoteTaps = remote._GetNode("DeviceTapGeometry");
    const std::string taps = TapGeometryName(std::string(CurrentSymbolic(remoteTaps).c_str()));
    GenApi::CEnumerationPtr localTaps = local._GetNode("DeviceTapGeometry");
    if (IsWritable(localTaps))
        *localTaps = GenICam::gcstring(taps.c_str());
}

CKivoDevice::CKivoDevice(const DeviceLocation& location, CTLFactory* factory)
    : m_impl(std::make_shared<CImpl>())
{
    m_impl->m_factory = factory;
    m_impl->m_location = location;
}

CKivoDevice::CKivoDevice(std::unique_ptr<CDeviceW> opened, CTLFactory* factory)
    : m_impl(std::make_shared<CImpl>())
{
    m_impl->m_factory = factory;
    m_impl->m_opened = std::move(opened);
}

CKivoDevice::~CKivoDevice()
{
    if (m_impl->m_stopCommand) {
        try {
            m_impl->m_stopCommand->Execute(true);
        } catch (...) {
        }
    }
}

GenApi::CNodeMapRef CKivoDevice::GetRemoteNodemap()
{
    return m_impl->RequireDevice().GetRemoteDeviceNodemap();
}

CKivoDeviceInfo CKivoDevice::GetDeviceInfo()
{
    return CKivoDeviceInfo(m_impl->m_location);
}

void CKivoDevice::Open(uint32_t accessFlags, int32_t streamIndex)
{
    CImpl& d = *m_impl;
    if (d.IsOpen())
        throw std::runtime_error("Device is already open. Close first.");
    d.DropOpened();
    {
        std::lock_guard<std::mutex> lock(d.m_stateMutex);
        d.m_opened = d.m_factory->OpenDevice(d.m_location, accessFlags);
        std::shared_ptr<CStream> stream =
            d.m_opened->GetDevice()->OpenStream(static_cast<uint32_t>(streamIndex));
        stream->EnableEvents();
        d.m_stream = stream;
        d.m_imageGate = std::make_shared<CBufferGate>();
        d.m_bufferEvents = std::make_shared<CGenTLEventHandlerBufferEvent>(
            stream->GetGenTLLibrary(), stream->GetDataStreamHandle(), "New Buffer event");
    }

    // Every camera lacks some of these features (a CoaXPress camera has no tap geometry, and no port
    // of its own here; an unidentified camera has none): the set-up ends quietly at the first one
    // missing and the device stays open. A request the producer fails is another matter: the grabber
    // would acquire with settings that are not the camera's, so the open fails with the producer's
    // reason and leaves nothing open.
    try {
        d.SetUpFeatures();
    } catch (const GenICam::GenericException&) {
    } catch (const Varnholt::NotImplementedException&) {
    } catch (const Varnholt::NotAvailableException&) {
    } catch (const Varnholt::CVHLException&) {
        d.DropOpened();
        throw;
    } catch (const std::exception&) {
    }
}

uint32_t CKivoDevice::GetAccessStatus()
{
    return static_cast<uint32_t>(m_impl->RequireDevice().GetDevice()->GetAccessStatus());
}

bool CKivoDevice::IsOpen()
{
    return m_impl->IsOpen();
}

void CKivoDevice::Close()
{
    CImpl& d = *m_impl;
    std::shared_ptr<CGenTLEventHandlerBufferEvent> events = d.EndPulls();
    if (d.m_imageGate)
        d.m_imageGate->Shut(kDeviceClosed);
    if (d.m_stream) {
        AcquisitionStop();
        events.reset();
        RevokeBuffers();
        std::lock_guard<std::mutex> lock(d.m_stateMutex);
        d.m_stream.reset();
        d.m_bufferMemory.clear();
    }
    std::lock_guard<std::mutex> lock(d.m_stateMutex);
    d.m_startCommand = nullptr;
    d.m_stopCommand = nullptr;
    d.m_opened.reset();
}

GenApi::CNodeMapRef CKivoDevice::GetSystemNodemap()
{
    return m_impl->RequireDevice().GetSystemNodemap();
}

GenApi::CNodeMapRef CKivoDevice::GetInterfaceNodemap()
{
    return m_impl->RequireDevice().GetInterfaceNodemap();
}

GenApi::CNodeMapRef CKivoDevice::GetDeviceNodemap()
{
    return m_impl->RequireDevice().GetDeviceNodemap();
}

GenApi::CNodeMapRef CKivoDevice::GetStreamNodemap()
{
    return m_impl->RequireStream().GetNodemap();
}

void CKivoDevice::AnnounceBuffer(uint64_t size, void* buffer, void* userPointer)
{
    CStream& stream = m_impl->RequireStream();
    if (m_impl->m_ranWithBuffers)
        throw std::runtime_error(
            "An acquisition has already run with the buffer set, you need call RevokeBuffers() first.");
    m_impl->m_buffers.push_back(stream.AnnounceBuffer(buffer, userPointer, BufferBytes(size)));
}

void CKivoDevice::AllocAndAnnounceBuffer(uint64_t size, void* userPointer)
{
    CStream& stream = m_impl->RequireStream();
    if (m_impl->m_ranWithBuffers)
        throw std::runtime_error(
            "An acquisition has already run with the buffer set, you need call RevokeBuffers() first.");
    // The device allocates the memory rather than the producer: the producer frees its own buffers
    // when they are revoked or the stream closes, and images are held across both.
    std::shared_ptr<void> memory = AllocateBufferMemory(size);
    const GenTL::BUFFER_HANDLE buffer = stream.AnnounceBuffer(memory.get(), userPointer, BufferBytes(size));
    m_impl->m_buffers.push_back(buffer);
    std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
    m_impl->m_bufferMemory[buffer] = std::move(memory);
}

void CKivoDevice::RevokeBuffers()
{
    CStream& stream = m_impl->RequireStream();
    if (stream.IsAcquiring())
        throw std::runtime_error("Cannot revoke buffers whilst acquisition is running.");
    stream.FlushBuffersToDiscardQueue();
    // The images still held keep their memory but no longer name a buffer of the stream, also once
    // the producer hands out their handles again: they give nothing back and answer nothing.
    std::shared_ptr<CBufferGate> gate;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
        gate = std::exchange(m_impl->m_imageGate, std::make_shared<CBufferGate>());
    }
    if (gate)
        gate->Shut(kBufferRevoked);
    std::vector<GenTL::BUFFER_HANDLE>& buffers = m_impl->m_buffers;
    while (!buffers.empty()) {
        stream.RevokeBuffer(buffers.front());
        std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
        m_impl->m_bufferMemory.erase(buffers.front()); // images of it keep it
        buffers.erase(buffers.begin());
    }
    m_impl->m_ranWithBuffers = false;
}

uint64_t CKivoDevice::GetNumBuffers()
{
    return m_impl->m_buffers.size();
}

uint64_t CKivoDevice::GetPayloadSize()
{
    return m_impl->RequireStream().GetPayloadSize();
}

void CKivoDevice::AcquisitionStart(uint64_t imageCount)
{
    CImpl& d = *m_impl;
    CStream& stream = d.RequireStream();
    if (d.m_ranWithBuffers) {
        const uint64_t total = stream.GeTotalBufferCount();
        const uint64_t awaiting = stream.GetAwaitDeliveryBufferCount();
        const uint64_t queued = stream.GetInputQueueBufferCount();
        if (awaiting + queued < total)
            throw std::runtime_error(
                "Some buffers are owned outside the KivoDevice. Check you have released all "
                "CImagePtr instances. Total acquisition buffer count = " +
                std::to_string(total) +
                ". Missing acquisition buffer count = " + std::to_string(total - awaiting - queued) + ".");
    }
    stream.FlushBuffersToInputQueue();
    stream.AcquisitionStart(imageCount);
    if (d.m_startCommand)
        d.m_startCommand->Execute(true);
    d.m_ranWithBuffers = true;
}

void CKivoDevice::AcquisitionStop()
{
    CImpl& d = *m_impl;
    CStream& stream = d.RequireStream();
    if (d.m_stopCommand)
        d.m_stopCommand->Execute(true);
    stream.AcquisitionStop();
}

CImagePtr CKivoDevice::GetNextImage(int32_t timeoutMs)
{
    CImpl& d = *m_impl;
    // The stream and handler stay while this pull counts: a close waits for it. The pull lets go of
    // the handler before it counts itself out, so that a handler the close has dropped meanwhile
    // unregisters its event before the stream closes (after that the handle may name a new stream).
    struct Pull {
        CImpl& d;
        std::shared_ptr<CGenTLEventHandlerBufferEvent> events;
        ~Pull()
        {
            if (!events)
                return;
            events.reset();
            std::lock_guard<std::mutex> lock(d.m_stateMutex);
            --d.m_pulls;
            d.m_pullEnded.notify_all();
        }
    } pull{d, nullptr};
    std::shared_ptr<CBufferGate> gate;
    CStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(d.m_stateMutex);
        stream = &d.RequireStream();
        if (!d.m_bufferEvents)
            throw std::runtime_error("Invalid operation, Stream not open.");
        gate = d.m_imageGate;
        pull.events = d.m_bufferEvents;
        ++d.m_pulls;
    }
    CGenTLEventHandlerBufferEvent* events = pull.events.get();
    // -1 widens to GenTL's infinite wait.
    events->DeliverEvent(static_cast<uint64_t>(static_cast<int64_t>(timeoutMs)));
    const void* data = events->TakeDeliveredBuffer();
    if (!data) {
        std::lock_guard<std::mutex> lock(d.m_stateMutex);
        // A wait ended by a close is no time-out.
        if (d.m_bufferEvents.get() != events)
            throw std::runtime_error("Invalid operation, Stream not open.");
        return CImagePtr();
    }
    GenTL::BUFFER_HANDLE buffer = nullptr;
    std::memcpy(&buffer, data, sizeof buffer);
    if (!buffer)
        return CImagePtr();
    std::shared_ptr<void> memory;
    {
        std::lock_guard<std::mutex> lock(d.m_stateMutex);
        const auto owned = d.m_bufferMemory.find(buffer);
        if (owned != d.m_bufferMemory.end())
            memory = owned->second;
    }
    // The image and its shared count in one block, which the next image takes over once this one is
    // gone: delivering images costs the heap nothing in steady state but the handle.
    return CImagePtr(CImagePtrImpl(
        std::allocate_shared<CDeliveredImage>(vhl::RecyclingAllocator<CDeliveredImage>(), buffer, *stream,
                                              std::move(gate), d.shared_from_this(), std::move(memory))));
}

} // namespace Varnholt::KivoApi
