// DMA acquisition of one virtual channel: runs the camera's frames through the
// board library's DMA programs, with blocking-mode credits, triggers and events.
#include "acquisition.h"

#include "machine.h"

#include <algorithm>
#include <time.h>

namespace vhkd::detail {

namespace irq = vboard::irq;

namespace {
constexpr uint32_t kDmaControl = 0x40000;
constexpr uint32_t kProgramLow = 0x40008;
constexpr uint32_t kProgramHigh = 0x4000C;
constexpr uint32_t kInterruptEnable = 0x1000;
constexpr uint32_t kBlocking = 0x18100;
constexpr uint32_t kImageSlots = 0x18104;
constexpr uint32_t kSlotFreed = 0x18108;
constexpr uint64_t kWarningShortFrame = 0x1; // the frames ended before the buffer's program

// Trigger and timer registers.
constexpr uint32_t kTimerA1Period = 0x18004;  // clocks
constexpr uint32_t kTimerA1Mode = 0x18018;    // 0 free-running; bit 0 pulse train, count in bits 8 up
constexpr uint32_t kTimerA1Trigger = 0x1801C; // bit 0 starts a pulse train
constexpr uint32_t kTimerM1Width = 0x18008;   // clocks; 0: the timer does not run
constexpr uint32_t kTimerM2Width = 0x1800C;
constexpr uint32_t kGrabberMode = 0x18208; // 0 free run, 1/2 first edge/level, 3/4/5 each
constexpr uint32_t kGrabberSource = 0x1820C;
constexpr uint32_t kGrabberPolarity = 0x18210; // 1: negative edges
constexpr uint32_t kMultiplierWord = 0x18300;  // (m << 17) + 2d
constexpr uint32_t kMultiplierMode = 0x18324;  // 1: m = d; 6: divide only (d / 2 + 0x20000)
constexpr uint32_t kTriggerSource = 0x18308;
constexpr uint32_t kSoftwareTrigger = 0x18318;
constexpr uint32_t kCameraControl1 = 0x10020;
constexpr uint32_t kStaticCameraControl = 0x2000; // firmware before 1.3.0: bit 0 drives output 1

// Trigger-source codes of the board.
constexpr uint32_t kSourceTimerA1 = 12;
constexpr uint32_t kSourceSoftware = 13;
constexpr uint32_t kSourceGrabberTrigger = 14;
constexpr uint32_t kSourceNone = 255;
constexpr uint64_t kClockPeriodNs = 8; // the board clock (ENUM 0x0008)

uint64_t ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kTickFrequency + static_cast<uint64_t>(ts.tv_nsec);
}

// Whether source `code` fires on an edge of board input `line` (its rising-edge code): falling
// edges carry 0x100 more.
bool sourceOnEdge(uint32_t code, uint32_t line, bool rising)
{
    return code == (rising ? line : line + 0x100);
}
} // namespace

Acquisition::Acquisition(RegisterFile& registers, std::shared_ptr<EventQueue> events)
    : registers_(registers), events_(std::move(events)), timerStart_(Clock::now())
{
    registers_.onWrite(kDmaControl, [this](uint32_t, uint32_t value) { onControl(value); });
    // Writing the interrupt enable word with its test bit raises one test event, as the board does
    // (the board library clears the bit again in its own word, so the test comes once).
    registers_.onWrite(kInterruptEnable, [this](uint32_t, uint32_t value) {
        if (value & irq::Test)
            post(irq::Test, 0);
    });
    // A camera on the software trigger sends one frame per strobe, or per rising edge of
    // camera-control output 1 (static high: source 0 with bit 8), which is how older firmware
    // pulses the camera.
    registers_.onWrite(kSoftwareTrigger, [this](uint32_t, uint32_t) { trigger(); });
    for (const uint32_t address :
         {kTriggerSource, kGrabberMode, kGrabberSource, kGrabberPolarity, kMultiplierWord, kMultiplierMode})
        registers_.onWrite(address, [this](uint32_t, uint32_t) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++settings_;
            multiplied_ = 0;
            wake_.notify_all();
        });
    for (const uint32_t address : {kTimerA1Period, kTimerA1Mode})
        registers_.onWrite(address, [this](uint32_t, uint32_t) {
            std::lock_guard<std::mutex> lock(mutex_);
            restartTimer();
        });
    registers_.onWrite(kTimerA1Trigger, [this](uint32_t, uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(value & 1) || !(registers_.read(kTimerA1Mode) & 1))
            return;
        restartTimer();
        timerLeft_ = registers_.read(kTimerA1Mode) >> 8;
    });
    registers_.onWrite(kCameraControl1,
                       [this](uint32_t, uint32_t value) { cameraControl1((value & 0x10F) == 0x100); });
    registers_.onWrite(kStaticCameraControl, [this](uint32_t, uint32_t value) { cameraControl1(value & 1); });
    registers_.onWrite(kImageSlots, [this](uint32_t, uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        credits_ = value;
        wake_.notify_all();
    });
    registers_.onWrite(kSlotFreed, [this](uint32_t, uint32_t) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never more credits than image slots: a stray release cannot let the
        // board overwrite a buffer the host still holds.
        if (credits_ < registers_.read(kImageSlots))
            ++credits_;
        wake_.notify_all();
    });
}

