// Acquisition side of the virtual board: the Camera Link camera's test pattern,
// its frame pacing and triggers, and what the DMA engine of each channel has done.
//
// A DMA channel acquires while bit 0 of its DMA control register (0x40000) is
// set: writing a word with bit 0 starts the DMA engine at the program address
// in 0x40008 (low) and 0x4000C (high); writing one without bit 0 stops it (a
// buffer in progress is not reported). A buffer's program holds as many images
// as its bytes hold camera frames (one at least): each image is the camera's next
// frame. The engine follows the program's jump to the next buffer (continuous
// ring) and clears bit 0 itself after an end marker (each buffer filled once). In
// blocking mode (bit 0 of 0x18100) a frame is taken only while image credits
// remain: a write of 0x18104 sets the credits, each write of 0x18108 returns one,
// each image taken uses one; a frame without a credit is lost (counted in the
// statistics together with its event).
//
// Events (bit names in `irq` below), each raised when its bit and the global
// enable (bit 15) are set in the interrupt-enable register 0x1000, word 2 the
// number of the frame it belongs to:
//  - frame start as the camera begins each frame it sends while the channel
//    acquires (taken or lost), frame end after its last line;
//  - line start and line end around each line of those frames, word 0 the line
//    (0 first), as the board takes the line in;
//  - frame lost right after the frame start of a frame without a credit;
//  - buffer ready after a buffer's program (after the frame end of its last
//    image), with word 2 the number of its first frame and word 1 (warning) bit 0
//    when the program asked for more bytes than its frames held (the rest is zeros);
//  - camera trigger for each trigger that reaches the camera (after the
//    multiplier and divider), timers M1 and M2 for the pulse each such trigger
//    starts when its width (0x18008, 0x1800C) is not 0, word 2 the number of the
//    frame the trigger asks for;
//  - frame-grabber trigger start for each edge the frame-grabber trigger takes
//    (modes 1 to 5), frame-grabber trigger end after the frame an edge let in
//    (modes 3 to 5), word 2 the number of the camera's next frame, or of that frame;
//  - FIFO overflow and sync lost, which the virtual board does not run into, on
//    request (raiseInterrupt); writing the interrupt-enable word with bit 0 raises
//    one test event.
// Records of the events that are counted one by one (test, buffer ready, frame
// lost, CoaXPress error) wait for the host up to 4096 queued records. The others
// are moderated, as a board moderates its interrupts: per bit, kModerationBurst
// records at once and one per kModerationIntervalNs on average (2000 a second),
// and none while 256 records of their class wait for the host. Line start and line
// end are one class; frame start and end, triggers, timers, FIFO overflow and sync
// lost the other. An occurrence beyond that is folded into those already raised, as
// with an interrupt whose status bit is still set (droppedEvents counts them). So a
// flood of line events (a million lines a second) never crowds out a buffer or a
// frame's events, and every stage of the host after the driver gets no more line
// events than it can take. Event times and line time stamps are
// on the board's 1 GHz clock (CLOCK_MONOTONIC).
//
// The camera sends the region the registers name: first pixel 0x20000, pixels
// per line 0x20004, first line 0x20008, lines 0x2000C; samples of the plane
// width in bits 16-18 of 0x20204 (code 0: one byte, otherwise two bytes, little
// endian), values of the camera depth in bits 16-18 of 0x10000 (codes 0, 1, 3,
// 5, 7 for 8, 10, 12, 14, 16 bits). The pattern moves by one per frame:
// sample(x, y) of frame n is (x + y + n) modulo 2^depth in camera coordinates,
// so the first pixel of a full frame is the frame counter. With 0x20300 =
// 0x20010003 (time-stamp mode 2) every line is preceded by 8 bytes: the time
// the line began, little endian.
//
// Frames: with camera trigger source 0x18308 = 255 the camera runs freely at its
// frame interval; otherwise it sends one frame per trigger of that source: 13
// software (a write of 0x18318, or camera-control output 1 going high), 12 timer A1
// (period 0x18004 in 8 ns clocks; mode 0x18018: 0 free-running, bit 0 a pulse
// train of bits 8 and up pulses started by bit 0 of 0x1801C), 14 the frame-grabber
// trigger's source, or an input line (see raiseTriggerInput). Triggers pass the
// multiplier and divider (0x18300, 0x18324). The frame-grabber trigger (mode
// 0x18208, source 0x1820C, polarity 0x18210) lets the board take frames from its
// first edge on (modes 1, 2) or one frame per edge (modes 3 to 5).
#pragma once

#include "vh_kdriver.h"

#include <cstdint>
#include <string>

