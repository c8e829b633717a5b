// A scripted core library for the serial-library tests (see fake_core.h).
#include "fake_core.h"

#include <algorithm>

namespace fakecore {

Core& core()
{
    // Built on the first call and shared from then on by the test and the C functions below, so
    // what a test scripts here is what the library under test meets.
    static Core instance;
    return instance;
}

void reset()
{
    // Assigning a fresh Core drops the ports, failure switches and recorded calls together; Port
    // pointers and references taken earlier are invalid afterwards.
    core() = Core{};
    Port port;
    port.handle = 17;
    core().ports.push_back(port);
}

// Handle 0 finds nothing, even though a Port starts with handle 0 until a test gives it one. With
// duplicate handles the first port wins. The pointer goes into the ports vector, so adding or
// removing ports can invalidate it.
Port* portByHandle(uint32_t handle)
{
    for (Port& port : core().ports)
        if (port.handle == handle && handle != 0)
            return &port;
    return nullptr;
}

} // namespace fakecore

using fakecore::core;
using fakecore::portByHandle;

extern "C" {

ZnxStatus ZNX_ComParameterGet(uint32_t ulPort, uint32_t ulParam, uint32_t* pulValue)
{
    // Counted before any check, so refused calls show up in the total too.
    ++core().calls;
    core().portsAsked.push_back(ulPort);
    if (pulValue == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (ulParam == ZNX_COM_PORT_COUNT && ulPort == 0) {
        if (core().fail.portCount != ZNX_STATUS_OK)
            return core().fail.portCount;
        *pulValue = static_cast<uint32_t>(core().ports.size());
        return ZNX_STATUS_OK;
    }
    // The count is asked of port 0, while the per-port questions start at 1: with two ports, 1 and
    // 2 reach elements 0 and 1, and 0 or 3 is a bad argument.
    if (ulPort < 1 || ulPort > core().ports.size())
        return ZNX_STATUS_BAD_ARGUMENT;
    const fakecore::Port& port = core().ports[ulPort - 1];
    if (ulParam == ZNX_COM_PORT_HANDLE) {
        if (core().fail.portHandle != ZNX_STATUS_OK)
            return core().fail.portHandle;
        *pulValue = port.handle;
        return ZNX_STATUS_OK;
    }
    if (ulParam == ZNX_COM_PORT_BOARD_CHANNEL) {
        if (core().fail.boardChannel != ZNX_STATUS_OK)
            return core().fail.boardChannel;
        *pulValue = port.boardChannel;
        return ZNX_STATUS_OK;
    }
    return ZNX_STATUS_BAD_PARAMETER;
}

ZnxStatus ZNX_ParameterGet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue)
{
    ++core().calls;
    fakecore::Port* port = portByHandle(hZnx);
    if (port == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    auto* value = static_cast<uint32_t*>(pvValue);
    switch (ulParam) {
    case ZNX_COMMS_INCOMING:
        if (core().fail.incoming != ZNX_STATUS_OK)
            return core().fail.incoming;
        *value = static_cast<uint32_t>(port->incoming.size());
        return ZNX_STATUS_OK;
    case ZNX_COMMS_SPEED:
        if (core().fail.speedGet != ZNX_STATUS_OK)
            return core().fail.speedGet;
        *value = port->speed;
        return ZNX_STATUS_OK;
    case ZNX_BOARD_VARIANT:
        if (core().fail.variant != ZNX_STATUS_OK)
            return core().fail.variant;
        *value = port->variant;
        return ZNX_STATUS_OK;
    default:
        return ZNX_STATUS_BAD_PARAMETER;
    }
}

ZnxStatus ZNX_ParameterSet(ZnxHandle hZnx, uint32_t ulParam, void* pvValue)
{
    ++core().calls;
    fakecore::Port* port = portByHandle(hZnx);
    if (port == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    // Only the speed parameter with its lowest bit set is accepted here; reading uses the constant
    // as it is.
    if (ulParam != (ZNX_COMMS_SPEED | 1u))
        return ZNX_STATUS_BAD_PARAMETER;
    const uint32_t rate = *static_cast<uint32_t*>(pvValue);
    // Recorded ahead of the failure switch, so a test also sees the rates that were refused.
    core().speedsSet.push_back(rate);
    if (core().fail.speedSet != ZNX_STATUS_OK)
        return core().fail.speedSet;
    // A later speed query returns this result, which differs from the rate asked when the test
    // scripts a rounding actualRate.
    port->speed = port->actualRate(rate);
    return ZNX_STATUS_OK;
}

// Like the core library: never more bytes than asked; fewer within the time-out answer the
// time-out status with the count received.
ZnxStatus ZNX_CommsReceive(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    ++core().calls;
    // Noted first because the count is overwritten below with the number of bytes given.
    core().receiveCounts.push_back(*pulCount);
    core().timeouts.push_back(ulTimeoutMs);
    fakecore::Port* port = portByHandle(hZnx);
    if (port == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    if (core().fail.receive != ZNX_STATUS_OK) {
        *pulCount = 0;
        return core().fail.receive;
    }
    const uint32_t asked = *pulCount;
    // With 10 asked and 4 queued, 4 are copied, the count becomes 4 and the time-out status comes
    // back at once, without waiting; with 4 asked the answer is OK.
    const uint32_t given = std::min<uint32_t>(asked, static_cast<uint32_t>(port->incoming.size()));
    std::copy_n(port->incoming.begin(), given, pbBuffer);
    port->incoming.erase(port->incoming.begin(), port->incoming.begin() + given);
    *pulCount = given;
    return given < asked && core().shortReadTimesOut ? ZNX_STATUS_TIMEOUT : ZNX_STATUS_OK;
}

ZnxStatus ZNX_CommsTransmit(ZnxHandle hZnx, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    ++core().calls;
    core().timeouts.push_back(ulTimeoutMs);
    fakecore::Port* port = portByHandle(hZnx);
    if (port == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    // A scripted failure reports zero bytes and leaves the written record as it was.
    if (core().fail.transmit != ZNX_STATUS_OK) {
        *pulCount = 0;
        return core().fail.transmit;
    }
    port->written.insert(port->written.end(), pbBuffer, pbBuffer + *pulCount);
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_Destroy(ZnxHandle* phZnx)
{
    ++core().calls;
    core().destroyed.push_back(*phZnx);
    if (core().fail.destroy != ZNX_STATUS_OK)
        return core().fail.destroy;
    fakecore::Port* port = portByHandle(*phZnx);
    if (port == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    // The port stays in the list, so the other ports keep their numbers and the test can still
    // read the flag. The caller's handle becomes 0, which matches no port.
    port->destroyed = true;
    *phZnx = 0;
    return ZNX_STATUS_OK;
}

} // extern "C"