Acquisition::~Acquisition()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        abort_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void Acquisition::onControl(uint32_t value)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (value & 1) {
        if (running_)
            return; // rewriting the running word changes nothing
        running_ = true;
        ++generation_;
        program_ =
            (static_cast<uint64_t>(registers_.read(kProgramHigh)) << 32) | registers_.read(kProgramLow);
        capturedSinceStart_ = 0;
        triggers_ = 0;
        multiplied_ = 0;
        grabberEdges_ = 0;
        grabberArmed_ = false;
        stats_.fault.clear();
        abort_ = false;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    } else {
        running_ = false;
        ++generation_;
        abort_ = true;
    }
    wake_.notify_all();
    progress_.notify_all();
    // A stop returns once the engine is idle: a program being measured is left at once, a frame
    // being stored is finished first (the board stops at the end of a frame; the run's event for
    // it is not posted). From then on the host may rewrite the programs and read every buffer, each
    // holding whole frames. The engine's own stop at the end of a chain comes from its thread,
    // which walks nothing then.
    if (!(value & 1) && std::this_thread::get_id() != thread_.get_id())
        walked_.wait(lock, [this] { return !walking_; });
}

template <typename Walk> auto Acquisition::walkUnlocked(std::unique_lock<std::mutex>& lock, Walk&& walk)
{
    walking_ = true;
    lock.unlock();
    auto result = walk();
    lock.lock();
    walking_ = false;
    walked_.notify_all();
    return result;
}

DmaEngine::Walk Acquisition::measure(std::unique_lock<std::mutex>& lock, uint64_t program,
                                     uint64_t generation)
{
    const MemoryMap& memory = Machine::instance().memory();
    const uint64_t map = memory.version();
    if (generation != measuredGeneration_ || map != measuredMap_) {
        measured_.clear();
        measuredGeneration_ = generation;
        measuredMap_ = map;
    }
    DmaEngine::Walk walk;
    if (auto known = measured_.find(program); known != measured_.end()) {
        walk.result = known->second;
        return walk;
    }
    walk = walkUnlocked(lock, [&] { return Machine::instance().engine().measure(program, &abort_); });
    // Kept only when nothing changed meanwhile: a map changed during the walk is measured again.
    if (!walk.aborted && walk.result.status == status::Success && generation == generation_ &&
        measuredGeneration_ == generation && memory.version() == map)
        measured_.emplace(program, walk.result);
    return walk;
}

uint32_t Acquisition::cameraSource() const
{
    return registers_.read(kTriggerSource);
}

void Acquisition::restartTimer()
{
    timerStart_ = Clock::now();
    timerPulses_ = 0;
    timerLeft_ = 0;
    ++settings_;
    wake_.notify_all();
}

Acquisition::Clock::time_point Acquisition::nextTimerPulse()
{
    const uint64_t period = uint64_t(registers_.read(kTimerA1Period)) * kClockPeriodNs;
    const bool train = registers_.read(kTimerA1Mode) & 1;
    if (period == 0 || (train && timerLeft_ == 0))
        return Clock::time_point::max();
    // A free-running timer keeps its phase; pulses nobody listened to are gone.
    const auto now = Clock::now();
    const uint64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - timerStart_).count();
    if (!train && elapsed / period > timerPulses_ + 1)
        timerPulses_ = elapsed / period - 1;
    return timerStart_ + std::chrono::nanoseconds(period * (timerPulses_ + 1));
}

