// The acquisition engine over the tree fixture: the parameter locks and camera commands of start and
// stop for each kind of device, payload sizes, buffer counts and revocation, failures, images held
// across a restart, and an engine that ends on its own new-buffer thread, or on another while a buffer
// arrives.
#include "DisplayMemory.h"
#include "engine_test_support.h"

#include "VHLExceptions.h"
#include "vh_memory_budget.h"
#include "vh_own_process.h"
#include "vh_pretend_memory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <sys/resource.h>

using namespace engine_test;
using namespace pipeline_test;
using consumer_test::Reports;

namespace {

const std::string kWarning = "Failed to lock the Remote Device";

size_t Warnings()
{
    return Reports::Instance().Count(kWarning);
}

// Keeps the images it is given until told to let them go; can let them go on the publisher's thread.
class Keeper : public IImageObserver {
public:
    void Update(CImagePtr image) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (dropAllInUpdate) {
            kept.clear();
            ++updates;
            return; // the delivered handle goes with this call
        }
        kept.push_back(image);
        ++updates;
    }
    size_t Updates()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return updates;
    }
    std::mutex mutex;
    std::vector<CImagePtr> kept;
    size_t updates = 0;
    bool dropAllInUpdate = false;
};

} // namespace

TEST_F(EngineTest, StartAndStopLockBothPortsAndCommandTheCamera)
{
    CameraFeatures camera;
    Open(&camera);
    PortRecorder deviceLocks(DevicePort()), cameraLocks(CameraPort());
    engine->Start();
    // The opening stop pulses both locks, then the start holds them.
    EXPECT_EQ(deviceLocks.Locks(), (std::vector<int64_t>{1, 0, 1}));
    EXPECT_EQ(cameraLocks.Locks(), (std::vector<int64_t>{1, 0, 1}));
    EXPECT_EQ(cameraLocks.Commands(), (std::vector<std::string>{"AcquisitionStop", "AcquisitionStart"}));
    EXPECT_TRUE(stream->IsAcquiring());
    EXPECT_EQ(Announced().size(), 3u);
    EXPECT_EQ(QueuedCount(), 3u);
    deviceLocks.Clear();
    cameraLocks.Clear();

    engine->Stop();
    EXPECT_EQ(deviceLocks.Locks(), (std::vector<int64_t>{0}));
    EXPECT_EQ(cameraLocks.Locks(), (std::vector<int64_t>{0}));
    EXPECT_EQ(cameraLocks.Commands(), (std::vector<std::string>{"AcquisitionStop"}));
    EXPECT_FALSE(stream->IsAcquiring());
    EXPECT_EQ(Announced().size(), 3u) << "a stop does not revoke";

    // A stop while stopped pulses the locks and stops the camera again, but not the stream: a
    // second stream stop would fail now.
    deviceLocks.Clear();
    cameraLocks.Clear();
    copy->control->SetStatus("DSStopAcquisition", GenTL::GC_ERR_ERROR);
    EXPECT_NO_THROW(engine->Stop());
    EXPECT_EQ(deviceLocks.Locks(), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(cameraLocks.Commands(), (std::vector<std::string>{"AcquisitionStop"}));
    EXPECT_EQ(Warnings(), 0u);
}

namespace {

struct DeviceCase {
    const char* name;
    bool hasCamera;
    CameraFeatures camera;
    bool streamDefinesPayload;
    size_t bufferSize;      // 0: Start throws
    size_t warningsOnStart; // "Failed to lock the Remote Device"
    size_t warningsOnStop;
    std::vector<std::string> commandsOnStart;
};

CameraFeatures Camera(const std::function<void(CameraFeatures&)>& edit)
{
    CameraFeatures f;
    edit(f);
    return f;
}

const std::vector<DeviceCase> kDeviceCases = {
    {"camera without TLParamsLocked",
     true,
     Camera([](CameraFeatures& f) { f.tlParamsLocked = false; }),
     true,
     4096,
     2,
     1,
     {"AcquisitionStop", "AcquisitionStart"}},
    {"no remote device: payload from the stream", false, {}, true, 4096, 0, 0, {}},
    {"no remote device and no stream payload", false, {}, false, 0, 0, 0, {}},
    {"camera with PayLoadSize only",
     true,
     Camera([](CameraFeatures& f) {
         f.payloadName = "PayLoadSize";
         f.payload = 777;
     }),
     false,
     777,
     0,
     0,
     {"AcquisitionStop", "AcquisitionStart"}},
    {"camera with PayloadSize",
     true,
     Camera([](CameraFeatures& f) { f.payload = 555; }),
     false,
     555,
     0,
     0,
     {"AcquisitionStop", "AcquisitionStart"}},
    // The failed start stops once more.
    {"camera without any payload size",
     true,
     Camera([](CameraFeatures& f) { f.payloadName = nullptr; }),
     false,
     0,
     0,
     0,
     {"AcquisitionStop", "AcquisitionStop"}},
    {"camera without acquisition commands",
     true,
     Camera([](CameraFeatures& f) { f.commands = false; }),
     true,
     4096,
     0,
     0,
     {}},
};

void PrintTo(const DeviceCase& c, std::ostream* out)
{
    *out << c.name;
}

class EngineDeviceTest : public EngineTest, public ::testing::WithParamInterface<DeviceCase> {};

} // namespace

TEST_P(EngineDeviceTest, LocksWarningsCommandsAndPayload)
{
    const DeviceCase& c = GetParam();
    Open(c.hasCamera ? &c.camera : nullptr, c.streamDefinesPayload);
    std::unique_ptr<PortRecorder> camera;
    if (c.hasCamera)
        camera = std::make_unique<PortRecorder>(CameraPort());
    PortRecorder deviceLocks(DevicePort());
    Reports::Instance().Take();
    if (c.bufferSize == 0) {
        try {
            engine->Start();
            ADD_FAILURE() << "the start should fail";
        } catch (const std::exception& e) {
            if (c.hasCamera) {
                EXPECT_NE(
                    std::string(e.what()).find("Failed retrieving PayloadSize: Payload size was not "
                                               "defined by Producer and the Remote Device does not have "
                                               "the 'PayloadSize' feature could not find PayloadSize "
                                               "feature."),
                    std::string::npos)
                    << e.what();
            }
        }
        EXPECT_FALSE(stream->IsAcquiring());
        EXPECT_EQ(deviceLocks.Locks().back(), 0) << "the locks are released after a failed start";
    } else {
        engine->Start();
        const auto announced = Announced();
        ASSERT_EQ(announced.size(), 3u);
        for (auto b : announced)
            EXPECT_EQ(static_cast<fixture::Buffer*>(b)->size, c.bufferSize);
        EXPECT_TRUE(stream->IsAcquiring());
    }
    EXPECT_EQ(Warnings(), c.warningsOnStart);
    if (camera) {
        EXPECT_EQ(camera->Commands(), c.commandsOnStart);
    }
    if (c.bufferSize != 0) {
        Reports::Instance().Take();
        engine->Stop();
        EXPECT_EQ(Warnings(), c.warningsOnStop);
        if (camera && !c.camera.tlParamsLocked) {
            EXPECT_TRUE(camera->Locks().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineDeviceTest, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

namespace {

// The frame grabber's image sizes, and what the failed start says after "not defined by Producer".
struct UndefinedPayloadCase {
    std::vector<std::pair<std::string, uint64_t>> sizes;
    const char* cause;
};

void PrintTo(const UndefinedPayloadCase& c, std::ostream* out)
{
    *out << c.cause;
}

class EngineUndefinedPayloadTest : public EngineTest,
                                   public ::testing::WithParamInterface<UndefinedPayloadCase> {};

} // namespace

// A producer that defines no payload for the frame grabber's image sizes: the failed start names the
// sizes that are 0.
TEST_P(EngineUndefinedPayloadTest, TheFailedStartNamesTheFrameGrabbersSizesThatAreZero)
{
    CameraFeatures camera;
    camera.payloadName = nullptr;
    Open(&camera, false, 0, GetParam().sizes);
    const std::string text = RefusedStartText(*engine);
    EXPECT_NE(text.find(std::string("Payload size was not defined by Producer") + GetParam().cause),
              std::string::npos)
        << text;
    EXPECT_FALSE(stream->IsAcquiring());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EngineUndefinedPayloadTest,
    ::testing::Values(UndefinedPayloadCase{{{"Width", 0}, {"Height", 480}}, " (Width is 0) and"},
                      UndefinedPayloadCase{{{"Width", 0}, {"Height", 0}}, " (Width is 0, Height is 0) and"},
                      UndefinedPayloadCase{{{"Width", 640}, {"Height", 0}}, " (Height is 0) and"},
                      UndefinedPayloadCase{{{"Width", 640}, {"Height", 480}}, " and"},
                      UndefinedPayloadCase{{}, " and"}));

TEST_F(EngineTest, BufferCountsAndARestartRevokesLastAnnouncedFirst)
{
    CameraFeatures camera;
    Open(&camera);
    EXPECT_EQ(engine->GetBufferCount(), 3);
    engine->SetBufferCount(0);
    engine->Start();
    EXPECT_TRUE(Announced().empty());
    EXPECT_TRUE(stream->IsAcquiring()) << "the stream starts without buffers all the same";

    engine->SetBufferCount(4);
    engine->Start();
    ASSERT_EQ(Announced().size(), 4u);
    engine->SetBufferCount(2);
    engine->Start();
    EXPECT_EQ(Announced().size(), 2u);
    const auto log = AnnounceLog(), revoked = Revoked();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(revoked, std::vector<GenTL::BUFFER_HANDLE>(log.rend() - 4, log.rend()))
        << "the four first buffers, last announced first";
}

TEST_F(EngineTest, AnAnnounceFailureIsThrownAfterTheEngineStoppedAgain)
{
    CameraFeatures camera;
    Open(&camera);
    PortRecorder deviceLocks(DevicePort()), cameraLocks(CameraPort());
    copy->control->SetStatus("DSAllocAndAnnounceBuffer", GenTL::GC_ERR_RESOURCE_EXHAUSTED);
    Reports::Instance().Take();
    try {
        engine->Start();
        ADD_FAILURE() << "the start should fail";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Failed allocating and announcing buffer in DataStream"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(Reports::Instance().Take().empty()) << "the engine reports nothing itself";
    EXPECT_FALSE(stream->IsAcquiring());
    EXPECT_EQ(deviceLocks.Locks(), (std::vector<int64_t>{1, 0, 1, 0}));
    EXPECT_EQ(cameraLocks.Locks(), (std::vector<int64_t>{1, 0, 1, 0}));
    EXPECT_EQ(cameraLocks.Commands(), (std::vector<std::string>{"AcquisitionStop", "AcquisitionStop"}));
    copy->control->SetStatus("DSAllocAndAnnounceBuffer", GenTL::GC_ERR_SUCCESS);
    engine->Start();
    EXPECT_EQ(Announced().size(), 3u);
}

namespace {

enum class Meanwhile { Nothing, Stop, Start, LetGo, LetGoAndClose, SetBufferCount };

struct RingMakingCase {
    const char* name;
    Meanwhile operation;
    int32_t moment; // the buffers made when it runs (3: all of them, before the stream starts)
};

void PrintTo(const RingMakingCase& c, std::ostream* out)
{
    *out << c.name << " at " << c.moment;
}

const RingMakingCase kRingMakingCases[] = {
    {"nothing", Meanwhile::Nothing, 0},          {"nothing", Meanwhile::Nothing, 1},
    {"nothing", Meanwhile::Nothing, 3},          {"Stop", Meanwhile::Stop, 0},
    {"Stop", Meanwhile::Stop, 1},                {"Stop", Meanwhile::Stop, 3},
    {"another Start", Meanwhile::Start, 0},      {"another Start", Meanwhile::Start, 1},
    {"another Start", Meanwhile::Start, 3},      {"the owner lets go", Meanwhile::LetGo, 0},
    {"the owner lets go", Meanwhile::LetGo, 1},  {"the owner lets go", Meanwhile::LetGo, 3},
    {"a new buffer count", Meanwhile::SetBufferCount, 1},
    {"the owner lets go and closes its device", Meanwhile::LetGoAndClose, 1},
    {"the owner lets go and closes its device", Meanwhile::LetGoAndClose, 3},
};

class RingMakingTest : public EngineTest, public ::testing::WithParamInterface<RingMakingCase> {};

// Runs its work when a user event posted to it is handled (on the thread it lives on).
class PostedWork : public QObject {
public:
    explicit PostedWork(std::function<void()> work) : work_(std::move(work)) {}
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        work_();
        return true;
    }

private:
    std::function<void()> work_;
};

} // namespace

// The ring is made off the caller's thread while the application's event loop turns: an event posted
// to the window thread from the ring's thread at a moment of the making is handled there before the
// making goes on (the ring's thread waits for it), and what it does is the contract's: a stop ends the
// start without starting, the buffers made revoked; another start is refused and the first goes on; an
// owner that lets go has the engine end after the start; a new buffer count counts from the next
// start. The ring used to be made on the caller's thread, the window answering nothing meanwhile.
TEST_P(RingMakingTest, TheWindowThreadAnswersWhileTheRingIsMade)
{
    const RingMakingCase& row = GetParam();
    static int argc = 1;
    static char name[] = "capture_engine_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    CameraFeatures camera;
    Open(&camera);
    std::mutex mutex;
    std::condition_variable handled;
    bool began = false, ran = false;
    size_t madeWhenRan = 0, announcedAfterStop = 0, madeWhenStopped = 0;
    bool acquiringAfterStop = true;
    std::string refusal;
    CAcqEngine* const starting = engine.get();
    PostedWork posted([&] {
        madeWhenRan = AnnounceLog().size();
        {
            std::lock_guard<std::mutex> lock(mutex);
            began = true;
            handled.notify_all();
        }
        switch (row.operation) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::Stop:
            starting->Stop();
            // What a caller that closes the stream after its stop finds.
            announcedAfterStop = Announced().size();
            madeWhenStopped = AnnounceLog().size();
            acquiringAfterStop = stream->IsAcquiring();
            break;
        case Meanwhile::Start:
            try {
                starting->Start();
            } catch (const Varnholt::InvalidOperationException& e) {
                refusal = e.what();
            }
            break;
        case Meanwhile::LetGo:
            engine.reset();
            break;
        case Meanwhile::LetGoAndClose:
            engine.reset();
            stream.reset();
            device.reset();
            break;
        case Meanwhile::SetBufferCount:
            starting->SetBufferCount(5);
            break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ran = true;
        handled.notify_all();
    });
    engine->SetRingMakingSeam([&](int32_t index, int32_t) {
        if (index != row.moment)
            return;
        QCoreApplication::postEvent(&posted, new QEvent(QEvent::User));
        // Generous: only a making that holds the window thread lets it pass. Until the event is being
        // handled: a stop waits for the buffer in the making.
        std::unique_lock<std::mutex> lock(mutex);
        handled.wait_for(lock, std::chrono::seconds(10), [&] { return began; });
    });
    fixture::Module* const streamModule = &StreamModule();
    std::string failure;
    try {
        starting->Start();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const bool ranWhileMaking = ran;
    QCoreApplication::sendPostedEvents(); // a late handler runs while what it uses is alive
    ASSERT_TRUE(ranWhileMaking) << "the posted event waited for the ring";
    if (engine)
        engine->SetRingMakingSeam({});
    EXPECT_EQ(madeWhenRan, size_t(row.moment));
    switch (row.operation) {
    case Meanwhile::Nothing:
    case Meanwhile::SetBufferCount:
        EXPECT_EQ(failure, "");
        EXPECT_EQ(Announced().size(), 3u);
        EXPECT_TRUE(stream->IsAcquiring());
        if (row.operation == Meanwhile::SetBufferCount) {
            engine->Start();
            EXPECT_EQ(Announced().size(), 5u) << "the new count from the next start";
        }
        break;
    case Meanwhile::Stop:
        EXPECT_NE(failure.find("stopped while its buffers were made"), std::string::npos) << failure;
        EXPECT_EQ(announcedAfterStop, 0u) << "the stop returned with the buffers made revoked";
        EXPECT_FALSE(acquiringAfterStop);
        EXPECT_EQ(AnnounceLog().size(), madeWhenStopped) << "no buffer made after the stop";
        EXPECT_TRUE(Announced().empty()) << "those made are revoked";
        EXPECT_FALSE(stream->IsAcquiring());
        engine->Start();
        EXPECT_EQ(Announced().size(), 3u) << "a later start makes its ring";
        break;
    case Meanwhile::Start:
        EXPECT_NE(refusal.find("being started"), std::string::npos) << refusal;
        EXPECT_EQ(failure, "");
        EXPECT_EQ(AnnounceLog().size(), 3u) << "only the first start made buffers";
        EXPECT_EQ(Announced().size(), 3u);
        EXPECT_TRUE(stream->IsAcquiring());
        break;
    case Meanwhile::LetGo:
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(engine);
        EXPECT_TRUE(Announced().empty()) << "the engine ended after its start and revoked its ring";
        EXPECT_FALSE(stream->IsAcquiring());
        break;
    case Meanwhile::LetGoAndClose: {
        // The engine held the device open for the rest of its start and its end (it used to reach the
        // closed device's freed object).
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(engine);
        std::lock_guard<std::mutex> lock(copy->modules->mutex);
        for (const auto& b : copy->modules->buffers)
            EXPECT_NE(b.second->stream, streamModule) << "the engine revoked its ring before the close";
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(OperationsAndMoments, RingMakingTest, ::testing::ValuesIn(kRingMakingCases));

// Start, Stop, SetBufferCount, the owner letting go, and each of them posted to the window thread while
// a start makes its ring, in an order drawn from a seed, against a model of what the engine holds: the
// buffer count for the next start, whether it acquires, the buffers it keeps announced (a stopped run's
// until the next start or the engine's end) and which calls are refused. The seed is printed with any
// failure; VH_ENGINE_SEED repeats one.
TEST_F(EngineTest, SeededOperationsAgreeWithTheModel)
{
    static int argc = 1;
    static char name[] = "capture_engine_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    CameraFeatures camera;
    Open(&camera);
    std::vector<uint32_t> seeds = {1, 2, 3, 4};
    if (const char* given = std::getenv("VH_ENGINE_SEED"))
        seeds = {static_cast<uint32_t>(std::strtoul(given, nullptr, 10))};
    enum Op { Start, Stop, Count, LetGo, Posted, kOps };
    enum Meanwhile { MStop, MStart, MCount, MLetGo, kMeanwhile };
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto draw = [&](int n) { return static_cast<int>(random() % uint32_t(n)); };
        struct {
            int32_t count = 3;
            bool acquiring = false;
            size_t announced = 0;
        } model;
        engine.reset();
        engine = CAcqEngine::Create(stream, device);
        for (int step = 0; step < 40; ++step) {
            const int op = draw(kOps);
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            switch (op) {
            case Start:
                engine->Start();
                model.acquiring = true;
                model.announced = size_t(model.count);
                break;
            case Stop:
                engine->Stop();
                model.acquiring = false;
                break;
            case Count:
                model.count = 1 + draw(5);
                engine->SetBufferCount(model.count);
                break;
            case LetGo:
                engine.reset();
                model = {model.count, false, 0};
                engine = CAcqEngine::Create(stream, device);
                engine->SetBufferCount(model.count);
                break;
            case Posted: {
                const int meanwhile = draw(kMeanwhile);
                const int32_t ringCount = model.count, moment = draw(ringCount + 1);
                const int32_t newCount = 1 + draw(5);
                CAcqEngine* const starting = engine.get();
                std::mutex mutex;
                std::condition_variable begun;
                bool began = false;
                std::string refusal;
                PostedWork posted([&] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        began = true;
                        begun.notify_all();
                    }
                    try {
                        switch (meanwhile) {
                        case MStop:
                            starting->Stop();
                            break;
                        case MStart:
                            starting->Start();
                            break;
                        case MCount:
                            starting->SetBufferCount(newCount);
                            break;
                        case MLetGo:
                            engine.reset();
                            break;
                        }
                    } catch (const std::exception& e) {
                        refusal = e.what();
                    }
                });
                engine->SetRingMakingSeam([&](int32_t index, int32_t) {
                    if (index != moment)
                        return;
                    QCoreApplication::postEvent(&posted, new QEvent(QEvent::User));
                    std::unique_lock<std::mutex> lock(mutex);
                    begun.wait_for(lock, std::chrono::seconds(10), [&] { return began; });
                });
                std::string failure;
                try {
                    starting->Start();
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                QCoreApplication::sendPostedEvents();
                if (meanwhile != MLetGo)
                    starting->SetRingMakingSeam({});
                ASSERT_TRUE(began) << "the posted operation ran while the ring was made";
                switch (meanwhile) {
                case MStop:
                    EXPECT_NE(failure.find("stopped while its buffers were made"), std::string::npos) << failure;
                    model.acquiring = false;
                    model.announced = 0;
                    break;
                case MStart:
                    EXPECT_NE(refusal.find("being started"), std::string::npos) << refusal;
                    EXPECT_EQ(failure, "");
                    model.acquiring = true;
                    model.announced = size_t(ringCount);
                    break;
                case MCount:
                    EXPECT_EQ(failure, "");
                    model.acquiring = true;
                    model.announced = size_t(ringCount);
                    model.count = newCount;
                    break;
                case MLetGo:
                    // The engine ends after its start, with the last handle.
                    EXPECT_EQ(failure, "");
                    EXPECT_FALSE(engine);
                    model.acquiring = false;
                    model.announced = 0;
                    engine = CAcqEngine::Create(stream, device);
                    engine->SetBufferCount(model.count);
                    break;
                }
                break;
            }
            }
            ASSERT_TRUE(engine);
            EXPECT_EQ(engine->GetBufferCount(), model.count);
            EXPECT_EQ(stream->IsAcquiring(), model.acquiring);
            EXPECT_EQ(Announced().size(), model.announced);
            if (HasFailure())
                return;
        }
        engine.reset();
        EXPECT_TRUE(Announced().empty()) << "the engine's end revokes its ring";
    }
}

// A frame grabber image no memory of the machine holds (four times all of it): the start is refused
// before any buffer is announced (the producer would zero-fill each one first, on the caller's
// thread), and its failure says why.
TEST_F(EngineTest, ARingTheMachineCannotHoldIsRefusedBeforeAnyBufferIsAnnounced)
{
    uint64_t totalKib = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f) &&
               std::sscanf(line, "MemTotal: %" SCNu64 " kB", &totalKib) != 1) {
        }
        std::fclose(f);
    }
    ASSERT_GT(totalKib, 0u);
    CameraFeatures camera;
    Open(&camera, true, totalKib * 1024 * 4);
    const std::string text = RefusedStartText(*engine);
    EXPECT_NE(text.find("3 Buffers of " + std::to_string(totalKib * 1024 * 4) +
                        " Bytes exceed the Memory of the Machine"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the acquisition did not start"), std::string::npos) << text;
    EXPECT_TRUE(AnnounceLog().empty()) << "nothing was announced";
    EXPECT_FALSE(stream->IsAcquiring());
}

// Whether the producer makes `count` buffers of `payload` one after another, each judged as it is
// made against the machine it then finds: `held` bytes of its buffers alive before the start, of which
// `revoked` are given back first (back in the available memory), and every buffer made taken from it.
namespace {

bool ProducerMakesRing(uint64_t available, uint64_t held, uint64_t revoked, uint64_t count, uint64_t payload)
{
    const uint64_t unlimited = std::numeric_limits<size_t>::max();
    for (uint64_t k = 0; k < count; ++k) {
        if (k * payload > available + revoked)
            return false;
        const vh::MachineMemory now{available + revoked - k * payload, unlimited};
        if (payload > vh::MemoryForNewAllocation(now, 0, held - revoked + k * payload))
            return false;
    }
    return true;
}

} // namespace

// Why a row that judges rings against a pretended machine cannot run here (empty: it can).
static std::string WhyTheMachinesMemoryCannotBePretended()
{
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_max != RLIM_INFINITY)
        return "the address space of this process is limited: the memory alone is not judged";
    if (!vhtest::canPretendAvailableMemory())
        return "no mount namespace of its own for a child here: the available memory cannot be set";
    return {};
}

// A restart's ring judged against the machine's memory as the producer will judge each of its buffers:
// the buffers the restart revokes are given back first, those an image keeps stay held. For each row,
// the largest payload the producer would make is found from its judgement; one byte more is refused
// before anything is revoked or announced, and that payload itself is made. The revoked buffers used
// to be credited in full against half the available memory alone, which let a ring through that the
// producer then refused part-way.
TEST_F(EngineTest, ARestartsRingIsRefusedExactlyWhenTheProducerWouldRefuseOneOfItsBuffers)
{
    if (const std::string why = WhyTheMachinesMemoryCannotBePretended(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const struct {
        const char* name;
        int32_t firstCount;
        uint64_t firstPayload;
        size_t imagesKept; // across the restart
        int32_t count;
        uint64_t available; // at the restart
    } rows[] = {
        {"the same ring on less memory", 3, 8 * MiB, 0, 3, 20 * MiB},
        {"more buffers", 3, 8 * MiB, 0, 6, 64 * MiB},
        {"fewer, bigger buffers", 4, 8 * MiB, 0, 2, 64 * MiB},
        {"an image kept across the restart", 3, 8 * MiB, 1, 4, 64 * MiB},
        {"two images kept, little memory", 3, 8 * MiB, 2, 2, 24 * MiB},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vhtest::inOwnProcess([&] {
            // The child ends with the body, before the fixture's tear-down: the engine's threads end
            // with the body, however it ends.
            const std::shared_ptr<void> tornDown(nullptr, [this](void*) { TearDown(); });
            ASSERT_TRUE(UnlimitedOnAPretendedMachine(uint64_t{1} << 30));
            CameraFeatures camera;
            Open(&camera, true, row.firstPayload);
            Keeper keeper;
            engine->Attach(&keeper);
            engine->SetBufferCount(row.firstCount);
            engine->Start();
            for (size_t i = 0; i < row.imagesKept; ++i)
                ASSERT_NE(Deliver(uint8_t(i)), nullptr);
            ASSERT_TRUE(WaitFor([&] { return keeper.Updates() == row.imagesKept; }));

            const uint64_t held = uint64_t(row.firstCount) * row.firstPayload;
            const uint64_t revoked = (uint64_t(row.firstCount) - row.imagesKept) * row.firstPayload;
            uint64_t low = 0, high = row.available; // the producer makes `low`, not `high`
            while (high - low > 1) {
                const uint64_t mid = low + (high - low) / 2;
                (ProducerMakesRing(row.available, held, revoked, uint64_t(row.count), mid) ? low : high) =
                    mid;
            }
            ASSERT_GT(low, 0u);
            ASSERT_TRUE(vhtest::pretendAvailableMemoryNow(row.available));
            engine->SetBufferCount(row.count);

            const size_t announcedBefore = AnnounceLog().size(), revokedBefore = Revoked().size();
            copy->Script([&](fixture::Tree& t) { t.payloadSize = low + 1; });
            std::string text;
            try {
                engine->Start();
            } catch (const std::exception& e) {
                text = e.what();
            }
            EXPECT_NE(text.find(std::to_string(row.count) + " Buffers of " + std::to_string(low + 1) +
                                " Bytes exceed the Memory of the Machine"),
                      std::string::npos)
                << "one byte over what the producer makes: " << text;
            EXPECT_EQ(AnnounceLog().size(), announcedBefore) << "nothing announced";
            EXPECT_EQ(Revoked().size(), revokedBefore) << "nothing revoked";
            EXPECT_FALSE(stream->IsAcquiring());

            copy->Script([&](fixture::Tree& t) { t.payloadSize = low; });
            EXPECT_NO_THROW(engine->Start()) << "what the producer makes";
            EXPECT_EQ(Announced().size(), size_t(row.count) + row.imagesKept);
            engine->Stop();
            {
                std::lock_guard<std::mutex> lock(keeper.mutex);
                keeper.kept.clear();
            }
            engine->Detach(&keeper);
        });
    }
}

// The buffers of other engines count against a ring only while its producer holds them: those an
// ended engine could not revoke go with their stream's close, and those of another producer (another
// library, which judges its own buffers only) never count. Each row leaves 3 buffers of 8 MiB behind
// on a machine of 64 MiB; a ring of 4 such buffers, which the producer then makes, starts.
TEST_F(EngineTest, OtherEnginesBuffersCountOnlyWhileTheProducerOfTheRingHoldsThem)
{
    if (const std::string why = WhyTheMachinesMemoryCannotBePretended(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uint64_t MiB = uint64_t{1} << 20;
    enum class Left { UnrevokedOfAnEndedEngine, HeldByAnotherProducer };
    const struct {
        const char* name;
        Left left;
    } rows[] = {
        {"an ended engine's buffers that could not be revoked, their stream closed since",
         Left::UnrevokedOfAnEndedEngine},
        {"the ring of an engine of another producer", Left::HeldByAnotherProducer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vhtest::inOwnProcess([&] {
            std::shared_ptr<CTL> otherTl;
            std::shared_ptr<CInterface> otherIface;
            std::shared_ptr<CDevice> otherDevice;
            std::shared_ptr<CStream> otherStream;
            std::shared_ptr<CAcqEngine> other;
            const std::shared_ptr<void> tornDown(nullptr, [&](void*) {
                other.reset();
                otherStream.reset();
                otherDevice.reset();
                otherIface.reset();
                otherTl.reset();
                TearDown();
            });
            ASSERT_TRUE(UnlimitedOnAPretendedMachine(64 * MiB));
            CameraFeatures camera;
            Open(&camera, true, 8 * MiB);
            engine->Start();
            ASSERT_EQ(Announced().size(), 3u);
            if (row.left == Left::UnrevokedOfAnEndedEngine) {
                engine->Stop();
                copy->control->SetStatus("DSRevokeBuffer", GenTL::GC_ERR_IO);
                engine.reset();
                copy->control->SetStatus("DSRevokeBuffer", GenTL::GC_ERR_SUCCESS);
                Reports::Instance().Take();
                stream.reset(); // the close revokes them
                stream = std::shared_ptr<CStream>(device->OpenStream(0));
                engine = CAcqEngine::Create(stream, device);
                engine->SetBufferCount(4);
                EXPECT_NO_THROW(engine->Start()) << "the producer holds none of the ended engine's buffers";
                EXPECT_EQ(Announced().size(), 4u);
                return;
            }
            consumer_test::FixtureCopy& second = AddProducer("other");
            second.Script([&](fixture::Tree& t) {
                t.interfaces = {
                    consumer_test::MakeInterface("IF0", {consumer_test::MakeDevice("D0", {"Stream0"})})};
                CameraFeatures device;
                device.payloadName = nullptr;
                device.commands = false;
                t.description = Description("FixtureDevice", device);
                t.remoteDescription = Description("FixtureCamera", camera);
                t.payloadSize = 8 * MiB;
            });
            CTLFactory::GetInstance()->UpdateProducerList();
            otherTl = CTLFactory::GetInstance()->OpenTL(TLInfo(second.WidePath()));
            otherTl->UpdateInterfaceList();
            otherIface = otherTl->OpenInterface(otherTl->GetInterfaceInfo(0));
            otherIface->UpdateDeviceList();
            otherDevice = otherIface->OpenDevice(otherIface->GetDeviceInfo(0), GenTL::DEVICE_ACCESS_CONTROL);
            otherStream = std::shared_ptr<CStream>(otherDevice->OpenStream(0));
            other = CAcqEngine::Create(otherStream, otherDevice);
            other->SetBufferCount(4);
            EXPECT_NO_THROW(other->Start()) << "the other producer's buffers are not this producer's";
            other->Stop();
            engine->Stop();
        });
    }
}

// What the images' takers keep of each image beside the ring (the display's copies, conversions and
// frame) is judged with the ring: a ring the machine holds alone is refused when the copies do not fit
// beside it, before anything is announced, and starts when they do. The judgement used to count the
// ring alone, and the display then failed on its first frame. Each row's machine is pretended, just
// under or at what the ring and the copies take together.
TEST_F(EngineTest, TheCopiesKeptOfEachImageAreJudgedWithTheRing)
{
    if (const std::string why = WhyTheMachinesMemoryCannotBePretended(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    const struct {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> grabber;
        uint64_t width, height; // what the copies are judged for
        bool display;           // the display's own judgement, else `copies`
        uint64_t copies;
    } rows[] = {
        {"a display of a 1024 x 1024 Mono8 image", {{"Width", 1024}, {"Height", 1024}}, 1024, 1024, true, 0},
        {"a grabber without its sizes: the payload as pixels of a byte", {}, MiB, 1, true, 0},
        {"copies of 5 MiB", {{"Width", 1024}, {"Height", 1024}}, 1024, 1024, false, 5 * MiB},
        {"copies no machine holds", {{"Width", 1024}, {"Height", 1024}}, 1024, 1024, false, most},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vhtest::inOwnProcess([&] {
            const std::shared_ptr<void> tornDown(nullptr, [this](void*) { TearDown(); });
            ASSERT_TRUE(UnlimitedOnAPretendedMachine(uint64_t{1} << 30));
            CameraFeatures camera;
            Open(&camera, true, MiB, row.grabber);
            std::vector<std::array<uint64_t, 3>> asked;
            const uint64_t copies =
                row.display ? DisplayBytesPerImage(MiB, row.width, row.height, 0) : row.copies;
            engine->SetImageCopies([&](uint64_t payload, uint64_t width, uint64_t height, uint32_t format) {
                asked.push_back({payload, width, height});
                EXPECT_EQ(format, 0u) << "the grabber has no pixel format";
                return row.display ? DisplayBytesPerImage(payload, width, height, format) : row.copies;
            });
            const uint64_t ring = 3 * MiB;
            // The budget is half the available memory.
            const uint64_t enough = copies > most / 2 - ring ? most : 2 * (ring + copies);
            ASSERT_TRUE(vhtest::pretendAvailableMemoryNow(enough == most ? 64 * MiB : enough - 2));
            std::string text;
            try {
                engine->Start();
            } catch (const std::exception& e) {
                text = e.what();
            }
            EXPECT_NE(text.find("3 Buffers of " + std::to_string(MiB) + " Bytes with the " +
                                std::to_string(copies) +
                                " Bytes kept of each image beside them exceed the Memory of the Machine"),
                      std::string::npos)
                << text;
            EXPECT_TRUE(AnnounceLog().empty()) << "nothing was announced";
            EXPECT_FALSE(stream->IsAcquiring());
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back(), (std::array<uint64_t, 3>{MiB, row.width, row.height}));
            if (enough == most)
                return;
            ASSERT_TRUE(vhtest::pretendAvailableMemoryNow(enough));
            EXPECT_NO_THROW(engine->Start()) << "the ring and the copies fit";
            EXPECT_EQ(Announced().size(), 3u);
            engine->Stop();
        });
    }
}

// The display's copies follow the pixel format the frame grabber will deliver, as the display takes
// its path for it: a 1024 x 1024 image (N pixels) judged with a ring of 3 on a machine pretended at
// exactly what the ring and the copies take, and 2 bytes under. The copies per format, counted from the
// display's path: Mono8 its two copies (2N), the library's raw and packed lines (2N), its reduction
// buffers (4N + N) and frame (4N); Mono10p its copies (2.5N), raw lines unpacked (2N), packed (1.25N),
// unpacked (2N), reduction (4N + 1.25N), frame (4N) and the read-out's unpacked copy (2N); BayerRG12p
// likewise with unpacked source lines in the reduction; RGB8 and BGR8 at 3 bytes; RGBa8 its own
// drawing (28N) and the alpha plane's two BGRa8 images and drawing (8N + 20N); YUV422_8, which the
// library does not take, its copies (4N) and two BGR8 conversions (6N) drawn as BGR8 (17N). The
// judgement used to count 12N for every format.
TEST_F(EngineTest, TheDisplaysCopiesFollowThePixelFormatDelivered)
{
    if (const std::string why = WhyTheMachinesMemoryCannotBePretended(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uint64_t N = uint64_t{1} << 20;
    const struct {
        const char* name;
        uint32_t format;
        uint64_t payload;
        uint64_t quarters; // the copies, in quarters of N
    } rows[] = {
        {"Mono8", 0x01080001, N, 13 * 4},
        {"Mono10p", 0x010A0046, N * 5 / 4, 19 * 4},
        {"BayerRG12p", 0x010C0059, N * 3 / 2, 82},
        {"RGB8", 0x02180014, 3 * N, 23 * 4},
        {"BGR8", 0x02180015, 3 * N, 23 * 4},
        {"RGBa8", 0x02200016, 4 * N, 56 * 4},
        {"YUV422_8, which the library does not take", 0x02100032, 2 * N, 27 * 4},
    };
    OnEachFormatsCamera(rows, [&](const auto& row) {
        const uint64_t copies = row.quarters * N / 4;
        EXPECT_EQ(DisplayBytesPerImage(row.payload, 1024, 1024, row.format), copies);
        engine->SetImageCopies(&DisplayBytesPerImage);
        // The budget is half the available memory.
        const uint64_t enough = 2 * (3 * row.payload + copies);
        ExpectRefusedThenStarted(copies, enough - 2, enough);
    });
}

// The tree judges a stream's ring with every copy its window set keeps of each image: the display's and,
// the analyses being open at any time while images come, the most the histogram and the line profile
// hold. A 1024 x 1024 image (N pixels), a ring of 3: a machine with room for the ring and the display's
// copies alone, the judgement that used to be made, refuses the start; one with room for the analyses'
// copies too starts it. The analyses' copies per format: Mono8 three display copies (3N); Mono10p three
// (3.75N), the histogram's unpacked copy and the line profile's three (8N); BayerRG12p the display's
// copy the stage unpacks from (1.5N) and four unpacked images (8N); BayerRG8 and YUV422_8 the display's
// copy (N, 2N) and four BGR8 conversions (12N); RGBa8 three display copies (12N).
TEST_F(EngineTest, TheAnalysesCopiesAreJudgedWithTheDisplays)
{
    if (const std::string why = WhyTheMachinesMemoryCannotBePretended(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uint64_t N = uint64_t{1} << 20;
    const struct {
        const char* name;
        uint32_t format;
        uint64_t payload;
        uint64_t quarters; // the analyses' copies, in quarters of N
    } rows[] = {
        {"Mono8", 0x01080001, N, 3 * 4},
        {"Mono10p", 0x010A0046, N * 5 / 4, 47},
        {"BayerRG12p", 0x010C0059, N * 3 / 2, 38},
        {"BayerRG8", 0x01080009, N, 13 * 4},
        {"YUV422_8", 0x02100032, 2 * N, 14 * 4},
        {"RGBa8", 0x02200016, 4 * N, 12 * 4},
    };
    OnEachFormatsCamera(rows, [&](const auto& row) {
        const uint64_t analyses = row.quarters * N / 4;
        ASSERT_EQ(AnalysisBytesPerImage(row.payload, 1024, 1024, row.format), analyses);
        const uint64_t display = DisplayBytesPerImage(row.payload, 1024, 1024, row.format);
        const uint64_t copies = display + analyses;
        EXPECT_EQ(SourceBytesPerImage(row.payload, 1024, 1024, row.format), copies);
        engine->SetImageCopies(&SourceBytesPerImage);
        // The budget is half the available memory.
        ExpectRefusedThenStarted(copies, 2 * (3 * row.payload + display), 2 * (3 * row.payload + copies));
    });
}

// Sizes no image has do not wrap into a small judgement; a format the grabber does not name is judged
// as the dearest one the display knows.
TEST(DisplayMemory, SizesAtTheEdgesSaturateAndAnUnknownFormatIsTheDearest)
{
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    constexpr uint32_t mono8 = 0x01080001, rgba8 = 0x02200016, rgba16 = 0x02400064;
    EXPECT_EQ(DisplayBytesPerImage(most, 1, 1, mono8), most);
    EXPECT_EQ(DisplayBytesPerImage(most / 2 + 1, 1, 1, mono8), most) << "twice the payload";
    EXPECT_EQ(DisplayBytesPerImage(1, uint64_t{1} << 32, uint64_t{1} << 32, mono8), most);
    EXPECT_EQ(DisplayBytesPerImage(1, most, 1, mono8), most) << "a line's bytes";
    EXPECT_EQ(DisplayBytesPerImage(1, most / 4 + 1, 1, rgba8), most) << "four bytes a pixel";
    EXPECT_EQ(DisplayBytesPerImage(1, uint64_t{1} << 62, 1, 0x010A0046), most) << "a packed line";
    EXPECT_EQ(AnalysisBytesPerImage(most / 3 + 1, 1, 1, mono8), most) << "three display copies";
    EXPECT_EQ(AnalysisBytesPerImage(1, most, 1, 0x010A0046), most) << "unpacked copies of a packed line";
    EXPECT_EQ(AnalysisBytesPerImage(1, uint64_t{1} << 62, 1, 0x01080009), most) << "BGR8 conversions";
    EXPECT_EQ(SourceBytesPerImage(most / 4, 1, 1, mono8), most) << "the display's and the analyses' sum";
    // Just under the edge: a width whose lines fit exactly.
    EXPECT_LT(DisplayBytesPerImage(0, uint64_t{1} << 40, 1, mono8), most);
    for (uint32_t unknown : {0u, 0x12345678u}) {
        const uint64_t dearest = DisplayBytesPerImage(64, 4, 4, unknown);
        EXPECT_GE(dearest, DisplayBytesPerImage(64, 4, 4, rgba16)) << unknown;
        EXPECT_GE(dearest, DisplayBytesPerImage(64, 4, 4, rgba8)) << unknown;
        EXPECT_GT(dearest, DisplayBytesPerImage(64, 4, 4, mono8)) << unknown;
        const uint64_t dearestAnalyses = AnalysisBytesPerImage(64, 4, 4, unknown);
        EXPECT_GE(dearestAnalyses, AnalysisBytesPerImage(64, 4, 4, 0x01080009)) << unknown;
        EXPECT_GE(dearestAnalyses, AnalysisBytesPerImage(64, 4, 4, rgba16)) << unknown;
    }
}

TEST_F(EngineTest, DeliveredBuffersReachTheObserversAndAreQueuedAgainWhenReleased)
{
    CameraFeatures camera;
    Open(&camera);
    Keeper keeper;
    std::mutex mutex;
    std::vector<std::string> log;
    RecordingObserver second("second", log, mutex);
    engine->Attach(&keeper);
    engine->Attach(&second);
    engine->Start();
    ASSERT_NE(Deliver(7), nullptr);
    ASSERT_TRUE(WaitFor([&] { return keeper.Updates() == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return log.size() == 1;
    }));
    EXPECT_EQ(QueuedCount(), 2u) << "the kept image holds its buffer";
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        const IImage& image = keeper.kept.front();
        EXPECT_EQ(image.GetWidth(), 4096u);
        EXPECT_EQ(static_cast<const uint8_t*>(image.GetData())[4095], 7);
        keeper.kept.clear();
    }
    // The other observer may still be letting go of its handle on its own thread: the buffer is
    // queued again by whichever release is the last.
    EXPECT_TRUE(WaitFor([&] { return QueuedCount() == 3u; })) << QueuedCount();
    engine->Stop();
    engine->Detach(&second);
    engine->Detach(&keeper);
}

TEST_F(EngineTest, AnImageHeldAcrossARestartKeepsItsPixelsAndItsBufferIsRevokedOnRelease)
{
    CameraFeatures camera;
    Open(&camera);
    Keeper keeper;
    engine->Attach(&keeper);
    engine->Start();
    const GenTL::BUFFER_HANDLE held = Deliver(42);
    ASSERT_TRUE(WaitFor([&] { return keeper.Updates() == 1; }));
    Reports::Instance().Take();
    engine->Start(); // a restart: the other buffers are revoked, the held one retired
    EXPECT_EQ(Revoked().size(), 2u);
    EXPECT_EQ(Announced().size(), 4u) << "three new buffers and the held one";
    CImagePtr image;
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        image = keeper.kept.front();
        keeper.kept.clear();
    }
    // The pixels are still the producer's memory (ASan would see a use after free otherwise).
    const auto* pixels = static_cast<const uint8_t*>(image->GetData());
    EXPECT_EQ(pixels[0], 42);
    EXPECT_EQ(pixels[4095], 42);
    image.Release();
    EXPECT_EQ(Revoked().back(), held);
    EXPECT_EQ(Announced().size(), 3u);
    EXPECT_EQ(QueuedCount(), 3u);
    EXPECT_TRUE(Reports::Instance().Take().empty());
    // The next restart revokes only the three new buffers.
    engine->Start();
    EXPECT_EQ(Revoked().size(), 6u);
    engine->Detach(&keeper);
}

// An engine whose observer keeps the first image delivered.
class KeptImageTest : public EngineTest {
protected:
    // Opens the device, attaches `keeper`, starts and waits until the first image is kept.
    void StartKeeping(CameraFeatures& camera, Keeper& keeper)
    {
        Open(&camera);
        engine->Attach(&keeper);
        engine->Start();
        ASSERT_NE(Deliver(1), nullptr);
        ASSERT_TRUE(WaitFor([&] { return keeper.Updates() == 1; }));
    }
};

TEST_F(KeptImageTest, AnEngineWhoseLastImageGoesOnItsEventThreadEndsThereWithoutHanging)
{
    CameraFeatures camera;
    Keeper keeper;
    ASSERT_NO_FATAL_FAILURE(StartKeeping(camera, keeper));
    std::weak_ptr<CAcqEngine> watch = engine;
    engine.reset(); // the stream item lets go; the kept image holds the engine
    ASSERT_FALSE(watch.expired());
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        keeper.dropAllInUpdate = true;
    }
    // The next delivery lets go of both images on the event thread: the engine ends there.
    ASSERT_NE(Deliver(2), nullptr);
    ASSERT_TRUE(WaitFor([&] { return watch.expired(); }));
    // The reference count drops before the destructor runs on the event thread: wait for its stop.
    EXPECT_TRUE(WaitFor([&] { return !stream->IsAcquiring(); })) << "the ending engine stopped the stream";
    ASSERT_TRUE(WaitFor([&] { return Announced().empty(); })) << "the ending engine revoked its buffers";
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

TEST_F(KeptImageTest, AnEngineThatEndsOnItsEventThreadWithTheLastStreamUnregistersBeforeTheStreamCloses)
{
    CameraFeatures camera;
    Keeper keeper;
    ASSERT_NO_FATAL_FAILURE(StartKeeping(camera, keeper));
    fixture::Module* module = &StreamModule();
    std::weak_ptr<CAcqEngine> watch = engine;
    std::weak_ptr<CStream> watchStream = stream;
    engine.reset();
    stream.reset(); // the engine holds the last reference: the stream closes where the engine ends
    {
        std::lock_guard<std::mutex> lock(keeper.mutex);
        keeper.dropAllInUpdate = true;
    }
    // The engine, and the stream with it, end on the event thread; the event was unregistered
    // before the engine let go of the stream (the fixture's teardown fails the test for any call
    // on the closed stream).
    ASSERT_NE(DeliverOn(*module, 2), nullptr);
    ASSERT_TRUE(WaitFor([&] { return watch.expired() && watchStream.expired(); }));
    EXPECT_FALSE(copy->modules->IsRegistered(module, GenTL::EVENT_NEW_BUFFER));
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

namespace {

// Who lets go of the engine's last reference, on the test's thread.
enum class LastHolder { Owner, Image };

struct EndingCase {
    const char* name;
    LastHolder holder;
};

class EngineEndingTest : public EngineTest, public ::testing::WithParamInterface<EndingCase> {};

} // namespace

// The engine ends on an application thread while a buffer arrives: the producer delivers it from
// inside the camera's "AcquisitionStop", which the ending engine's stop executes before it stops its
// delivery, and the new-buffer thread takes the record while the engine is going. The record is
// dropped without an error, and its buffer is revoked with the others.
TEST_P(EngineEndingTest, WhileABufferArrivesDropsItQuietly)
{
    const EndingCase& c = GetParam();
    CameraFeatures camera;
    Open(&camera);
    Keeper keeper;
    engine->Attach(&keeper);
    engine->Start();
    CImagePtr held;
    if (c.holder == LastHolder::Image) {
        ASSERT_NE(Deliver(1), nullptr);
        ASSERT_TRUE(WaitFor([&] { return keeper.Updates() == 1; }));
        std::lock_guard<std::mutex> lock(keeper.mutex);
        held = keeper.kept.front();
        keeper.kept.clear();
    }
    fixture::Module* module = &StreamModule();
    std::atomic<bool> armed{false};
    GenTL::BUFFER_HANDLE delivered = nullptr;
    bool taken = false;
    GenApi::CNodeMapRef map = CameraPort().GetNodemap();
    const GenApi::CallbackHandleType handle =
        GenApi::Register(map._GetNode("AcquisitionStop"), [&](GenApi::INode*) {
            if (!armed.exchange(false))
                return;
            delivered = DeliverOn(*module, 2);
            taken = WaitFor([&] {
                std::lock_guard<std::mutex> lock(copy->modules->mutex);
                const auto event = module->registered.find(GenTL::EVENT_NEW_BUFFER);
                return event == module->registered.end() || event->second->records.empty();
            });
        });
    const size_t updatesBefore = keeper.Updates();
    std::weak_ptr<CAcqEngine> watch = engine;
    armed = true;
    engine.reset();
    held.Release();
    EXPECT_TRUE(watch.expired());
    GenApi::Deregister(handle);
    EXPECT_NE(delivered, nullptr);
    EXPECT_TRUE(taken) << "the new-buffer thread took the record during the stop";
    EXPECT_EQ(keeper.Updates(), updatesBefore) << "no image of an ending engine";
    EXPECT_TRUE(Announced().empty()) << "the delivered buffer is revoked with the others";
    for (const CQualifiedError& report : Reports::Instance().Take())
        ADD_FAILURE() << report.GetMessage() << ": " << report.GetDetails();
}

INSTANTIATE_TEST_SUITE_P(LastHolders, EngineEndingTest,
                         ::testing::Values(EndingCase{"Owner", LastHolder::Owner},
                                           EndingCase{"LastImage", LastHolder::Image}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });
