// The acquisition engine: start and stop, the parameter locks, buffer announcement and revocation,
// and the new-buffer handler with the images' deleter.
#include "AcqEngine.h"

#include "TLParamsLock.h"

#include "Device.h"
#include "GenTLEvent.h"
#include "GenTLImage.h"
#include "GenTLPort.h"
#include "ReportError.h"
#include "Stream.h"
#include "ThrowSite.h"
#include "vh_memory_budget.h"

#include <Base/GCBase.h>
#include <GenApi/GenApi.h>

#include <KivoApi/CImagePtr.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Inside a catch block: the record in the three forms, with the severity and source given.
void ReportCaught(const std::string& message, const std::string& source)
{
    ReportQualifiedError(QualifyCurrentException(message, "Unknown Error.", source));
}

// The bytes of the buffers each engine of the process has had its producer make and not yet revoked.
// A producer judges each buffer it makes together with every buffer of its own memory alive in the
// process, whichever stream holds it, and frees a stream's buffers when the stream closes. So a ring
// is judged with the buffers of the open streams of its own producer library: another library's
// buffers are not judged by this one, and those an ended engine could not revoke go with its stream.
// Contract: an engine registers on its caller's thread and changes its own bytes from its caller's
// thread or an image's deleter (unlocked); any engine sums them from its caller's thread. The list's
// lock is held over the list alone, never while producer code runs. A start judged while another
// engine announces sees that engine's buffers made so far; the producer still judges each buffer.
class BuffersOfStreams {
public:
    struct Entry {
        std::weak_ptr<CStream> stream;
        const CGenTLLibrary* producer = nullptr;
        std::atomic<uint64_t> bytes{0};
    };

    static std::shared_ptr<Entry> Register(const std::shared_ptr<CStream>& stream)
    {
        auto entry = std::make_shared<Entry>();
        entry->stream = stream;
        entry->producer = stream->GetGenTLLibrary().get();
        BuffersOfStreams& all = Instance();
        std::lock_guard<std::mutex> lock(all.m_mutex);
        all.m_entries.push_back(entry);
        return entry;
    }

