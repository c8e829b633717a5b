// The process's virtual machine: its boards, their devices by name, the memory
// map shared by all boards, injected faults and the log of requests.
#pragma once

#include "board.h"
#include "devices.h"
#include "dma_engine.h"
#include "memory_map.h"
#include "vh_virtual_board.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vhkd::detail {

class Machine {
public:
    static Machine& instance();
    // A device name without the "\\.\" prefix.
    static std::string plainName(const std::string& name);

    // Device by name ("\\.\" prefix allowed); loads the configuration on first use.
    std::shared_ptr<Device> find(const std::string& name);
    void reload();
    std::shared_ptr<Board> board(unsigned index);
    std::vector<unsigned> boardIndexes();

    MemoryMap& memory() { return memory_; }
    const DmaEngine& engine() const { return engine_; }

    void addFault(const vboard::Fault& fault);
    // The fault that applies to this request, if any (its count is used up).
    std::optional<vboard::Fault> takeFault(const std::string& device, uint32_t code);
    void clearFaults();

    void log(const std::string& device, const IoRequest& rq);
    std::vector<vboard::LoggedRequest> requestLog();
    void clearRequestLog();
    size_t requestCount(const std::string& device, uint32_t code);

    std::atomic<uint64_t> maxTransfer{16ull << 20};
    std::atomic<uint64_t> maxTable{64ull << 20};

private:
    Machine() : engine_(memory_) {}
    void ensureLoaded();
    void loadLocked();

    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<std::shared_ptr<Board>> boards_;
    std::map<std::string, std::shared_ptr<Device>> devices_;
    MemoryMap memory_;
    DmaEngine engine_;

    std::mutex faultMutex_;
    std::vector<vboard::Fault> faults_;

    std::mutex logMutex_;
    // The newest requests, oldest at logStart_: once full, the oldest entry is written over in
    // place, so that logging reuses its storage instead of allocating for every request.
    std::vector<vboard::LoggedRequest> log_;
    size_t logStart_ = 0;
    std::map<std::pair<std::string, uint32_t>, size_t> counts_;
};

} // namespace vhkd::detail
