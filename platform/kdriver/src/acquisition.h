// DMA acquisition of one virtual channel: runs the camera's frames through the
// board library's DMA programs, with blocking-mode credits, triggers and events.
#pragma once

#include "camera_link_camera.h"
#include "dma_engine.h"
#include "event_queue.h"
#include "register_file.h"
#include "vh_virtual_acquisition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace vhkd::detail {

class Acquisition {
public:
    // Hooks the channel's control registers; the thread starts with the first run.
    Acquisition(RegisterFile& registers, std::shared_ptr<EventQueue> events);
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    void setFrameInterval(uint64_t nanoseconds);
    void setTaps(const vboard::CameraTaps& taps);
    // An edge on board input `line` (its trigger-source code, see raiseTriggerInput).
    void inputEdge(uint32_t line, bool rising);
    // Raises the interrupts `bits` that the interrupt-enable register enables, as one record.
    void raise(uint32_t bits, uint64_t word2);
    vboard::AcquisitionStats stats() const;
    bool waitCaptured(uint64_t frames, uint64_t timeoutMs);

private:
    using Clock = std::chrono::steady_clock;

    void onControl(uint32_t value);
    void run();
    // A bad DMA program stops the engine with its fault (mutex held).
    void stopOnFault(const std::string& fault);
    // Waits for the camera's next frame that the board takes (a credit taken in blocking mode,
    // frames without one lost); false when the run stopped or the board goes away.
    // The camera's geometry is the board's registers when the frame begins.
    bool awaitFrame(std::unique_lock<std::mutex>& lock, uint64_t generation);
    // The length and next program of the program at `program`, measured once per run: the host
    // rewrites programs only while the board is stopped, and a change of the memory map measures
    // again (mutex held on entry and return; the walk itself runs without it).
    DmaEngine::Walk measure(std::unique_lock<std::mutex>& lock, uint64_t program, uint64_t generation);
    // Runs `walk` with the mutex released, marked as walking so that a stop waits for it.
    template <typename Walk> auto walkUnlocked(std::unique_lock<std::mutex>& lock, Walk&& walk);
    // The interrupts the interrupt-enable register enables (none without its global enable).
    uint32_t enabledInterrupts() const;
    // Posts one record of those of `bits` that are enabled, word 2 `frame`, word 1 `warning` and
    // word 0 `word0`; none when no bit is left.
    void post(uint32_t bits, uint64_t frame, uint64_t warning = 0, uint64_t word0 = 0);
    void post(uint32_t enabled, uint32_t bits, uint64_t frame, uint64_t warning, uint64_t word0);
    // Line events of the frame in flight for the lines the camera began and ended since it had
    // begun `begun` and ended `ended` lines.
    void postLines(uint32_t begun, uint32_t ended);
    // The camera sends what is left of the frame in flight (the board takes it in whether or not a
    // program stores it): its remaining line events, its end, and the end of the frame-grabber
    // trigger that let it in.
    void finishFrame();
    // The camera's trigger source code (DMA 0x18308) and the frame-grabber trigger's (0x1820C).
    uint32_t cameraSource() const;
    // A pulse of a camera trigger source, through the multiplier and divider (mutex held).
    void cameraPulse();
    // A pulse of the frame-grabber trigger's source (mutex held).
    void grabberPulse();
    // A pulse from board source `code` (mutex held).
    void sourcePulse(uint32_t code);
    // Timer A1: the time of its next pulse, time_point::max() when it does not run (mutex held).
    Clock::time_point nextTimerPulse();
    // Whether timer A1's pulses reach the camera or the frame-grabber trigger.
    bool timerNeeded() const;
    // Whether the frame-grabber trigger lets the board take the next frame.
    bool grabberGate() const;
    // Waits until `ready`, giving timer A1's pulses meanwhile; returns after the first pulse, so
    // that the caller looks again.
    void idle(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    void restartTimer();
    void trigger();
    void cameraControl1(bool high);

    RegisterFile& registers_;
    std::shared_ptr<EventQueue> events_;
    CameraLinkCamera camera_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    std::condition_variable walked_; // the engine left a program (walking_ went false)
    bool quit_ = false;
    bool running_ = false;
    // The engine walks a program (measuring or writing) without the mutex; a stop raises abort_
    // (which ends a measuring walk) and waits until walking_ is false, as a board's stop returns
    // once its engine is idle.
    bool walking_ = false;
    std::atomic<bool> abort_{false};
    uint64_t generation_ = 0; // counts starts, so a restart is never mistaken for a continuation
    uint64_t program_ = 0;    // next buffer's program
    uint32_t credits_ = 0;
    uint64_t interval_ = 1000000;
    Clock::time_point due_{}; // the free-running camera's next frame
    vboard::CameraTaps taps_;
    uint64_t frameNumber_ = 0;
    // The frame the camera is sending (acquisition thread only): its number, whether its end is
    // still to come, and whether an edge of the frame-grabber trigger let it in.
    struct FrameInFlight {
        uint64_t number = 0;
        bool open = false;
        bool edge = false;
    } inFlight_;
    uint64_t triggers_ = 0;     // camera triggers not yet answered by a frame
    uint64_t multiplied_ = 0;   // multiplier steps gathered towards the next camera trigger
    uint64_t grabberEdges_ = 0; // frame-grabber trigger edges not yet answered (each-edge mode)
    bool grabberArmed_ = false; // first-edge mode: the edge came
    uint64_t settings_ = 0;     // counts writes of trigger and timer registers
    bool cc1High_ = false;
    // Timer A1: when it (re)started, pulses given since, pulses left in a pulse train.
    Clock::time_point timerStart_{};
    uint64_t timerPulses_ = 0;
    uint64_t timerLeft_ = 0;
    uint64_t capturedSinceStart_ = 0;
    vboard::AcquisitionStats stats_;
    // Programs measured in the run `measuredGeneration_` over the memory map of `measuredMap_`.
    std::unordered_map<uint64_t, vboard::DmaResult> measured_;
    uint64_t measuredGeneration_ = ~0ull;
    uint64_t measuredMap_ = 0;
    std::thread thread_;
};

} // namespace vhkd::detail
