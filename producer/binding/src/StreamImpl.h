// CStreamImpl: the board half of a data stream. Turns a start into core-library parameters and a
// ZNX_StreamRead start with its own callback, fills and hands each delivered buffer to the data
// stream on the core library's event thread, gives buffers back in delivery order, and stops with
// a handshake on a final callback.
#pragma once

#include "DeliveryReleases.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

class CBufferInfo;
class CDataStream;
class CDeviceImpl;
class CDeviceInfo;
class CZnxStreamHandle;

class CStreamImpl {
public:
    CStreamImpl(std::shared_ptr<CDeviceInfo> device, std::shared_ptr<CDeviceImpl> impl);
    ~CStreamImpl();

    void Acquire(uint64_t frameLimit, const std::deque<std::shared_ptr<CBufferInfo>>& announced,
                 std::weak_ptr<CDataStream> parent, bool bufferListChanged);
    // Ends the acquisition. The device takes geometry writes again afterwards, unless a start that
    // checked the buffers against the present geometry stops to begin anew (keepWritesRefused).
    void Freeze(bool kill = false, bool keepWritesRefused = false);
    // Gives a delivered buffer back and queues it again, in one step against the deliveries: false
    // (nothing done) for a buffer that the running acquisition did not deliver or already had back.
    // When the core library does not take the delivery back, the call throws and the buffer stays the
    // consumer's, neither queued nor filled again until the consumer queues it. With blocking on it is
    // queued before the core library has it back (the board fills it at once); with blocking off, after
    // (until then a frame the board writes into it counts as lost).
    bool ReleaseBuffer(CBufferInfo& buffer);
    void MakeBufferReadyForUser(CBufferInfo& buffer);
    uint32_t GetBufferWidthSize();
    uint64_t GetPayloadSize();
    uint64_t GetNumDelivered() const { return m_delivered.load(); }
    // True while the running acquisition has the buffer in its destination list; waits for a start
    // or a stop in progress, so that a buffer is never given up while a stop still refers to it.
    bool Holds(const CBufferInfo* buffer) const;
    // True while an acquisition runs that has frames still to hand out and was started without the
    // buffer: queued, the buffer would lie idle. Decided in one step under the run lock, so that a
    // stop in progress is waited for: once stopped, every buffer waits for the next start alike.
    bool CannotFill(const CBufferInfo* buffer) const;
    bool IsAcquiring() const { return m_acquiring.load(); }
    // Acquiring, with frames still to hand out: the board may fill any queued buffer at any moment.
    bool IsFilling() const { return m_acquiring.load() && !m_limitReached.load(); }
    // Whether the device refuses the writes that change the images under the buffers (a start holds
    // them off from before its checks until the engine has been programmed).
    void RefuseGeometryWrites(bool refuse);
    // Whether the Test event's notification is on.
    void GetVirtualRegister(uint32_t address, uint32_t* pValue);
    void SetVirtualRegister(uint32_t address, uint32_t value);
    // Generates one test event, with no start or stop in between: while a run goes on the board's
    // interrupt raises it (the run's callback hands it over before the run's stop returns); while
    // stopped, true: the caller raises it, as the callback would (when its notification is on).
    bool GenerateTestEvent();
    void EnableInterrupts();

    static void ZNX_CallbackEvent(uint32_t handle, uint32_t mask, void* context);

private:
    uint32_t Handle() const;
    bool HoldsLocked(const CBufferInfo* buffer) const;
    uint32_t ReadRegister(uint32_t address);
    void Deliver();
    // Fills the record of a delivery handed to the consumer (release mutex held).
    void Fill(CBufferInfo& record, uint64_t index);
    // Gives the due deliveries back to the core library, oldest first (release mutex not held; the
    // Locked form with the give-back mutex held).
    void GiveBackDue();
    void GiveBackDueLocked();
    void Reset();
    void ReturnChannelToItsOwnBuffers();

    std::shared_ptr<CDeviceInfo> m_deviceInfo;
    std::shared_ptr<CDeviceImpl> m_impl;
    std::shared_ptr<CZnxStreamHandle> m_stream;
    std::shared_ptr<CDataStream> m_parent;
    // Held by a start and by a stop for their whole length (a stop until the core library has let
    // go of the buffers), and by the consumer's questions about the destination list.
    mutable std::mutex m_runMutex;
    std::atomic<bool> m_acquiring{false};
    bool m_finalCallback = true;
    std::mutex m_finalMutex;
    std::condition_variable m_finalWake;
    uint32_t m_bufferCount = 2;
    uint32_t m_channelBufferCount = 0;    // the channel's own count, before the start set the stream's
    std::atomic<uint64_t> m_delivered{0}; // frames taken from the core library
    uint64_t m_handedOut = 0;             // of those, the frames handed to the data stream
    uint64_t m_frameLimit = 0;
    std::atomic<bool> m_limitReached{false}; // the frame limit's last frame was handed out
    // Guards the deliveries' releases and, on both threads, the moment a buffer is queued or filled:
    // a delivery either finds the buffer queued (and hands it out) or not (and gives the frame back).
    std::mutex m_releaseMutex;
    CDeliveryReleases m_releases;
    // Held across every give-back to the core library, which names its oldest delivered buffer and
    // then takes it back: two give-backs at once would name the same one. Taken before the release
    // mutex, never while the core library calls back.
    std::mutex m_giveBackMutex;
    std::vector<std::pair<void*, CBufferInfo*>> m_destinations;
    uint64_t m_nextDelivery = 0;
    bool m_ringReleased = false; // the stop gave the buffers' memory back: the next start rebuilds
    uint64_t m_run = 0;          // numbers the acquisitions, so a buffer of an earlier one releases nothing
    uint32_t m_width = 0, m_height = 0, m_pixelFormat = 0;
    uint64_t m_xPadding = 0, m_payloadSize = 0;
    uint32_t m_blocking = 1;
    uint32_t m_eventSelector = 4;
    std::atomic<bool> m_testNotification{false};
    uint32_t m_boardVariant = 0xC0014000u;
};

} // namespace Client
} // namespace GenICam_GenTL