void Acquisition::cameraPulse()
{
    // The multiplier and divider: m steps per pulse, a trigger for every d gathered.
    const uint32_t mode = registers_.read(kMultiplierMode);
    const uint32_t word = registers_.read(kMultiplierWord);
    uint64_t m = word >> 17, d = (word & 0x1FFFF) / 2;
    if (mode == 6) {
        m = 1;
        d = 2 * (word & 0x1FFFF);
    } else if (mode == 1 || word == 0) {
        m = d = 1;
    }
    if (m == 0 || d == 0)
        m = d = 1;
    multiplied_ += m;
    const uint32_t enabled = enabledInterrupts();
    while (multiplied_ >= d) {
        multiplied_ -= d;
        ++triggers_;
        // The trigger asks for the camera's next frame not yet asked for, and starts the timers
        // that shape its exposure.
        const uint64_t frame = frameNumber_ + triggers_ - 1;
        post(enabled, irq::CameraTrigger, frame, 0, 0);
        if (registers_.read(kTimerM1Width) != 0)
            post(enabled, irq::TimerM1, frame, 0, 0);
        if (registers_.read(kTimerM2Width) != 0)
            post(enabled, irq::TimerM2, frame, 0, 0);
    }
    wake_.notify_all();
}

void Acquisition::grabberPulse()
{
    // The edges the trigger takes: every one in the each-edge modes, the first in the others.
    const uint32_t mode = registers_.read(kGrabberMode);
    if ((mode >= 3 && mode <= 5) || ((mode == 1 || mode == 2) && !grabberArmed_))
        post(irq::GrabberTriggerStart, frameNumber_);
    ++grabberEdges_;
    grabberArmed_ = true;
    if (cameraSource() == kSourceGrabberTrigger)
        cameraPulse();
    wake_.notify_all();
}

void Acquisition::sourcePulse(uint32_t code)
{
    if (cameraSource() == code)
        cameraPulse();
    if (registers_.read(kGrabberSource) == code)
        grabberPulse();
}

void Acquisition::inputEdge(uint32_t line, bool rising)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_)
        return; // nothing listens to the input
    if (sourceOnEdge(cameraSource(), line, rising))
        cameraPulse();
    const bool negative = registers_.read(kGrabberPolarity) & 1;
    if (registers_.read(kGrabberSource) == line && rising != negative)
        grabberPulse();
}

void Acquisition::trigger()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || cameraSource() != kSourceSoftware)
        return; // the camera's frame finds no acquisition
    cameraPulse();
}

void Acquisition::cameraControl1(bool high)
{
    bool rising = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rising = high && !cc1High_;
        cc1High_ = high;
    }
    if (rising)
        trigger();
}

void Acquisition::setFrameInterval(uint64_t nanoseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = nanoseconds;
    // The camera starts its new pace now: a frame scheduled at the old one does not hold it back.
    due_ = Clock::now();
    wake_.notify_all();
}

void Acquisition::setTaps(const vboard::CameraTaps& taps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    taps_ = taps;
}

vboard::AcquisitionStats Acquisition::stats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    vboard::AcquisitionStats s = stats_;
    s.credits = credits_;
    s.running = running_;
    return s;
}

bool Acquisition::waitCaptured(uint64_t frames, uint64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return progress_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return capturedSinceStart_ >= frames || !running_;
    }) && capturedSinceStart_ >= frames;
}

void Acquisition::raise(uint32_t bits, uint64_t word2)
{
    post(bits, word2);
}

uint32_t Acquisition::enabledInterrupts() const
{
    const uint32_t enabled = registers_.read(kInterruptEnable);
    return enabled & irq::GlobalEnable ? enabled & ~irq::GlobalEnable : 0;
}

void Acquisition::post(uint32_t bits, uint64_t frame, uint64_t warning, uint64_t word0)
{
    post(enabledInterrupts(), bits, frame, warning, word0);
}

void Acquisition::post(uint32_t enabled, uint32_t bits, uint64_t frame, uint64_t warning, uint64_t word0)
{
    bits &= enabled;
    if (bits == 0)
        return;
    EventRecord record{};
    record.word0 = word0;
    record.word1 = warning;
    record.word2 = frame;
    record.isrTime = ticks();
    record.dpcTime = ticks();
    record.interruptBits = bits;
    events_->push(record);
}

