// A reference model of a channel's capture ring in blocking mode, as the README's buffer contract
// states it: one owner per buffer and run (the board's, filled and waiting to be got, held by the
// client, released and waiting to go back to the board), each call and each frame a transition.
// It predicts which buffer a get hands out, which gets and releases are refused, and which frames
// the board loses for want of a credit. The board fills in ring order and never writes a buffer the
// client holds: at a start it takes a credit for every buffer but those held over the start, which
// it skips for the whole run (released there, they are the board's from the next start on); a
// release hands a credit back only for the buffer at the end of the board's credits. Every frame of
// a run fills a buffer of the run or is counted lost.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace znxtest {

class RingModel {
public:
    enum class Owner { Board, Filled, Held, Released };

    // A commit that builds a ring of `count` buffers (no run positions until a start).
    void build(size_t count)
    {
        bufs_.assign(count, Buf{});
        positions_ = running_ = false;
        lastHanded_ = -1;
        ++run_;
    }
    // ZNX_UNLOCK of the whole ring.
    void unlock()
    {
        bufs_.clear();
        positions_ = false;
        lastHanded_ = -1;
        ++run_;
    }
    bool hasRing() const { return !bufs_.empty(); }
    bool running() const { return running_; }
    size_t size() const { return bufs_.size(); }
    uint64_t lost() const { return lost_; }

    enum class Start { Begun, NoRing, AllHeld };
    // Whether the start is accepted: a ring to run, and a buffer in it the client does not hold
    // (else the start is refused and changes nothing).
    Start start()
    {
        if (bufs_.empty())
            return Start::NoRing;
        if (std::all_of(bufs_.begin(), bufs_.end(), [](const Buf& b) { return b.owner == Owner::Held; }))
            return Start::AllHeld;
        ++run_;
        count_ = 0;
        for (Buf& b : bufs_) {
            if (b.owner == Owner::Held) {
                b.skippedRun = run_;
                b.fillToCome = false;
            } else {
                b.owner = Owner::Board;
                b.fillToCome = true;
                ++count_;
            }
        }
        get_ = fill_ = grant_ = runFrom(0);
        granted_ = count_;
        positions_ = running_ = true;
        lastHanded_ = -1;
        return Start::Begun;
    }
    void stop()
    {
        running_ = false;
        lastHanded_ = -1;
    }
    // A frame while the channel runs: the buffer it filled, or -1 when the board lost it.
    int frame()
    {
        if (granted_ == 0) {
            ++lost_;
            return -1;
        }
        const int i = static_cast<int>(fill_);
        Buf& b = bufs_[fill_];
        fill_ = runFrom(next(fill_));
        --granted_;
        b.fillToCome = false;
        b.filledRun = run_;
        if (b.owner != Owner::Held)
            b.owner = Owner::Filled;
        giveBack();
        return i;
    }
    // The buffer a get hands out now, or -1 for a refusal.
    int nextGet() const
    {
        if (!positions_ || (running_ && !filledUnreleased(get_)))
            return -1;
        return static_cast<int>(get_);
    }
    void take(int i)
    {
        bufs_[i].owner = Owner::Held;
        lastHanded_ = i;
    }
    // The buffer a release without a name releases, or -1 for a refusal.
    int unnamed() const
    {
        if (!positions_)
            return -1;
        const Owner o = bufs_[get_].owner;
        return o == Owner::Filled || o == Owner::Held ? static_cast<int>(get_) : lastHanded_;
    }
    // A release of buffer i (accepted: a buffer the client does not have changes nothing). Whether
    // it is accepted: the ring needs its run positions.
    bool release(int i)
    {
        if (!positions_)
            return false;
        if (i == lastHanded_)
            lastHanded_ = -1;
        Buf& b = bufs_[i];
        if (b.owner != Owner::Held && b.owner != Owner::Filled)
            return true;
        // Held over the start: off the board's path for the rest of the run.
        if (b.skippedRun == run_) {
            b.owner = Owner::Board;
            return true;
        }
        const bool toCome = running_ && b.fillToCome;
        b.owner = toCome ? Owner::Board : Owner::Released;
        if (static_cast<size_t>(i) == get_ && !toCome)
            get_ = runFrom(next(get_));
        skipReleased();
        giveBack();
        return true;
    }
    Owner owner(int i) const { return bufs_[i].owner; }

private:
    struct Buf {
        Owner owner = Owner::Board;
        bool fillToCome = false;
        uint64_t filledRun = 0;
        uint64_t skippedRun = 0; // the run whose start found it held
    };
    size_t next(size_t i) const { return (i + 1) % bufs_.size(); }
    // The first buffer of the run from i on (a start leaves at least one).
    size_t runFrom(size_t i) const
    {
        for (size_t k = 0; k < bufs_.size(); ++k, i = next(i))
            if (bufs_[i].skippedRun != run_)
                return i;
        return i;
    }
    bool filledUnreleased(size_t i) const
    {
        const Buf& b = bufs_[i];
        return b.filledRun == run_ && !b.fillToCome && (b.owner == Owner::Filled || b.owner == Owner::Held);
    }
    void skipReleased()
    {
        for (size_t k = 0; k < count_; ++k) {
            const Buf& b = bufs_[get_];
            const bool released = b.owner == Owner::Released || b.owner == Owner::Board;
            if (!released || b.fillToCome || b.filledRun != run_)
                return;
            get_ = runFrom(next(get_));
        }
    }
    void giveBack()
    {
        while (granted_ < count_ && bufs_[grant_].owner == Owner::Released) {
            bufs_[grant_].owner = Owner::Board;
            bufs_[grant_].fillToCome = true;
            grant_ = runFrom(next(grant_));
            ++granted_;
        }
        skipReleased();
    }

    std::vector<Buf> bufs_;
    bool positions_ = false, running_ = false;
    size_t get_ = 0, fill_ = 0, grant_ = 0, granted_ = 0;
    size_t count_ = 0; // buffers of the run
    uint64_t run_ = 1;
    int lastHanded_ = -1;
    uint64_t lost_ = 0;
};

} // namespace znxtest
