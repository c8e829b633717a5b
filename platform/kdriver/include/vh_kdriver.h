// Kernel-driver port: open a driver device by name and send it I/O control requests.
//
// This is the only way host code reaches the driver. On this platform the
// driver is served in-process by the virtual board (vh_virtual_board.h), one per
// process: the library is shared so that every module loaded in a process sees
// the same board. A real driver could take its place behind the same calls.
//
// A request completes at once or goes pending (only the event wait does); a
// pending request completes later through its Overlapped, which can be waited on
// and is cancelled by DriverPort::cancelIo(), by closing the port or by
// destroying the Overlapped. Buffers given to a pending request must stay valid
// until it has completed.
#pragma once

#include "vh_kdriver_wire.h"

#include <cstdint>
#include <memory>
#include <string>

#define VH_KDRIVER_EXPORT __attribute__((visibility("default")))

namespace vhkd {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

namespace detail {
class Completion;
struct PortState;
} // namespace detail

// Completion record of one request (the overlapped record of the driver model).
class VH_KDRIVER_EXPORT Overlapped {
public:
    Overlapped();
    // Cancels the request if it is still pending: nothing is written into its
    // buffers afterwards.
    ~Overlapped();
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    // Waits for completion; true when the request has completed.
    bool wait(uint32_t timeoutMs = kInfinite);
    bool isComplete() const;
    NtStatus status() const; // Pending until completion
    uint64_t bytes() const;  // bytes written into the output buffer

    std::shared_ptr<detail::Completion> completion() const { return completion_; }

private:
    std::shared_ptr<detail::Completion> completion_;
};

class VH_KDRIVER_EXPORT DriverPort {
public:
    // Opens a driver device ("vhlenum0", a child name, optionally prefixed by
    // "\\.\"). ObjectNameNotFound when no such device exists.
    static NtStatus open(const std::string& deviceName, std::unique_ptr<DriverPort>& port);
    ~DriverPort();
    DriverPort(const DriverPort&) = delete;
    DriverPort& operator=(const DriverPort&) = delete;

    // Issues one request. Returns status::Pending when it went pending, else its
    // final status; either way `ov` holds the result once complete. An `ov` that
    // still carries a pending request is refused with InvalidParameter.
    NtStatus deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             Overlapped& ov);

    // Issues one request and waits for it.
    NtStatus call(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                  uint64_t* bytes = nullptr);

    // Completes every pending request of this port with status::Cancelled.
    NtStatus cancelIo();

    const std::string& deviceName() const;

private:
    explicit DriverPort(std::shared_ptr<detail::PortState> state);
    std::shared_ptr<detail::PortState> state_;
};

} // namespace vhkd
