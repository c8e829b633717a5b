// The scripted core library's ZNX_ functions.
#include "ScriptedCore.h"

#include "znx.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace scripted {

// Stands in for the acquisition library: nothing here touches hardware, and answers come from the
// maps in one global Core. A logged ZNX_ function takes g_callLock, appends a Call, then returns
// the scripted status or value. Control reads and writes both end in transfer, which works on
// whichever byte map, camera or grabber, the entry point hands it. Tests fill the script through
// script() after Reset() and look at the traffic with calls(). Those three take no lock, so use
// them while no other thread is inside a ZNX_ function.
Core g_core;
uint32_t g_nextHandle = 1;
std::mutex g_callLock;

// 64-bit parameters: the nanosecond timers and the timer count.
bool isWide(uint32_t param)
{
    // Clearing the lowest bit gives an even identifier and the odd one after it the same width, so
    // one label serves both.
    switch (param & ~1u) {
    case ZNX_TIMERA1_PERIOD_NS:
    case ZNX_TIMERD1FG_VALUE_NS:
    case ZNX_TIMERD1CAM_VALUE_NS:
    case ZNX_TIMERM1_WIDTH_NS:
    case ZNX_TIMERM2_WIDTH_NS:
    case ZNX_FGTRIG_FILTER_NS:
    case ZNX_CAMTRIG_FILTER_NS:
    case ZNX_CAMTRIG_ENCODER_FILTER_NS:
    case ZNX_TIMERD1FG_COUNT:
    case ZNX_TIMERD2CAM_VALUE_NS:
        return true;
    default:
        return false;
    }
}

ZnxStatus transfer(std::map<uint32_t, uint8_t>& memory, const char* function, uint32_t port,
                   uint32_t* pulAddress, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t timeout, bool read)
{
    // The log keeps the address and count as asked, before a scripted failure or short read
    // changes the count.
    Call c{function, port, *pulAddress, *pulCount, timeout, 0, {}, {}};
    if (!read)
        c.data.assign(pbBuffer, pbBuffer + *pulCount);
    g_core.log.push_back(c);
    // The lookup matches only the address a transfer starts at; a transfer that merely runs across
    // a failing address succeeds.
    const auto failing = g_core.cameraStatus.find(*pulAddress);
    if (failing != g_core.cameraStatus.end() && port == ZNX_CONTROL_CXP) {
        *pulCount = 0;
        return failing->second;
    }
    const auto shortRead = g_core.cameraShortRead.find(*pulAddress);
    // A short read still answers OK, so the count is the caller's only sign of it. With 64 bytes
    // asked and 10 scripted, 10 are copied and the rest of the buffer keeps its old content.
    if (read && shortRead != g_core.cameraShortRead.end() && port == ZNX_CONTROL_CXP)
        *pulCount = std::min(*pulCount, shortRead->second);
    for (uint32_t i = 0; i < *pulCount; ++i) {
        if (read) {
            // Bytes never scripted read as 0. Using find instead of the index operator keeps a
            // read from adding entries to the memory.
            const auto it = memory.find(*pulAddress + i);
            pbBuffer[i] = it == memory.end() ? 0 : it->second;
        } else {
            memory[*pulAddress + i] = pbBuffer[i];
        }
    }
    return ZNX_STATUS_OK;
}

