// Claim of a DMA channel: exclusive to one port, across the processes of the machine.
#include "claim.h"

#include "vh_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace vhkd::detail {

// Keeps one DMA channel to a single port by pairing an owner id, guarded by a mutex, with an
// advisory flock on a file named after board and channel. The id settles rivalry inside the
// process, the file lock between processes. The lock and not the file's existence marks the claim,
// so a leftover file blocks nobody.
ChannelClaim::ChannelClaim(unsigned board, unsigned channel)
{
    path_ = (std::filesystem::path(vhreg::storeDirectory()) /
             ("vboard-claim-" + std::to_string(board) + "-" + std::to_string(channel) + ".lock"))
                .string();
}

ChannelClaim::~ChannelClaim()
{
    std::lock_guard<std::mutex> lock(mutex_);
    dropLocked();
}

NtStatus ChannelClaim::acquire(uint64_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ == port)
        return status::Success;
    if (owner_ != 0)
        return status::DeviceBusy;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return status::Unsuccessful;
    // LOCK_NB makes a claim held elsewhere fail at once instead of blocking while mutex_ is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return status::DeviceBusy;
    }
    fd_ = fd;
    owner_ = port;
    return status::Success;
}

void ChannelClaim::release(uint64_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A port that does not own the claim changes nothing here.
    if (owner_ == port)
        dropLocked();
}

bool ChannelClaim::held() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ != 0;
}

void ChannelClaim::dropLocked()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
    owner_ = 0;
}

} // namespace vhkd::detail
