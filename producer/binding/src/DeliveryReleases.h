// The deliveries of one acquisition run and their way back to the core library, which takes buffers
// back only oldest first, one release per delivery, while the consumer gives them back in any order.
// Each delivery is tracked by its own number, not by the ring slot it filled: with blocking off the
// board fills a slot again while the consumer still holds that slot's earlier delivery.
#pragma once

#include <cstdint>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

// Not locked: its owner guards it.
class CDeliveryReleases {
public:
    // A new run with `buffers` buffers: nothing delivered, nothing given back. Room is made here, so
    // that deliveries allocate nothing.
    void Reset(uint32_t buffers);
    // Numbers the next delivery. One that the consumer is handed waits for Release; any other (a
    // frame that fell on a buffer the consumer holds) may go back to the core library in its turn.
    uint64_t Deliver(bool handedOut);
    // The consumer gave the delivery back: false when it is not waiting for that (given back already).
    bool Release(uint64_t index);
    // A release taken back (the core library did not take the delivery back): the consumer has it.
    void Hold(uint64_t index);
    // The deliveries that may now go back to the core library, oldest first, from NextToGiveBack on:
    // the released ones before the oldest the consumer still has.
    uint64_t Due() const;
    uint64_t NextToGiveBack() const { return m_givenBack; }
    // The core library took the next due delivery back.
    void GaveBackOne();
    // Whether the delivery is due now or already with the core library.
    bool DueOrGivenBack(uint64_t index) const { return index < m_givenBack + Due(); }

private:
    uint64_t m_delivered = 0; // deliveries numbered in this run
    uint64_t m_givenBack = 0; // of those, the ones the core library has back (the oldest ones)
    // Handed to the consumer and not yet given back, oldest first: at most one per buffer, as a
    // buffer the consumer has is not queued, and a frame the board writes into it is given back at once.
    std::vector<uint64_t> m_held;
};

} // namespace Client
} // namespace GenICam_GenTL
