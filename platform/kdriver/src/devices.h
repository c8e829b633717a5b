// Driver devices of the virtual board: the enumeration device of each board and
// its child devices, each serving the I/O control requests of its kind.
#pragma once

#include "board.h"
#include "completion.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vhkd::detail {

class Device;

// One open handle of a device.
struct PortState {
    uint64_t id = 0;
    std::string name;
    std::shared_ptr<Device> device;
    std::mutex mutex;
    std::vector<std::weak_ptr<Completion>> pending;
    bool closed = false;
};

struct IoRequest {
    uint32_t code;
    const uint8_t* in;
    uint32_t inSize;
    uint8_t* out;
    uint32_t outSize;
};

class Device {
public:
    virtual ~Device() = default;
    // Serves one request: its status and byte count, or Pending after keeping
    // `completion`, which the device completes later.
    virtual NtStatus serve(PortState& port, const IoRequest& rq,
                           const std::shared_ptr<Completion>& completion, uint64_t& bytes) = 0;
    virtual void portClosed(PortState&) {}
    // The board goes away: pending requests complete with Cancelled.
    virtual void abort() {}

protected:
    // The port-information answer every device gives.
    static NtStatus answerWord(const IoRequest& rq, uint32_t value, uint64_t& bytes);
    static NtStatus runRegisterList(const IoRequest& rq, RegisterFile& file, const PciConfig* pci,
                                    uint64_t& bytes);
};

std::shared_ptr<Device> makeEnumDevice(std::shared_ptr<Board> board);
std::shared_ptr<Device> makeDmaDevice(std::shared_ptr<Board> board, unsigned channel);
std::shared_ptr<Device> makeCxpDevice(std::shared_ptr<Board> board, unsigned channel);
// A device that answers only the port-information request (serial ports, for now).
std::shared_ptr<Device> makePlainDevice(uint32_t portInfo);

} // namespace vhkd::detail
