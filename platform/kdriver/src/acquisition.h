// DMA acquisition of one virtual channel: runs the camera's frames through the
// board library's DMA programs, with blocking-mode credits and events.
#pragma once

#include "camera_link_camera.h"
#include "event_queue.h"
#include "register_file.h"
#include "vh_virtual_acquisition.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vhkd::detail {

class DmaEngine;

class Acquisition {
public:
    // Hooks the channel's control registers; the thread starts with the first run.
    Acquisition(RegisterFile& registers, std::shared_ptr<EventQueue> events);
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    void setFrameInterval(uint64_t nanoseconds);
    void setTapLayout(vboard::TapLayout layout);
    vboard::AcquisitionStats stats() const;
    bool waitCaptured(uint64_t frames, uint64_t timeoutMs);

private:
    void onControl(uint32_t value);
    void run();
    // Posts one event of `bit` for `frame`; `warning` is the record's warning word.
    void post(uint32_t bit, uint64_t frame, uint64_t warning = 0);
    // Whether the camera waits for triggers: its trigger source is the software trigger.
    bool triggered() const;
    // A trigger: the software strobe, or camera-control output 1 going high.
    void trigger();
    void cameraControl1(bool high);

    RegisterFile& registers_;
    std::shared_ptr<EventQueue> events_;
    CameraLinkCamera camera_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    bool quit_ = false;
    bool running_ = false;
    uint64_t generation_ = 0; // counts starts, so a restart is never mistaken for a continuation
    uint64_t program_ = 0;    // next buffer's program
    uint32_t credits_ = 0;
    uint64_t interval_ = 1000000;
    vboard::TapLayout layout_ = vboard::TapLayout::Raster;
    uint64_t frameNumber_ = 0;
    uint64_t triggers_ = 0; // triggers not yet answered by a frame
    bool cc1High_ = false;
    uint64_t capturedSinceStart_ = 0;
    vboard::AcquisitionStats stats_;
    std::thread thread_;
};

} // namespace vhkd::detail
