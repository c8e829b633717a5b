// Control side of the virtual board's acquisition: frame pacing and statistics.
#include "acquisition.h"
#include "machine.h"
#include "vh_virtual_acquisition.h"

namespace vhkd::vboard {

namespace {
// Yields nullptr for an unknown board, a channel number past the end, or a channel without DMA
// parts, as one of CameraKind::None is. The range check has to come before the indexing.
detail::Acquisition* acquisition(unsigned board, unsigned channel)
{
    auto b = detail::Machine::instance().board(board);
    if (!b || channel >= b->channels.size() || !b->channels[channel].dma)
        return nullptr;
    return b->channels[channel].dma->acquisition.get();
}
} // namespace

bool setFrameInterval(unsigned board, unsigned channel, uint64_t nanoseconds)
{
    auto* a = acquisition(board, channel);
    if (!a)
        return false;
    a->setFrameInterval(nanoseconds);
    return true;
}

bool setCameraTaps(unsigned board, unsigned channel, const CameraTaps& taps)
{
    auto* a = acquisition(board, channel);
    if (!a)
        return false;
    a->setTaps(taps);
    return true;
}

// An input line belongs to the board, so its edge goes to each channel that has DMA, in channel
// order. The result is true even when no channel has DMA.
bool raiseTriggerInput(unsigned board, uint32_t line, bool rising)
{
    auto b = detail::Machine::instance().board(board);
    if (!b)
        return false;
    for (auto& channel : b->channels)
        if (channel.dma)
            channel.dma->acquisition->inputEdge(line, rising);
    return true;
}

bool raiseInterrupt(unsigned board, unsigned channel, uint32_t bits, uint64_t word2)
{
    auto* a = acquisition(board, channel);
    if (!a)
        return false;
    // Bits that are not enabled raise nothing, so true means that the channel was found, not that
    // a record was posted.
    a->raise(bits, word2);
    return true;
}

// Zero stands for a missing channel as well as for a queue that dropped nothing.
uint64_t droppedEvents(unsigned board, unsigned channel)
{
    auto b = detail::Machine::instance().board(board);
    if (!b || channel >= b->channels.size() || !b->channels[channel].dma)
        return 0;
    return b->channels[channel].dma->events->dropped();
}

AcquisitionStats acquisitionStats(unsigned board, unsigned channel)
{
    auto* a = acquisition(board, channel);
    return a ? a->stats() : AcquisitionStats{};
}

// A missing channel gives false at once, without waiting for the timeout.
bool waitCaptured(unsigned board, unsigned channel, uint64_t frames, uint64_t timeoutMs)
{
    auto* a = acquisition(board, channel);
    return a && a->waitCaptured(frames, timeoutMs);
}

} // namespace vhkd::vboard