    // The bytes the open streams of `producer` hold. Entries of closed streams, and of ended engines
    // that left nothing, are dropped on the way (a library is compared only while a stream holds it).
    static uint64_t HeldFor(const CGenTLLibrary* producer)
    {
        BuffersOfStreams& all = Instance();
        std::lock_guard<std::mutex> lock(all.m_mutex);
        uint64_t bytes = 0;
        for (auto it = all.m_entries.begin(); it != all.m_entries.end();) {
            const Entry& entry = **it;
            const bool ended = it->use_count() == 1 && entry.bytes.load() == 0;
            if (entry.stream.expired() || ended) {
                it = all.m_entries.erase(it);
                continue;
            }
            if (entry.producer == producer)
                bytes += entry.bytes.load();
            ++it;
        }
        return bytes;
    }

private:
    static BuffersOfStreams& Instance()
    {
        static BuffersOfStreams all;
        return all;
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace

class CAcqEngine::CImpl {
public:
    CImpl(CAcqEngine& engine, std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device)
        : m_engine(engine), m_device(std::move(device)), m_stream(std::move(stream)),
          m_held(BuffersOfStreams::Register(m_stream))
    {
        m_event = std::make_unique<CGenTLEvent>(m_stream->GetGenTLLibrary(), m_stream->GetHandle(),
                                                GenTL::EVENT_NEW_BUFFER, [this] { OnNewBuffer(); });
    }

    std::string Source() const { return m_device->GetDevInfo().GetDisplayName(); }

    CDevice& Device() const { return *m_device; }

    // Reads the camera's "TLParamsLocked"; false (with a warning) when it cannot.
    bool CanLockRemoteDevice()
    {
        std::string details;
        try {
            int32_t value = 0;
            Device().GetRDevPort()->GetInt32("TLParamsLocked", value);
            return true;
        } catch (const std::exception& e) {
            details = e.what();
        } catch (const GenICam::GenericException& e) {
            details = e.GetDescription();
        } catch (...) {
            details = "Unknown error";
        }
        ReportQualifiedError(
            CQualifiedError("Failed to lock the Remote Device", details, ErrorSeverity::Warning, Source()));
        return false;
    }

    // Whether the device has a camera, and whether the camera's parameters can be locked.
    void ProbeRemote(bool& hasRemote, bool& canLock)
    {
        hasRemote = Device().HasRemoteDevice();
        canLock = hasRemote && CanLockRemoteDevice();
    }

    void Stop()
    {
        bool hasRemote = false, canLock = false;
        ProbeRemote(hasRemote, canLock);
        if (!m_deviceLock)
            m_deviceLock = std::make_unique<CTLParamsLock>(*Device().GetPort());
        if (!m_remoteLock && canLock)
            m_remoteLock = std::make_unique<CTLParamsLock>(*Device().GetRDevPort());
        if (hasRemote)
            ExecuteAcquisitionCommand(false);
        if (m_stream->IsAcquiring())
            m_stream->AcquisitionStop();
        m_event->Stop();
        m_remoteLock.reset();
        m_deviceLock.reset();
    }

    void Start(const std::function<void()>& beforeDelivery)
    {
        try {
            Stop();
        } catch (...) {
            ReportCaught("Error detected calling Stop.", Source());
        }
        try {
            bool hasRemote = false, canLock = false;
            ProbeRemote(hasRemote, canLock);
            auto deviceLock = std::make_unique<CTLParamsLock>(*Device().GetPort());
            std::unique_ptr<CTLParamsLock> remoteLock;
            if (canLock) {
                try {
                    remoteLock = std::make_unique<CTLParamsLock>(*Device().GetRDevPort());
                } catch (...) {
                    ReportCaught("Failed locking nodemap.", Source());
                }
            }
            m_deviceLock = std::move(deviceLock);
            m_remoteLock = std::move(remoteLock);
            AnnounceBuffers();
            m_stream->AcquisitionStart(GENTL_INFINITE);
            if (hasRemote)
                ExecuteAcquisitionCommand(true);
            // Buffers filled meanwhile wait in the registered event's queue; they are delivered once
            // the caller has made room for the new run.
            if (beforeDelivery)
                beforeDelivery();
            m_event->Start();
        } catch (const std::exception&) {
            // A stop while the ring was made has stopped the engine; its caller may have closed the
            // stream and the device since.
            if (m_stoppedMeanwhile)
                throw;
            StopAndRethrow(std::current_exception());
        } catch (const GenICam::GenericException&) {
            StopAndRethrow(std::current_exception());
        } catch (...) {
            StopQuietly();
            VHL_THROW_AT(RuntimeException, "CAcqEngine::Start", "Unknown error.");
        }
    }

    // The destructor's: stop, then revoke what is back.
    void Shutdown() noexcept
    {
        try {
            Stop();
            RevokeBuffers();
        } catch (...) {
            ReportCaught("Error detected destroying acquisition engine.", Source());
        }
    }

    int32_t m_bufferCount = 3;
    // While Start makes its ring (the caller's thread), and a stop asked meanwhile (read by the ring's
    // thread).
    std::atomic<bool> m_making{false};
    std::atomic<bool> m_stopAsked{false};
    // The ring's thread has ended its work (a stop meanwhile waits for it), and a stop meanwhile has
    // stopped the engine: the start then ends without touching the device again.
    std::mutex m_makingMutex;
    std::condition_variable m_workEnded;
    bool m_workDone = true;
    bool m_stoppedMeanwhile = false;
    std::function<void(int32_t, int32_t)> m_seam;
    ImageCopies m_imageCopies;
    CAcqEngine& m_engine;
    // The stream's device, held while the engine lives: its owner may close its own hold while a start
    // is under way (in the start's event loop) and let go of the engine, which then still stops, unlocks
    // and revokes. Declared before the stream, which must go first.
    std::shared_ptr<CDevice> m_device;
    std::shared_ptr<CStream> m_stream;
    // This engine's buffers in the process's list; left there after the engine when some could not be
    // revoked (the producer frees them when the stream closes).
    std::shared_ptr<BuffersOfStreams::Entry> m_held;

private:
    void StopQuietly() noexcept
    {
        try {
            Stop();
        } catch (...) {
        }
    }

    [[noreturn]] void StopAndRethrow(std::exception_ptr held)
    {
        StopQuietly();
        std::rethrow_exception(held);
    }

    void ExecuteAcquisitionCommand(bool start)
    {
        GenApi::CNodeMapRef nodemap = Device().GetRDevPort()->GetNodemap();
        GenApi::CCommandPtr command(nodemap._GetNode(start ? "AcquisitionStart" : "AcquisitionStop"));
        if (command && GenApi::IsAvailable(command->GetAccessMode()))
            command->Execute(true);
    }

    size_t RetrievePayloadSize()
    {
        const size_t streamSize = m_stream->GetPayloadSize();
        if (streamSize != 0)
            return streamSize;
        CGenTLPort* camera = Device().GetRDevPort();
        uint64_t size = 0;
        if (camera->GetUint64("PayloadSize", size, std::nothrow) ||
            camera->GetUint64("PayLoadSize", size, std::nothrow)) {
            // A size this process cannot hold (a 32-bit one) would wrap into a small ring judged fit.
            if (size > std::numeric_limits<size_t>::max())
                VHL_THROW_AT(OutOfRangeException, "CAcqEngine::CImpl::RetrievePayloadSize",
                             "The camera's PayloadSize of " + std::to_string(size) +
                                 " bytes does not fit this process: it holds at most " +
                                 std::to_string(std::numeric_limits<size_t>::max()) + " bytes.");
            return static_cast<size_t>(size);
        }
        VHL_THROW_AT(RuntimeException, "CAcqEngine::CImpl::RetrievePayloadSize",
                     "Failed retrieving PayloadSize: Payload size was not defined by Producer" +
                         UndefinedPayloadCause() +
                         " and the Remote Device does not have the 'PayloadSize' feature could not find "
                         "PayloadSize feature.");
    }

    // Why the producer defines no payload: the frame grabber's image sizes that are 0 (a load that
    // refused them, a hand-set value), as " (Width is 0)"; empty when none is, or none can be read.
    std::string UndefinedPayloadCause()
    {
        std::string zero;
        CGenTLPort* grabber = Device().GetPort();
        for (const char* name : {"Width", "Height"}) {
            uint64_t value = 1;
            if (grabber != nullptr && grabber->GetUint64(name, value, std::nothrow) && value == 0)
                zero += (zero.empty() ? "" : ", ") + std::string(name) + " is 0";
        }
        return zero.empty() ? zero : " (" + zero + ")";
    }

    // The buffers the start would revoke now (every announced one that no image holds) in bytes.
    uint64_t RevocableBytes()
    {
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        uint64_t bytes = 0;
        for (const auto& [buffer, size] : m_sizes)
            bytes += m_out.count(buffer) == 0 ? size : 0;
        return bytes;
    }

    // What the images' takers keep of each image beside the ring, as they judge it: for the image the
    // frame grabber will deliver, its sizes and pixel format.
    uint64_t CopiesOfEachImage(uint64_t payload)
    {
        if (!m_imageCopies)
            return 0;
        uint64_t width = payload, height = 1;
        CGenTLPort* grabber = Device().GetPort();
        uint64_t w = 0, h = 0;
        if (grabber != nullptr && grabber->GetUint64("Width", w, std::nothrow) &&
            grabber->GetUint64("Height", h, std::nothrow) && w != 0 && h != 0) {
            width = w;
            height = h;
        }
        return m_imageCopies(payload, width, height, grabber != nullptr ? PixelFormatOf(*grabber) : 0);
    }

    // The value of the current entry of the grabber's "PixelFormat" (its code); 0 when there is none.
    static uint32_t PixelFormatOf(CGenTLPort& grabber)
    {
        try {
            GenApi::CNodeMapRef nodemap = grabber.GetNodemap();
            GenApi::CEnumerationPtr format(nodemap._GetNode("PixelFormat"));
            if (!format || !GenApi::IsReadable(format->GetAccessMode()))
                return 0;
            const int64_t value = format->GetIntValue(false, false);
            return value > 0 && value <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(value) : 0;
        } catch (...) {
            return 0;
        }
    }

    // The whole ring judged against the machine's memory before anything is revoked or announced:
    // the producer zero-fills each buffer as it makes it, so a ring too large would fill the memory
    // before the first refusal. Judged as the producer will judge each buffer
    // once the revocable ones are gone: with every buffer of its producer that stays held, the revoked
    // bytes back in the available memory. So the start is refused here exactly when the producer
    // would refuse one of its buffers part-way for the memory, and under an address-space limit at
    // most a page a buffer sooner (where the payload leaves room for the allocator's header in its last
    // page).
    void JudgeRing(size_t payload)
    {
        const uint64_t count = m_bufferCount > 0 ? uint64_t(m_bufferCount) : 0;
        const uint64_t given = RevocableBytes();
        const vh::MachineMemory machine = vh::MachineMemoryNow();
        const uint64_t budget = vh::MemoryForAllocationsAfterGivingBack(
            machine, given, BuffersOfStreams::HeldFor(m_stream->GetGenTLLibrary().get()));
        // Of the address space, the producer's allocation of a buffer maps its payload in whole pages
        // and a page more (the allocator's own header): under a limit, the ring takes that for each.
        const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
        const uint64_t limit = std::numeric_limits<uint64_t>::max();
        const uint64_t pages = payload / page + (payload % page != 0 ? 1 : 0) + 1;
        const uint64_t mapped = pages > limit / page ? limit : pages * page;
        const uint64_t spaceLeft =
            machine.addressSpaceLeft > limit - given ? limit : machine.addressSpaceLeft + given;
        if (count != 0 && (payload > budget / count || mapped > spaceLeft / count))
            RefuseRing(count, payload, 0, std::min(budget, spaceLeft));
        // The copies the images' takers keep come on top of the ring, in memory and address space;
        // they are not the producer's, so only their sum with the ring is judged.
        const uint64_t copies = count != 0 ? CopiesOfEachImage(payload) : 0;
        if (copies != 0 && (copies > budget - count * payload ||
                            count * mapped > spaceLeft || copies > spaceLeft - count * mapped))
            RefuseRing(count, payload, copies, std::min(budget, spaceLeft));
    }

    [[noreturn]] static void RefuseRing(uint64_t count, uint64_t payload, uint64_t copies, uint64_t free)
    {
        const std::string beside =
            copies != 0 ? " with the " + std::to_string(copies) + " Bytes kept of each image beside them" : "";
        VHL_THROW_AT(OutOfMemoryException, "CAcqEngine::Start",
                     std::to_string(count) + " Buffers of " + std::to_string(payload) + " Bytes" + beside +
                         " exceed the Memory of the Machine (" + std::to_string(free) +
                         " Bytes may be taken now): the acquisition did not start. Make the frame "
                         "grabber's image smaller or use fewer buffers.");
    }

    void AnnounceBuffers()
    {
        const size_t payload = RetrievePayloadSize();
        JudgeRing(payload);
        RevokeBuffers();
        const int32_t count = m_bufferCount;
        std::exception_ptr failure;
        m_stopAsked = false;
        m_stoppedMeanwhile = false;
        {
            std::lock_guard<std::mutex> lock(m_makingMutex);
            m_workDone = false;
        }
        m_making = true;
        RunOffThisThread([&] {
            try {
                for (int32_t i = 0; i < count && !m_stopAsked; ++i) {
                    if (m_seam)
                        m_seam(i, count);
                    if (!m_stopAsked)
                        AnnounceBuffer(payload);
                }
                if (m_seam && !m_stopAsked)
                    m_seam(count, count);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(m_makingMutex);
            m_workDone = true;
            m_workEnded.notify_all();
        });
        m_making = false;
        // Decided again after the wait: a stop meanwhile has revoked what was made and stopped.
        if (m_stoppedMeanwhile)
            VHL_THROW_AT(AbortException, "CAcqEngine::Start",
                         "The acquisition did not start: it was stopped while its buffers were made.");
        if (failure)
            std::rethrow_exception(failure);
    }

public:
    // A stop while Start makes the ring (on Start's thread, from its event loop): no further buffer is
    // made; once the ring's thread is out of the producer, the buffers made are revoked and the engine
    // stops, so the caller finds the engine stopped when this returns, as after any stop.
    void StopWhileMaking()
    {
        m_stopAsked = true;
        {
            std::unique_lock<std::mutex> lock(m_makingMutex);
            m_workEnded.wait(lock, [&] { return m_workDone; });
        }
        m_stoppedMeanwhile = true;
        RevokeBuffers();
        Stop();
    }

private:

    // On the ring's own thread.
    void AnnounceBuffer(size_t payload)
    {
        GenTL::BUFFER_HANDLE buffer = m_stream->AllocAndAnnounceBuffer(payload, nullptr);
        {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            m_announced.push_back(buffer);
            m_sizes[buffer] = payload;
            m_held->bytes += payload;
        }
        m_stream->QueueBuffer(buffer);
    }

    // Runs work on a thread of its own and returns when it is done. On the application's thread, its
    // event loop turns meanwhile, without user input (see Start).
    static void RunOffThisThread(const std::function<void()>& work)
    {
        QCoreApplication* application = QCoreApplication::instance();
        const bool eventLoop = application != nullptr && QThread::currentThread() == application->thread();
        if (!eventLoop) {
            std::thread(work).join();
            return;
        }
        QEventLoop loop;
        std::thread worker([&] {
            work();
            // Queued: handled once the loop runs, also when the work ends before it does.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }

    // Revokes, last announced first, every buffer that is back. A buffer still held by an image stays
    // announced and is retired: the producer would free memory the image still shows, so it is
    // revoked when the image comes back.
    void RevokeBuffers()
    {
        // Under the lists' lock from the flush on: an image given back meanwhile finds its buffer retired.
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        m_stream->FlushBuffersToDiscardQueue();
        for (size_t i = m_announced.size(); i-- > 0;) {
            GenTL::BUFFER_HANDLE buffer = m_announced[i];
            if (m_out.count(buffer)) {
                m_retired.insert(buffer);
                continue;
            }
            m_stream->RevokeBuffer(buffer);
            m_announced.erase(m_announced.begin() + static_cast<std::ptrdiff_t>(i));
            ForgetSize(buffer);
        }
    }

    // On the new-buffer thread.
    void OnNewBuffer()
    {
        size_t size = 0;
        const void* data = m_event->GetData(size);
        GenTL::BUFFER_HANDLE buffer = nullptr;
        std::memcpy(&buffer, data, sizeof buffer);
        // Held to the end of the handler: the engine may end here, once everything else let go.
        std::shared_ptr<CAcqEngine> self = m_engine.weak_from_this().lock();
        // None: the engine is ending on another thread, whose stop waits for this handler and then
        // revokes the buffer with the others. Its observers get no image of it any more.
        if (!self)
            return;
        {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            m_out.insert(buffer);
        }
        CImagePtr image;
        {
            std::unique_ptr<CGenTLImage> wrapper;
            try {
                wrapper = std::make_unique<CGenTLImage>(buffer, m_stream->GetDataStreamHandle(),
                                                        m_stream->GetGenTLLibrary());
            } catch (...) {
                ReturnBuffer(buffer);
                throw;
            }
            // A handle that cannot be built runs the deleter at once.
            std::shared_ptr<IImage> shared(wrapper.release(), [engine = self](IImage* released) mutable {
                std::unique_ptr<CGenTLImage> owned(static_cast<CGenTLImage*>(released));
                engine->m_d->ReturnBuffer(owned->GetBufferHandle());
                owned.reset();
                engine.reset();
            });
            image = CImagePtr(CImagePtrImpl(std::move(shared)));
        }
        m_engine.Notify(image);
        image.Release();
    }

    // Under the lists' lock, once the buffer is revoked.
    void ForgetSize(GenTL::BUFFER_HANDLE buffer)
    {
        const auto found = m_sizes.find(buffer);
        if (found == m_sizes.end())
            return;
        m_held->bytes -= found->second;
        m_sizes.erase(found);
    }

    // The image's deleter: the buffer is queued again, or revoked when it was retired meanwhile.
    void ReturnBuffer(GenTL::BUFFER_HANDLE buffer) noexcept
    {
        try {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            m_out.erase(buffer);
            if (m_retired.erase(buffer)) {
                m_announced.erase(std::remove(m_announced.begin(), m_announced.end(), buffer),
                                  m_announced.end());
                m_stream->RevokeBuffer(buffer);
                ForgetSize(buffer);
            } else {
                m_stream->QueueBuffer(buffer);
            }
        } catch (...) {
            ReportCaught("Exception caught while returning to acquisition engine.", "");
        }
    }

    std::unique_ptr<CGenTLEvent> m_event;
    // The buffer lists: announced (in order), out with an image, and retired (revoked when back).
    std::mutex m_buffersMutex;
    std::vector<GenTL::BUFFER_HANDLE> m_announced;
    std::set<GenTL::BUFFER_HANDLE> m_out;
    std::set<GenTL::BUFFER_HANDLE> m_retired;
    // The size of each announced buffer (a retired one may be of an earlier payload).
    std::map<GenTL::BUFFER_HANDLE, uint64_t> m_sizes;

public:
    std::unique_ptr<CTLParamsLock> m_deviceLock;
    std::unique_ptr<CTLParamsLock> m_remoteLock;
};

std::shared_ptr<CAcqEngine> CAcqEngine::Create(std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device)
{
    if (!stream || !device || stream->GetParentDevice() != device.get())
        VHL_THROW_AT(InvalidParameterException, "CAcqEngine::Create",
                     "The engine needs a stream and the stream's own device.");
    return std::make_shared<CAcqEngine>(PrivateTag{}, std::move(stream), std::move(device));
}

CAcqEngine::CAcqEngine(PrivateTag, std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device)
    : m_d(std::make_unique<CImpl>(*this, std::move(stream), std::move(device)))
{
}

CAcqEngine::~CAcqEngine()
{
    m_d->Shutdown();
    // The locks first (normally released by the stop), then the lists, the event and the stream.
    m_d->m_remoteLock.reset();
    m_d->m_deviceLock.reset();
}

int32_t CAcqEngine::GetBufferCount() const
{
    return m_d->m_bufferCount;
}

void CAcqEngine::SetBufferCount(int32_t count)
{
    m_d->m_bufferCount = count;
}

void CAcqEngine::SetImageCopies(ImageCopies copies)
{
    m_d->m_imageCopies = std::move(copies);
}

std::shared_ptr<CStream> CAcqEngine::GetStream() const
{
    return m_d->m_stream;
}

void CAcqEngine::Start(const std::function<void()>& beforeDelivery)
{
    if (m_d->m_making)
        VHL_THROW_AT(InvalidOperationException, "CAcqEngine::Start",
                     "The acquisition is being started: its buffers are being made.");
    // The owner may let go of the engine while the ring is made.
    const std::shared_ptr<CAcqEngine> self = shared_from_this();
    m_d->Start(beforeDelivery);
}

void CAcqEngine::Stop()
{
    if (m_d->m_making) {
        m_d->StopWhileMaking();
        return;
    }
    m_d->Stop();
}

void CAcqEngine::SetRingMakingSeam(std::function<void(int32_t index, int32_t count)> seam)
{
    m_d->m_seam = std::move(seam);
}
