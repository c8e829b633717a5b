// The process's virtual machine: its boards, their devices by name, the memory
// map shared by all boards, injected faults and the log of requests.
#include "machine.h"

#include "serial_registration.h"

#include <algorithm>

namespace vhkd::detail {

namespace {
// Once the log holds this many entries, each new request takes the place of the oldest one.
constexpr size_t kLogEntries = 4096;
constexpr size_t kLogInputBytes = 64 * 1024;
} // namespace

std::string Machine::plainName(const std::string& name)
{
    // The prefix is four characters, a dot between backslashes, and goes only from the front: with
    // it or without it, a name ends as "vhlenum0". A name shorter than the prefix compares unequal
    // and comes back as it is.
    static const std::string prefix = "\\\\.\\";
    if (name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    return name;
}

Machine& Machine::instance()
{
    static Machine* machine = new Machine(); // lives until exit; ports may close during exit
    return *machine;
}

void Machine::ensureLoaded()
{
    // The lock ends with this call, so board() and boardIndexes() take it again. A reload between
    // the two does no harm: it holds the mutex from start to end, so they see either the old set
    // or the new one.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_)
        loadLocked();
}

// The caller holds mutex_, which is not recursive: nothing called from here may come back through
// find(), board() or reload().
void Machine::loadLocked()
{
    // Open ports keep their own reference to a device, so clearing the map would not end it. Each
    // is aborted first, while the map still names it.
    for (auto& [name, device] : devices_)
        device->abort();
    devices_.clear();
    // The slot number is the board's index, so a configuration must stay below kMaxBoards. Slots
    // without a board stay null, and boardIndexes() skips them.
    boards_.assign(kMaxBoards, nullptr);
    memory_.clear();
    ensureServiceKey();
    for (const BoardConfig& config : loadConfiguration()) {
        auto board = std::make_shared<Board>(config);
        const unsigned b = config.index;
        boards_[b] = board;
        devices_["vhlenum" + std::to_string(b)] = makeEnumDevice(board);
        for (unsigned c = 0; c < board->channels.size(); ++c) {
            const Channel& ch = board->channels[c];
            if (ch.dma)
                devices_[dmaName(b, c)] = makeDmaDevice(board, c);
            if (ch.cxp) {
                devices_[cxpName(b, c)] = makeCxpDevice(board, c);
                // The code packs kind, board and channel: board 1, channel 2 gives 0x0102 in the
                // low 16 bits.
                devices_[cxpUartName(b, c)] = makePlainDevice((child::SerialB << 16) | (b << 8) | c);
            }
            if (ch.kind == CameraKind::CameraLink)
                devices_[serialName(b, c)] = makePlainDevice((child::Serial << 16) | (b << 8) | c);
        }
    }
    registerSerialPorts(boards_);
    loaded_ = true;
}

std::shared_ptr<Device> Machine::find(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_)
        loadLocked();
    auto it = devices_.find(plainName(name));
    return it == devices_.end() ? nullptr : it->second;
}

void Machine::reload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

std::shared_ptr<Board> Machine::board(unsigned index)
{
    ensureLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    return index < boards_.size() ? boards_[index] : nullptr;
}

std::vector<unsigned> Machine::boardIndexes()
{
    ensureLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned> indexes;
    for (unsigned i = 0; i < boards_.size(); ++i)
        if (boards_[i])
            indexes.push_back(i);
    return indexes;
}

void Machine::addFault(const vboard::Fault& fault)
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    faults_.push_back(fault);
}

// The first entry for this device and code decides alone. With skip 2 and count 1, two requests
// pass, the third gets the fault and the entry is gone.
std::optional<vboard::Fault> Machine::takeFault(const std::string& device, uint32_t code)
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->code == code && it->device == device) {
            if (it->skip > 0) {
                --it->skip;
                return std::nullopt;
            }
            vboard::Fault fault = *it;
            if (--it->count == 0)
                faults_.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

void Machine::clearFaults()
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    faults_.clear();
}

void Machine::log(const std::string& device, const IoRequest& rq)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    // Counted apart from the ring, so requestCount() stays right after old entries are written
    // over.
    ++counts_[{device, rq.code}];
    vboard::LoggedRequest* written;
    if (log_.size() < kLogEntries) {
        if (log_.capacity() == 0)
            log_.reserve(kLogEntries);
        written = &log_.emplace_back();
    } else {
        written = &log_[logStart_];
        // Request 4097 lands in slot 0 and moves the start to 1, now the oldest entry.
        logStart_ = (logStart_ + 1) % kLogEntries;
    }
    vboard::LoggedRequest& entry = *written;
    entry.device.assign(device);
    entry.code = rq.code;
    entry.outSize = rq.outSize;
    // The slot may hold an older request, so a request without input must clear it.
    if (rq.in)
        entry.input.assign(rq.in, rq.in + std::min<size_t>(rq.inSize, kLogInputBytes));
    else
        entry.input.clear();
}

std::vector<vboard::LoggedRequest> Machine::requestLog()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<vboard::LoggedRequest> ordered;
    ordered.reserve(log_.size());
    // Until the ring is full logStart_ is 0 and this is plain order. An empty log never reaches
    // the modulo.
    for (size_t i = 0; i < log_.size(); ++i)
        ordered.push_back(log_[(logStart_ + i) % log_.size()]);
    return ordered;
}

void Machine::clearRequestLog()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
    logStart_ = 0;
    counts_.clear();
}

size_t Machine::requestCount(const std::string& device, uint32_t code)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    auto it = counts_.find({device, code});
    return it == counts_.end() ? 0 : it->second;
}

} // namespace vhkd::detail
