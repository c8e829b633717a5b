// Virtual CoaXPress camera behind a CoaXPress channel: bootstrap registers, the
// control channel's last-error word and its time-outs.
#pragma once

#include "vh_kdriver_wire.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vhkd::detail {

class CxpCamera {
public:
    // Error acknowledgement codes of the control protocol (low byte of the
    // last-error word, bit 31 clear).
    static constexpr uint32_t kAckInvalidAddress = 0x40;
    static constexpr uint32_t kAckWriteToReadOnly = 0x43;
    static constexpr uint32_t kAckSizeTooLarge = 0x45;
    // Host-side time-out: no initial acknowledgement.
    static constexpr uint32_t kInitialAckTimeout = 0x80000800;
    static constexpr uint32_t kMaxPayload = 1024;

    CxpCamera();

    NtStatus read(uint32_t address, uint32_t size, uint8_t* data);
    NtStatus write(uint32_t address, uint32_t size, const uint8_t* data);
    NtStatus reset();
    NtStatus setTimeout(uint32_t milliseconds);
    uint32_t lastError() const;
    uint32_t timeout() const;

    void setConnected(bool connected);
    void failNext(NtStatus result, uint32_t lastError);
    bool readWord(uint32_t address, uint32_t& value);

private:
    struct Region {
        uint32_t start;
        std::vector<uint8_t> bytes;
        bool writable;
    };
    void loadDefaults();
    Region* find(uint32_t address, uint32_t size);
    // Common start of an operation: the injected failure or the missing camera.
    std::optional<NtStatus> preamble(std::unique_lock<std::mutex>& lock);
    // The preamble, then a payload within the limit on one region (*region); the refusal otherwise.
    std::optional<NtStatus> access(std::unique_lock<std::mutex>& lock, uint32_t address, uint32_t size,
                                   Region** region);

    mutable std::mutex mutex_;
    std::vector<Region> regions_;
    uint32_t lastError_ = 0;
    uint32_t timeoutMs_ = 1000;
    bool connected_ = true;
    std::optional<std::pair<NtStatus, uint32_t>> failNext_;
};

} // namespace vhkd::detail
