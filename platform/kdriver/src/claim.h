// Claim of a DMA channel: exclusive to one port, across the processes of the machine.
#pragma once

#include "vh_kdriver_wire.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace vhkd::detail {

// The claim is a lock on a file of its own beside the registry stand-in's store, so a
// channel claimed in one process is in use for every other, and a process that ends
// gives its claims back.
class ChannelClaim {
public:
    ChannelClaim(unsigned board, unsigned channel);
    ~ChannelClaim();
    ChannelClaim(const ChannelClaim&) = delete;
    ChannelClaim& operator=(const ChannelClaim&) = delete;

    // Success when `port` holds the claim (again); DeviceBusy when another does.
    NtStatus acquire(uint64_t port);
    void release(uint64_t port);
    bool held() const;

private:
    void dropLocked();

    std::string path_;
    mutable std::mutex mutex_;
    uint64_t owner_ = 0;
    int fd_ = -1;
};

} // namespace vhkd::detail