void Acquisition::postLines(uint32_t begun, uint32_t ended)
{
    const uint32_t enabled = enabledInterrupts() & (irq::LineStart | irq::LineEnd);
    if (enabled == 0)
        return;
    const uint32_t nowBegun = camera_.linesBegun(), nowEnded = camera_.linesEnded();
    for (uint32_t line = ended; line < nowBegun; ++line) {
        if (line >= begun)
            post(enabled, irq::LineStart, inFlight_.number, 0, line);
        if (line < nowEnded)
            post(enabled, irq::LineEnd, inFlight_.number, 0, line);
    }
}

void Acquisition::finishFrame()
{
    if (!inFlight_.open)
        return;
    const uint32_t begun = camera_.linesBegun(), ended = camera_.linesEnded();
    camera_.skipRest();
    postLines(begun, ended);
    inFlight_.open = false;
    post(irq::FrameEnd, inFlight_.number);
    if (inFlight_.edge)
        post(irq::GrabberTriggerEnd, inFlight_.number);
}

bool Acquisition::timerNeeded() const
{
    const uint32_t source = cameraSource();
    const bool grabberOnTimer = registers_.read(kGrabberSource) == kSourceTimerA1;
    return source == kSourceTimerA1 ||
           (grabberOnTimer && (source == kSourceGrabberTrigger || registers_.read(kGrabberMode) != 0));
}

bool Acquisition::grabberGate() const
{
    const uint32_t mode = registers_.read(kGrabberMode);
    if (mode == 1 || mode == 2)
        return grabberArmed_;
    if (mode >= 3 && mode <= 5)
        return grabberEdges_ > 0;
    return true;
}

void Acquisition::idle(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)
{
    if (ready())
        return;
    if (timerNeeded()) {
        const auto pulse = nextTimerPulse();
        if (pulse != Clock::time_point::max()) {
            if (!wake_.wait_until(lock, pulse, ready)) {
                ++timerPulses_;
                if (timerLeft_ > 0)
                    --timerLeft_;
                sourcePulse(kSourceTimerA1);
            }
            return;
        }
    }
    wake_.wait(lock, ready);
}

bool Acquisition::awaitFrame(std::unique_lock<std::mutex>& lock, uint64_t generation)
{
    for (;;) {
        if (quit_ || generation != generation_)
            return false;
        const uint64_t settings = settings_;
        auto changed = [&] { return quit_ || generation != generation_ || settings != settings_; };
        // The frame-grabber trigger decides which frames the board takes: from the first edge on,
        // or one frame per edge (level modes are taken as their edge forms).
        if (!grabberGate()) {
            idle(lock, [&] { return changed() || grabberGate(); });
            continue;
        }
        const uint32_t source = cameraSource();
        const bool blocking = registers_.read(kBlocking) & 1;
        if (source == kSourceNone) {
            // A free-running camera sends frames at its own pace whether or not the board takes
            // them; back to back (no interval) it waits for the board instead of losing frames.
            if (interval_ > 0) {
                const auto now = Clock::now();
                due_ = std::max(due_ + std::chrono::nanoseconds(interval_),
                                now - std::chrono::nanoseconds(interval_));
                if (wake_.wait_until(lock, due_, changed))
                    continue;
            } else if (blocking && credits_ == 0) {
                idle(lock, [&] { return changed() || credits_ > 0 || interval_ > 0; });
                continue;
            }
        } else {
            // A triggered camera sends a frame for each trigger, at once.
            if (triggers_ == 0) {
                idle(lock, [&] { return changed() || triggers_ > 0; });
                continue;
            }
            --triggers_;
        }
        const uint32_t grabberMode = registers_.read(kGrabberMode);
        const bool edge = grabberMode >= 3 && grabberMode <= 5 && grabberEdges_ > 0;
        if (edge)
            --grabberEdges_;
        const uint64_t frame = frameNumber_++;
        ++stats_.framesSent;
        camera_.configure(CameraGeometry::fromRegisters(registers_));
        camera_.setTaps(taps_);
        camera_.beginFrame(frame);
        inFlight_ = FrameInFlight{frame, true, edge};
        post(irq::FrameStart, frame);
        if (blocking && credits_ == 0) {
            // Counted and posted under the lock: a reader of the statistics never finds a lost
            // frame whose event is not queued yet.
            ++stats_.framesLost;
            post(irq::FrameLost, frame);
            finishFrame();
            continue;
        }
        if (blocking)
            --credits_;
        return true;
    }
}

