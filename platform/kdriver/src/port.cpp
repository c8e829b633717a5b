// DriverPort and Overlapped: requests from host code to the virtual board's devices.
#include "vh_kdriver.h"

#include "machine.h"

#include <RecyclingAllocator.h>

#include <algorithm>
#include <atomic>

namespace vhkd {

using detail::Completion;
using detail::Machine;
using detail::PortState;

// The record and its count come from blocks given back by earlier requests.
Overlapped::Overlapped()
    : completion_(std::allocate_shared<Completion>(vhl::RecyclingAllocator<Completion>()))
{
}

Overlapped::~Overlapped()
{
    // The device may share the record and outlive this object, so a request still pending is
    // cancelled here.
    completion_->cancel();
}

bool Overlapped::wait(uint32_t timeoutMs)
{
    return completion_->wait(timeoutMs);
}

bool Overlapped::isComplete() const
{
    return completion_->isComplete();
}

NtStatus Overlapped::status() const
{
    return completion_->status();
}

uint64_t Overlapped::bytes() const
{
    return completion_->bytes();
}

// Looks the device up, which loads the configuration on first use, and gives the port its own
// reference: the device object stays alive after a reload drops it from the map. The name is kept
// without its prefix, the form in which the log and the faults are matched.
NtStatus DriverPort::open(const std::string& deviceName, std::unique_ptr<DriverPort>& port)
{
    static std::atomic<uint64_t> nextId{1};
    auto device = Machine::instance().find(deviceName);
    if (!device)
        return status::ObjectNameNotFound;
    auto state = std::make_shared<PortState>();
    state->id = nextId++;
    state->name = Machine::plainName(deviceName);
    state->device = std::move(device);
    port.reset(new DriverPort(std::move(state)));
    return status::Success;
}

DriverPort::DriverPort(std::shared_ptr<PortState> state) : state_(std::move(state)) {}

DriverPort::~DriverPort()
{
    // Pending requests are cancelled first, then the port is marked closed, and only then does the
    // device hear of it. cancelIo() takes the state's mutex itself, so it must run outside the
    // lock below.
    cancelIo();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closed = true;
    }
    state_->device->portClosed(*state_);
}

NtStatus DriverPort::deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                     uint32_t outSize, Overlapped& ov)
{
    auto completion = ov.completion();
    // One request per record: a record still carrying a pending request is refused,
    // never rearmed under the request that owns it.
    if (!completion->isComplete())
        return status::InvalidParameter;
    completion->reset();
    // A null buffer gets size 0, whatever size the caller gave.
    const detail::IoRequest rq{code, static_cast<const uint8_t*>(in), in ? inSize : 0,
                               static_cast<uint8_t*>(out), out ? outSize : 0};
    Machine& machine = Machine::instance();
    // Logged before faults are looked up, so a request that an injected fault fails is counted as
    // well.
    machine.log(state_->name, rq);

    int64_t bytesOverride = -1;
    if (auto fault = machine.takeFault(state_->name, code)) {
        // A failing fault ends the request before the device sees it. A fault with status Success
        // lets the device serve it and replaces only the byte count.
        if (fault->status != status::Success) {
            completion->complete(fault->status, 0);
            return fault->status;
        }
        bytesOverride = fault->bytes;
    }

    uint64_t bytes = 0;
    const NtStatus result = state_->device->serve(*state_, rq, completion, bytes);
    // The device completes a pending request later, through the record it was given. The port only
    // notes it for cancelIo(), and an overriding byte count is not applied.
    if (result == status::Pending) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto& pending = state_->pending;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [](const std::weak_ptr<Completion>& w) {
                                         // Each new pending request first clears out those that
                                         // ended or whose record is gone, which keeps the list
                                         // from growing with the port's life.
                                         auto c = w.lock();
                                         return !c || c->isComplete();
                                     }),
                      pending.end());
        pending.push_back(completion);
        return result;
    }
    if (bytesOverride >= 0)
        bytes = static_cast<uint64_t>(bytesOverride);
    // The device answered at once, so the record is completed here, for failures too.
    completion->complete(result, bytes);
    return result;
}

// The blocking form: it waits on a record of its own, whose status is the answer even when the
// device first said Pending.
NtStatus DriverPort::call(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                          uint64_t* bytes)
{
    Overlapped ov;
    deviceIoControl(code, in, inSize, out, outSize, ov);
    ov.wait();
    if (bytes)
        *bytes = ov.bytes();
    return ov.status();
}

NtStatus DriverPort::cancelIo()
{
    // Strong references are gathered under the lock and cancelled after it, so cancel() never runs
    // with the state's mutex held.
    std::vector<std::shared_ptr<Completion>> pending;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto& w : state_->pending)
            if (auto c = w.lock())
                pending.push_back(std::move(c));
        state_->pending.clear();
    }
    for (auto& c : pending)
        c->cancel();
    return status::Success;
}

const std::string& DriverPort::deviceName() const
{
    return state_->name;
}

} // namespace vhkd
