// DMA acquisition of one virtual channel: runs the camera's frames through the
// board library's DMA programs, with blocking-mode credits and events.
#include "acquisition.h"

#include "machine.h"

#include <chrono>
#include <time.h>

namespace vhkd::detail {

namespace {
constexpr uint32_t kDmaControl = 0x40000;
constexpr uint32_t kProgramLow = 0x40008;
constexpr uint32_t kProgramHigh = 0x4000C;
constexpr uint32_t kInterruptEnable = 0x1000;
constexpr uint32_t kBlocking = 0x18100;
constexpr uint32_t kImageSlots = 0x18104;
constexpr uint32_t kSlotFreed = 0x18108;
constexpr uint32_t kBufferReady = 0x2;
constexpr uint32_t kFrameLost = 0x8;
constexpr uint32_t kGlobalEnable = 0x8000;
constexpr uint32_t kTestBit = 0x1;
constexpr uint64_t kWarningShortFrame = 0x1; // the frame ended before the buffer's program
constexpr uint32_t kTriggerSource = 0x18308;
constexpr uint32_t kSoftwareTrigger = 0x18318;
constexpr uint32_t kSoftwareTriggerSource = 13;
constexpr uint32_t kCameraControl1 = 0x10020;
constexpr uint32_t kStaticCameraControl = 0x2000; // firmware before 1.3.0: bit 0 drives output 1

uint64_t ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kTickFrequency + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

Acquisition::Acquisition(RegisterFile& registers, std::shared_ptr<EventQueue> events)
    : registers_(registers), events_(std::move(events))
{
    registers_.onWrite(kDmaControl, [this](uint32_t, uint32_t value) { onControl(value); });
    // Writing the interrupt enable word with its test bit raises one test event, as the board does
    // (the board library clears the bit again in its own word, so the test comes once).
    registers_.onWrite(kInterruptEnable, [this](uint32_t, uint32_t value) {
        if (value & kTestBit)
            post(kTestBit, 0);
    });
    // A camera whose trigger source is the software trigger sends one frame per strobe, or per
    // rising edge of camera-control output 1 (static high: source 0 with bit 8), which is how
    // older firmware pulses the camera.
    registers_.onWrite(kSoftwareTrigger, [this](uint32_t, uint32_t) { trigger(); });
    registers_.onWrite(kTriggerSource, [this](uint32_t, uint32_t) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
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
        stats_.fault.clear();
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    } else {
        running_ = false;
        ++generation_;
    }
    wake_.notify_all();
    progress_.notify_all();
}

bool Acquisition::triggered() const
{
    return registers_.read(kTriggerSource) == kSoftwareTriggerSource;
}

void Acquisition::trigger()
{
    if (!triggered())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_)
        return; // the camera's frame finds no acquisition
    ++triggers_;
    wake_.notify_all();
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
    wake_.notify_all();
}

void Acquisition::setTapLayout(vboard::TapLayout layout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    layout_ = layout;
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

void Acquisition::post(uint32_t bit, uint64_t frame, uint64_t warning)
{
    const uint32_t enabled = registers_.read(kInterruptEnable);
    if (!(enabled & kGlobalEnable) || !(enabled & bit))
        return;
    EventRecord record{};
    record.word1 = warning;
    record.word2 = frame;
    record.isrTime = ticks();
    record.dpcTime = ticks();
    record.interruptBits = bit;
    events_->push(record);
}

void Acquisition::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto nextFrame = std::chrono::steady_clock::now();
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || running_; });
        if (quit_)
            return;
        // A triggered camera sends a frame for each trigger, at once. Otherwise it runs freely:
        // its frames come at its own pace whether or not the board takes them.
        const bool onTrigger = triggered();
        if (onTrigger) {
            const uint64_t generation = generation_;
            wake_.wait(lock,
                       [&] { return quit_ || generation != generation_ || triggers_ > 0 || !triggered(); });
            if (quit_)
                return;
            if (generation != generation_ || triggers_ == 0)
                continue;
            --triggers_;
        } else if (interval_ > 0) {
            const uint64_t generation = generation_;
            nextFrame = std::max(nextFrame + std::chrono::nanoseconds(interval_),
                                 std::chrono::steady_clock::now() - std::chrono::nanoseconds(interval_));
            wake_.wait_until(lock, nextFrame, [&] { return quit_ || generation != generation_; });
            if (quit_)
                return;
            if (generation != generation_)
                continue;
        }
        // Back to back (no interval) the camera waits for the board instead of losing frames.
        if (!onTrigger && interval_ == 0 && (registers_.read(kBlocking) & 1) && credits_ == 0) {
            const uint64_t generation = generation_;
            wake_.wait(lock,
                       [&] { return quit_ || generation != generation_ || credits_ > 0 || interval_ > 0; });
            continue;
        }
        const uint64_t frame = frameNumber_++;
        ++stats_.framesSent;
        const bool blocking = registers_.read(kBlocking) & 1;
        if (blocking && credits_ == 0) {
            ++stats_.framesLost;
            lock.unlock();
            post(kFrameLost, frame);
            lock.lock();
            continue;
        }
        if (blocking)
            --credits_;
        const uint64_t generation = generation_;
        const uint64_t program = program_;
        camera_.configure(CameraGeometry::fromRegisters(registers_));
        camera_.setLayout(layout_);
        camera_.beginFrame(frame);

        // The frame is written without the lock so that the host may release
        // slots meanwhile. The host cannot unlock the memory under a frame in
        // flight (the engine holds the memory map); a frame that meets memory
        // unlocked after a stop is dropped like any frame of a stopped run.
        lock.unlock();
        const vboard::DmaResult result = Machine::instance().engine().run(
            program, [this](uint8_t* destination, size_t count) { camera_.read(destination, count); });
        lock.lock();

        if (generation != generation_)
            continue; // stopped while the frame was on its way: it is not reported
        if (result.status != status::Success) {
            stats_.fault = result.fault;
            running_ = false;
            ++generation_;
            progress_.notify_all();
            continue;
        }
        ++stats_.framesCaptured;
        ++capturedSinceStart_;
        // A program longer than the frame: the buffer holds zeros past the frame, and its event
        // carries a warning.
        const uint64_t beyond = camera_.bytesBeyondFrame();
        stats_.bytesBeyondFrame += beyond;
        program_ = result.next;
        if (program_ == 0) {
            // End marker: every buffer of the chain was filled once.
            running_ = false;
            ++generation_;
        }
        const bool ended = !running_;
        lock.unlock();
        post(kBufferReady, frame, beyond > 0 ? kWarningShortFrame : 0);
        if (ended)
            registers_.write(kDmaControl, registers_.read(kDmaControl) & ~0x10001u);
        lock.lock();
        progress_.notify_all();
    }
}

} // namespace vhkd::detail