void Acquisition::stopOnFault(const std::string& fault)
{
    stats_.fault = fault;
    running_ = false;
    ++generation_;
    progress_.notify_all();
}

void Acquisition::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    due_ = Clock::now();
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || running_; });
        if (quit_)
            return;
        const uint64_t generation = generation_;
        const uint64_t program = program_;
        const DmaEngine::Walk measuring = measure(lock, program, generation);
        if (measuring.aborted || generation != generation_)
            continue;
        const vboard::DmaResult& measured = measuring.result;
        if (measured.status != status::Success) {
            stopOnFault(measured.fault);
            continue;
        }
        if (!awaitFrame(lock, generation))
            continue;
        // The board fills a buffer with as many camera frames as its program holds images: the
        // program's bytes over the frame's (one image at least).
        const uint64_t frameBytes = camera_.geometry().frameBytes();
        const uint64_t images = frameBytes == 0 ? 1 : std::max<uint64_t>(1, measured.bytes / frameBytes);
        const uint64_t first = frameNumber_ - 1;
        // What the source works on, reached through one pointer: a source that small is kept inside
        // its std::function, so a frame costs no allocation.
        struct Fill {
            CameraLinkCamera& camera;
            uint64_t images;
            uint64_t image = 0;
            uint64_t beyond = 0;
        } fill{camera_, images};
        const DmaEngine::PausableSource source = [this, &fill](uint8_t* destination, size_t count) {
            const uint32_t begun = fill.camera.linesBegun(), ended = fill.camera.linesEnded();
            const size_t given = fill.camera.read(destination, count);
            postLines(begun, ended);
            if (fill.camera.remaining() == 0)
                finishFrame();
            if (given == count || fill.image + 1 < fill.images)
                return given; // the next image of the buffer is the camera's next frame
            // A program longer than its frames: the rest reads as zeros.
            std::fill(destination + given, destination + count, uint8_t(0));
            fill.beyond += count - given;
            return count;
        };
        // The frames are written without the lock so that the host may release slots meanwhile,
        // and the program pauses between its images without holding the memory map, so that the
        // host may lock or unlock memory while the board waits for the camera's next frame. The
        // host cannot unlock the memory under a frame in flight (the engine holds the memory map);
        // a frame that meets memory unlocked after a stop is dropped like any frame of a stopped run.
        DmaEngine::Walk walk;
        DmaEngine::Cursor at{program, 0, 0};
        bool stopped = false;
        for (;;) {
            walk = walkUnlocked(lock, [&] { return Machine::instance().engine().run(at, source); });
            if (generation != generation_ || !walk.paused || walk.result.status != status::Success)
                break;
            if (!awaitFrame(lock, generation)) {
                stopped = true;
                break;
            }
            ++fill.image;
            at = walk.at;
        }
        // The camera finishes the frame a short program left, or one a fault or a stop cut off.
        finishFrame();
        if (stopped || walk.aborted || generation != generation_)
            continue; // stopped while the frames were on their way: not reported
        const vboard::DmaResult& result = walk.result;
        if (result.status != status::Success) {
            stopOnFault(result.fault);
            continue;
        }
        stats_.framesCaptured += fill.image + 1;
        capturedSinceStart_ += fill.image + 1;
        stats_.bytesBeyondFrame += fill.beyond;
        program_ = result.next;
        if (program_ == 0) {
            // End marker: every buffer of the chain was filled once.
            running_ = false;
            ++generation_;
        }
        const bool ended = !running_;
        // Event word 2 is the number of the buffer's first frame; the warning word says the
        // program asked for more than its frames held. Posted with the count of frames captured.
        post(irq::BufferReady, first, fill.beyond > 0 ? kWarningShortFrame : 0);
        if (ended) {
            lock.unlock();
            registers_.write(kDmaControl, registers_.read(kDmaControl) & ~0x10001u);
            lock.lock();
        }
        progress_.notify_all();
    }
}

} // namespace vhkd::detail