void Core::setCamera32(uint32_t address, uint32_t value)
{
    // The shifts run 24, 16, 8, 0, so 0x00020000 is stored as 00 02 00 00.
    for (int i = 0; i < 4; ++i)
        camera[address + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void Core::setVersion(uint32_t major, uint32_t minor, uint32_t subminor)
{
    parameters[ZNX_REV_SW_MAJOR] = major;
    parameters[ZNX_REV_SW_MINOR] = minor;
    parameters[ZNX_REV_SW_SUBMINOR] = subminor;
}

std::vector<Call> Core::calls(const std::string& function) const
{
    std::vector<Call> out;
    for (const Call& c : log)
        if (c.function == function)
            out.push_back(c);
    return out;
}

Core& script()
{
    return g_core;
}

void Reset()
{
    // This clears the log, memories and statuses but not g_nextHandle, so handles stay distinct
    // across the tests of one process.
    g_core = Core{};
    g_core.setVersion(7, 5, 17);
}

} // namespace scripted

using scripted::g_core;

extern "C" {

ZnxStatus ZNX_Create(ZnxHandle* phZnx, ZnxErrorHandler)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    *phZnx = scripted::g_nextHandle++;
    g_core.log.push_back({"ZNX_Create", 0, 0, 0, 0, *phZnx, {}, {}});
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_Open(ZnxHandle hZnx)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    g_core.log.push_back({"ZNX_Open", 0, 0, 0, 0, hZnx, {}, {}});
    return g_core.openStatus;
}

ZnxStatus ZNX_Close(ZnxHandle* phZnx)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    g_core.log.push_back({"ZNX_Close", 0, 0, 0, 0, *phZnx, {}, {}});
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_Destroy(ZnxHandle* phZnx)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    g_core.log.push_back({"ZNX_Destroy", 0, 0, 0, 0, *phZnx, {}, {}});
    *phZnx = 0;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ParameterGet(ZnxHandle, uint32_t ulParam, void* pvValue)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    uint64_t in = 0;
    // The incoming value is logged because callers pass selectors and bit masks through the same
    // pointer. Only 4 bytes are taken for a narrow parameter, since the caller's variable may be
    // no larger.
    std::memcpy(&in, pvValue, scripted::isWide(ulParam) ? 8 : 4);
    g_core.log.push_back({"ZNX_ParameterGet", ulParam, 0, 0, 0, in, {}, {}});
    const auto status = g_core.parameterStatus.find(ulParam);
    // A scripted failure leaves the caller's value unchanged, though the call is already in the
    // log.
    if (status != g_core.parameterStatus.end())
        return status->second;
    const auto text = g_core.texts.find(ulParam);
    if (text != g_core.texts.end()) {
        const char* p = text->second.c_str();
        // The caller receives a pointer into the script's own string, which holds only until that
        // text is changed or the script is reset.
        std::memcpy(pvValue, &p, sizeof p);
        return ZNX_STATUS_OK;
    }
    const auto it = g_core.parameters.find(ulParam);
    if (it == g_core.parameters.end())
        return ZNX_STATUS_OK; // an unscripted parameter leaves the value as it came
    std::memcpy(pvValue, &it->second, scripted::isWide(ulParam) ? 8 : 4);
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ParameterSet(ZnxHandle, uint32_t ulParam, void* pvValue)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    uint64_t value = 0;
    // A null value is logged and stored as 0.
    if (pvValue != nullptr)
        std::memcpy(&value, pvValue, scripted::isWide(ulParam) ? 8 : 4);
    g_core.log.push_back({"ZNX_ParameterSet", ulParam, 0, 0, 0, value, {}, {}});
    const auto status = g_core.parameterStatus.find(ulParam);
    if (status != g_core.parameterStatus.end())
        return status->second;
    // The value is kept under the exact identifier. Where reading and writing use two identifiers,
    // a set does not change what the get answers.
    g_core.parameters[ulParam] = value;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_Action(ZnxHandle, uint32_t ulAction, uint32_t ulValue, void* pvArgument)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    // A null argument becomes empty text, because a std::string must not be built from a null
    // pointer.
    g_core.log.push_back({"ZNX_Action",
                          ulAction,
                          0,
                          0,
                          0,
                          ulValue,
                          {},
                          pvArgument ? static_cast<const char*>(pvArgument) : ""});
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ControlRead(ZnxHandle, uint32_t ulSource, uint32_t* pulAddress, uint8_t* pbBuffer,
                          uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    // Every source other than ZNX_CONTROL_CXP reads the grabber memory.
    return scripted::transfer(ulSource == ZNX_CONTROL_CXP ? g_core.camera : g_core.grabber, "ZNX_ControlRead",
                              ulSource, pulAddress, pbBuffer, pulCount, ulTimeoutMs, true);
}

ZnxStatus ZNX_ControlWrite(ZnxHandle, uint32_t ulDestination, uint32_t* pulAddress, uint8_t* pbBuffer,
                           uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    return scripted::transfer(ulDestination == ZNX_CONTROL_CXP ? g_core.camera : g_core.grabber,
                              "ZNX_ControlWrite", ulDestination, pulAddress, pbBuffer, pulCount, ulTimeoutMs,
                              false);
}

ZnxStatus ZNX_ControlReset(ZnxHandle, uint32_t)
{
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_StreamRead(ZnxHandle, uint32_t ulOperation, void*)
{
    const std::lock_guard<std::mutex> serialised(scripted::g_callLock);
    g_core.log.push_back({"ZNX_StreamRead", ulOperation, 0, 0, 0, 0, {}, {}});
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ComParameterGet(uint32_t, uint32_t, uint32_t* pulValue)
{
    *pulValue = 0;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_CommsReceive(ZnxHandle, uint8_t*, uint32_t* pulCount, uint32_t)
{
    *pulCount = 0;
    // No serial data ever arrives. The call is not logged and touches no script state, so it needs
    // no lock.
    return ZNX_STATUS_TIMEOUT;
}

ZnxStatus ZNX_CommsTransmit(ZnxHandle, uint8_t*, uint32_t*, uint32_t)
{
    return ZNX_STATUS_OK;
}

void ZNX_ErrHandlerDefault(const char*, uint32_t, const char*) {}

} // extern "C"