namespace vhkd::vboard {

// Interrupt bits of the event records (and of the interrupt-enable register 0x1000).
namespace irq {
constexpr uint32_t Test = 0x1;
constexpr uint32_t BufferReady = 0x2;
constexpr uint32_t FifoOverflow = 0x4;
constexpr uint32_t FrameLost = 0x8;
constexpr uint32_t FrameStart = 0x20;
constexpr uint32_t FrameEnd = 0x40;
constexpr uint32_t LineStart = 0x80;
constexpr uint32_t LineEnd = 0x100;
constexpr uint32_t GrabberTriggerStart = 0x200;
constexpr uint32_t GrabberTriggerEnd = 0x400;
constexpr uint32_t SyncLost = 0x1000;
constexpr uint32_t CxpError = 0x4000;
constexpr uint32_t GlobalEnable = 0x8000;
constexpr uint32_t TimerM1 = 0x10000;
constexpr uint32_t TimerM2 = 0x20000;
constexpr uint32_t CameraTrigger = 0x40000;
} // namespace irq

// The moderation of the events that are not counted one by one (see above).
constexpr uint64_t kModerationBurst = 256;
constexpr uint64_t kModerationIntervalNs = 500000;

// Raises the interrupts `bits` on the channel as its own logic would: only those that the
// interrupt-enable register enables reach the event queue (raiseEvent queues its record whatever
// that register holds). Word 2 of the record is `word2`. For the conditions that the virtual board
// does not run into by itself (FIFO overflow, sync lost).
VH_KDRIVER_EXPORT bool raiseInterrupt(unsigned board, unsigned channel, uint32_t bits, uint64_t word2 = 0);

// Event records the channel folded away because the host was far behind (see the limits above).
VH_KDRIVER_EXPORT uint64_t droppedEvents(unsigned board, unsigned channel);

// Pixel value the camera sends at camera coordinates (x, y) in frame `frame`.
inline uint32_t cameraSample(uint32_t x, uint32_t y, uint64_t frame, unsigned depthBits)
{
    const uint64_t mask = depthBits >= 32 ? 0xFFFFFFFFull : ((1ull << depthBits) - 1);
    return static_cast<uint32_t>((x + y + frame) & mask);
}

// How the camera's taps deliver its pixels. The board reads `taps` samples per pixel clock (bits
// 8-12 of DMA 0x10000; ports the camera does not drive read 0, samples on ports the board does not
// read are lost) and, when DMA 0x10008 holds n > 0, reverses each group of n + 1 samples it
// received (a camera whose taps count down). What it received is stored line after line; a wrong
// tap programming gives a wrong image.
//
// The camera's tap geometry is the camera's own: no board register describes it (the host-side
// reordering puts it back), so it is set here, as plugging in another camera would:
//  Raster            adjacent pixels, `count` per clock (the default);
//  TwoLinesPerPixel  two vertical taps: each received line holds image lines 2r and 2r + 1,
//                    pixel by pixel (A0 B0 A1 B1 ...), so the board sees lines twice as long;
//  ConvergingPair    two horizontal taps from both ends: each received line alternates the
//                    next pixel from the left and the next from the right.
//  Quadrants         four taps, one per quadrant, each from its outer corner towards the centre:
//                    received line r holds image lines r and H - 1 - r, four pixels per clock
//                    (top left, top right, bottom left, bottom right), so the board sees lines
//                    twice as long and half as many.
// `count` 0 means as many taps as the board reads (a camera set up to match the board);
// `descending` puts each clock's samples on the ports in reverse order.
enum class TapLayout { Raster, TwoLinesPerPixel, ConvergingPair, Quadrants };
struct CameraTaps {
    TapLayout layout = TapLayout::Raster;
    unsigned count = 0;
    bool descending = false;
};
VH_KDRIVER_EXPORT bool setCameraTaps(unsigned board, unsigned channel, const CameraTaps& taps);

// An edge on an input line of the board, named by its rising-edge trigger-source code (TTL inputs
// of channels 1-4: 0-3, RS-422: 4-7, opto: 8-11, 24 V input n: 0x80 + (n - 1) * 0x10000). Every
// channel whose camera trigger (DMA 0x18308, falling edges 0x100 more) or frame-grabber trigger
// (DMA 0x1820C, polarity 0x18210) listens to it sees the edge. Nothing outside drives these inputs,
// so tests raise them here.
VH_KDRIVER_EXPORT bool raiseTriggerInput(unsigned board, uint32_t line, bool rising = true);

// Time between the camera's frames (default 1 ms); 0 sends frames back to back, and then in
// blocking mode the camera waits for a free image slot instead of losing the frame.
VH_KDRIVER_EXPORT bool setFrameInterval(unsigned board, unsigned channel, uint64_t nanoseconds);

struct AcquisitionStats {
    uint64_t framesSent = 0;     // frames the camera sent while the channel acquired
    uint64_t framesCaptured = 0; // frames written into host memory
    uint64_t framesLost = 0;     // frames dropped for want of an image credit
    uint32_t credits = 0;        // image credits left (blocking mode)
    bool running = false;
    std::string fault; // why the DMA engine stopped on a bad program, empty otherwise
    // Bytes that DMA programs asked for beyond the end of the camera's frames (written as zeros):
    // a program longer than the frame the board's registers describe.
    uint64_t bytesBeyondFrame = 0;
};
VH_KDRIVER_EXPORT AcquisitionStats acquisitionStats(unsigned board, unsigned channel);

// Counting of the DMA engines' writes into host memory, for tests that check that the board writes
// nothing into a buffer while they hold it: off until asked for (it costs a count per 128 bytes
// written), and switching it off forgets the counts. hostWrites answers how many writes of any
// board have touched the 128-byte blocks of [address, address + length) since counting began:
// equal answers before and after reading a buffer mean that no frame was written into it meanwhile.
VH_KDRIVER_EXPORT void countHostWrites(bool on);
VH_KDRIVER_EXPORT uint64_t hostWrites(const void* address, uint64_t length);

// Waits until the channel has captured at least `frames` frames since its
// acquisition was started, or stopped running; false on time-out.
VH_KDRIVER_EXPORT bool waitCaptured(unsigned board, unsigned channel, uint64_t frames, uint64_t timeoutMs);

} // namespace vhkd::vboard
