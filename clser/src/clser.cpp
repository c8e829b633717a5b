// Camera Link serial functions over the core library's serial ports.
//
// The library keeps no state: a serial reference is the core library's handle number of an
// opened port, zero-extended into the pointer-sized reference, and every call maps onto the
// core library. The core library's own status codes never reach the caller; each failure has
// its code of the serial interface.
#include "clser.h"

#include "clser_debug.h"
#include "znx.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using clser::debugDump;
using clser::debugText;

constexpr const char* kManufacturer = "Varnholt";
constexpr const char* kPortPrefix = "ZNX";
// "ZNX" + "%03d.%d.%d" with one-digit board and channel numbers + the terminator.
constexpr uint32_t kPortIdSize = 3 + 8;
constexpr uint32_t kFlushChunk = 4096;
// A read of this many bytes is the usual block size of configuration tools; a short answer to
// it is expected and not worth a debug line.
constexpr uint32_t kQuietReadSize = 268;

struct BaudRate {
    uint32_t code;
    uint32_t rate;
};

constexpr std::array<BaudRate, 8> kBaudRates{{
    {CL_BAUDRATE_9600, 9600},
    {CL_BAUDRATE_19200, 19200},
    {CL_BAUDRATE_38400, 38400},
    {CL_BAUDRATE_57600, 57600},
    {CL_BAUDRATE_115200, 115200},
    {CL_BAUDRATE_230400, 230400},
    {CL_BAUDRATE_460800, 460800},
    {CL_BAUDRATE_921600, 921600},
}};

// Board variants whose serial line stops at 460800 bits per second.
constexpr std::array<uint32_t, 3> kSlowSerialVariants{0xC0015017u, 0xC0015018u, 0xC0015019u};

// The core handle behind a reference. A reference that does not fit in 32 bits was never
// given out by clSerialInit: cutting it down could name another caller's port.
bool handleOf(hSerRef reference, uint32_t& handle)
{
    const auto value = reinterpret_cast<uintptr_t>(reference);
    if (value > UINT32_MAX)
        return false;
    handle = static_cast<uint32_t>(value);
    return true;
}

// Sets the rate with an immediate commit and reads it back; the port must run within 3 % of
// the rate asked for.
bool setAndVerify(uint32_t handle, uint32_t rate)
{
    uint32_t value = rate;
    if (ZNX_ParameterSet(handle, ZNX_COMMS_SPEED | 1u, &value) != ZNX_STATUS_OK)
        return false;
    uint32_t readBack = 0;
    if (ZNX_ParameterGet(handle, ZNX_COMMS_SPEED, &readBack) != ZNX_STATUS_OK)
        return false;
    const double asked = rate;
    const double actual = readBack;
    return actual <= asked * 1.03 && actual >= asked * 0.97;
}

// The checks of every call on an opened port: the reference and each pointer given (a missing one,
// always null, goes to the debug output under the caller's flag), then a reference that names a
// core handle.
CLINT32 portArgs(uint32_t debugFlag, hSerRef serialRef, uint32_t& handle,
                 std::initializer_list<const void*> pointers = {})
{
    bool missing = serialRef == nullptr;
    for (const void* pointer : pointers)
        missing = missing || pointer == nullptr;
    if (missing) {
        debugText(debugFlag, "Bad Pointer %p", static_cast<const void*>(nullptr));
        return CL_ERR_INVALID_PTR;
    }
    if (!handleOf(serialRef, handle))
        return CL_ERR_INVALID_REFERENCE;
    return CL_ERR_NO_ERR;
}

} // namespace

extern "C" {

CLINT32 clSerialInit(CLUINT32 serialIndex, hSerRef* serialRefPtr)
{
    debugText(ZNXCL_DEBUG_SERIAL_INIT, "Entering %s...", "clSerialInit");
    if (serialRefPtr == nullptr) {
        debugText(ZNXCL_DEBUG_SERIAL_INIT, "Bad Pointer %p", static_cast<void*>(serialRefPtr));
        return CL_ERR_INVALID_PTR;
    }
    debugText(ZNXCL_DEBUG_SERIAL_INIT, "Trying SerialIndex %u", serialIndex);
    uint32_t handle = 0;
    if (ZNX_ComParameterGet(serialIndex + 1, ZNX_COM_PORT_HANDLE, &handle) != ZNX_STATUS_OK)
        return CL_ERR_PORT_IN_USE;
    *serialRefPtr = reinterpret_cast<hSerRef>(static_cast<uintptr_t>(handle));
    return CL_ERR_NO_ERR;
}

void clSerialClose(hSerRef serialRef)
{
    debugText(ZNXCL_DEBUG_SERIAL_CLOSE, "Entering %s...", "clSerialClose");
    uint32_t handle = 0;
    if (serialRef == nullptr || !handleOf(serialRef, handle)) {
        debugText(ZNXCL_DEBUG_SERIAL_CLOSE, "Bad Pointer %p", serialRef);
        return;
    }
    const uint32_t number = handle;
    if (ZNX_Destroy(&handle) != ZNX_STATUS_OK)
        debugText(ZNXCL_DEBUG_SERIAL_CLOSE, "Failed to Release the Board [%u]", number);
}

CLINT32 clSerialRead(hSerRef serialRef, CLINT8* buffer, CLUINT32* bufferSize, CLUINT32 serialTimeout)
{
    debugText(ZNXCL_DEBUG_SERIAL_READ, "Entering %s...", "clSerialRead");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_SERIAL_READ, serialRef, handle, {buffer, bufferSize}))
        return bad;
    const uint32_t asked = *bufferSize;
    const ZnxStatus status =
        ZNX_CommsReceive(handle, reinterpret_cast<uint8_t*>(buffer), bufferSize, serialTimeout);
    if (status != ZNX_STATUS_OK) {
        // The count keeps what the core library received before it gave up.
        debugText(ZNXCL_DEBUG_SERIAL_READ, "ZNX_CommsReceive Failed - 0x%08x", static_cast<uint32_t>(status));
        return CL_ERR_TIMEOUT;
    }
    const uint32_t received = *bufferSize;
    if (received != asked && asked != kQuietReadSize)
        debugText(ZNXCL_DEBUG_SERIAL_READ, "Rx Char Count [%u,%u]", asked, received);
    debugDump(ZNXCL_DEBUG_SERIAL_READ, "Rx", buffer, received, asked);
    return CL_ERR_NO_ERR;
}

CLINT32 clSerialWrite(hSerRef serialRef, CLINT8* buffer, CLUINT32* bufferSize, CLUINT32 serialTimeout)
{
    debugText(ZNXCL_DEBUG_SERIAL_WRITE, "Entering %s...", "clSerialWrite");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_SERIAL_WRITE, serialRef, handle, {buffer, bufferSize}))
        return bad;
    const uint32_t asked = *bufferSize;
    const ZnxStatus status =
        ZNX_CommsTransmit(handle, reinterpret_cast<uint8_t*>(buffer), bufferSize, serialTimeout);
    if (status != ZNX_STATUS_OK) {
        debugText(ZNXCL_DEBUG_SERIAL_WRITE, "ZNX_CommsTransmit Failed - 0x%08x",
                  static_cast<uint32_t>(status));
        return CL_ERR_TIMEOUT;
    }
    debugDump(ZNXCL_DEBUG_SERIAL_WRITE, "Tx", buffer, *bufferSize, asked);
    return CL_ERR_NO_ERR;
}

CLINT32 clFlushPort(hSerRef serialRef)
{
    debugText(ZNXCL_DEBUG_FLUSH_PORT, "Entering %s...", "clFlushPort");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_FLUSH_PORT, serialRef, handle))
        return bad;
    uint32_t waiting = 0;
    if (ZNX_ParameterGet(handle, ZNX_COMMS_INCOMING, &waiting) != ZNX_STATUS_OK)
        return CL_ERR_INVALID_REFERENCE;
    // Drops what waited when the call began, in reads that fit the scratch buffer; bytes
    // that arrive meanwhile stay for the caller.
    std::array<uint8_t, kFlushChunk> scratch;
    while (waiting > 0) {
        uint32_t count = waiting < kFlushChunk ? waiting : kFlushChunk;
        if (ZNX_CommsReceive(handle, scratch.data(), &count, 0) != ZNX_STATUS_OK)
            return CL_ERR_INVALID_REFERENCE;
        if (count == 0)
            break;
        waiting -= count < waiting ? count : waiting;
    }
    return CL_ERR_NO_ERR;
}

CLINT32 clGetNumBytesAvail(hSerRef serialRef, CLUINT32* numBytes)
{
    debugText(ZNXCL_DEBUG_GET_NUM_BYTES_AVAIL, "Entering %s...", "clGetNumBytesAvail");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_GET_NUM_BYTES_AVAIL, serialRef, handle, {numBytes}))
        return bad;
    uint32_t waiting = 0;
    if (ZNX_ParameterGet(handle, ZNX_COMMS_INCOMING, &waiting) != ZNX_STATUS_OK)
        return CL_ERR_INVALID_REFERENCE;
    *numBytes = waiting;
    debugText(ZNXCL_DEBUG_GET_NUM_BYTES_AVAIL, "%u Bytes Available", waiting);
    return CL_ERR_NO_ERR;
}

CLINT32 clGetNumSerialPorts(CLUINT32* numSerialPorts)
{
    debugText(ZNXCL_DEBUG_GET_NUM_SERIAL_PORTS, "Entering %s...", "clGetNumSerialPorts");
    if (numSerialPorts == nullptr) {
        debugText(ZNXCL_DEBUG_GET_NUM_SERIAL_PORTS, "Bad Pointer %p", static_cast<void*>(numSerialPorts));
        return CL_ERR_INVALID_PTR;
    }
    uint32_t count = 0;
    if (ZNX_ComParameterGet(0, ZNX_COM_PORT_COUNT, &count) != ZNX_STATUS_OK)
        return CL_ERR_ERROR_NOT_FOUND;
    *numSerialPorts = count;
    return CL_ERR_NO_ERR;
}

CLINT32 clGetSerialPortIdentifier(CLUINT32 serialIndex, CLINT8* portID, CLUINT32* bufferSize)
{
    debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "Entering %s...", "clGetSerialPortIdentifier");
    if (bufferSize == nullptr) {
        debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "Bad Pointer %p", static_cast<void*>(bufferSize));
        return CL_ERR_INVALID_PTR;
    }
    if (*bufferSize == 0) {
        // The size query of the standard.
        *bufferSize = kPortIdSize;
        return CL_ERR_BUFFER_TOO_SMALL;
    }
    if (portID == nullptr) {
        debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "Bad Pointer %p", static_cast<void*>(portID));
        return CL_ERR_INVALID_PTR;
    }
    if (*bufferSize < kPortIdSize) {
        debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "dwPortIdLength [%u] < *pdwIDBytes [%u]",
                  kPortIdSize, *bufferSize);
        return CL_ERR_BUFFER_TOO_SMALL;
    }
    uint32_t boardChannel = 0;
    if (ZNX_ComParameterGet(serialIndex + 1, ZNX_COM_PORT_BOARD_CHANNEL, &boardChannel) != ZNX_STATUS_OK)
        return CL_ERR_INVALID_INDEX;
    char id[64];
    const int length = std::snprintf(id, sizeof id, "%s%03u.%u.%u", kPortPrefix, serialIndex + 1u,
                                     boardChannel >> 16, boardChannel & 0xFFFFu);
    // Board or channel numbers of more than one digit give a longer identifier: a caller
    // must never get it cut short as if it were whole.
    const uint32_t needed = static_cast<uint32_t>(length) + 1 > kPortIdSize ? length + 1 : kPortIdSize;
    if (*bufferSize < needed) {
        debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "dwPortIdLength [%u] < *pdwIDBytes [%u]", needed,
                  *bufferSize);
        *bufferSize = needed;
        return CL_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(portID, id, static_cast<size_t>(length) + 1);
    debugText(ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER, "pcPortID = %s [%d:%u]", id, length, needed);
    *bufferSize = needed;
    return CL_ERR_NO_ERR;
}

CLINT32 clGetManufacturerInfo(CLINT8* manufacturerName, CLUINT32* bufferSize, CLUINT32* version)
{
    debugText(ZNXCL_DEBUG_GET_MANUFACTURER_INFO, "Entering %s...", "clGetManufacturerInfo");
    if (version == nullptr || bufferSize == nullptr) {
        debugText(ZNXCL_DEBUG_GET_MANUFACTURER_INFO, "Bad Pointer %p",
                  version == nullptr ? static_cast<void*>(version) : bufferSize);
        return CL_ERR_INVALID_PTR;
    }
    *version = CL_DLL_VERSION_1_1;
    const uint32_t given = *bufferSize;
    const uint32_t needed = static_cast<uint32_t>(std::strlen(kManufacturer)) + 1;
    *bufferSize = needed;
    if (given < needed)
        return CL_ERR_BUFFER_TOO_SMALL;
    if (manufacturerName == nullptr) {
        debugText(ZNXCL_DEBUG_GET_MANUFACTURER_INFO, "Bad Pointer %p", static_cast<void*>(manufacturerName));
        return CL_ERR_INVALID_PTR;
    }
    std::memcpy(manufacturerName, kManufacturer, needed);
    return CL_ERR_NO_ERR;
}

CLINT32 clGetErrorText(CLINT32 errorCode, CLINT8* errorText, CLUINT32* errorTextSize)
{
    // No texts of our own: callers fall back to the standard's texts.
    (void)errorCode;
    (void)errorText;
    (void)errorTextSize;
    debugText(ZNXCL_DEBUG_GET_ERROR_TEXT, "Entering %s...", "clGetErrorText");
    return CL_ERR_ERROR_NOT_FOUND;
}

CLINT32 clGetSupportedBaudRates(hSerRef serialRef, CLUINT32* baudRates)
{
    debugText(ZNXCL_DEBUG_GET_SUPPORTED_BAUD_RATES, "Entering %s...", "clGetSupportedBaudRates");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_GET_SUPPORTED_BAUD_RATES, serialRef, handle, {baudRates}))
        return bad;
    *baudRates = 0;
    size_t tried = kBaudRates.size();
    uint32_t variant = 0;
    if (ZNX_ParameterGet(handle, ZNX_BOARD_VARIANT, &variant) == ZNX_STATUS_OK) {
        for (uint32_t slow : kSlowSerialVariants)
            if (variant == slow)
                tried = kBaudRates.size() - 1;
    }
    uint32_t current = 0;
    if (ZNX_ParameterGet(handle, ZNX_COMMS_SPEED, &current) != ZNX_STATUS_OK)
        return CL_ERR_ERROR_NOT_FOUND;
    uint32_t mask = 0;
    for (size_t i = 0; i < tried; ++i) {
        if (setAndVerify(handle, kBaudRates[i].rate))
            mask |= kBaudRates[i].code;
        *baudRates = mask;
    }
    // The port goes back to the rate it ran at before the test.
    if (!setAndVerify(handle, current))
        return CL_ERR_BAUD_RATE_NOT_SUPPORTED;
    return CL_ERR_NO_ERR;
}

CLINT32 clSetBaudRate(hSerRef serialRef, CLUINT32 baudRate)
{
    debugText(ZNXCL_DEBUG_SET_BAUD_RATE, "Entering %s...", "clSetBaudRate");
    uint32_t handle = 0;
    if (const CLINT32 bad = portArgs(ZNXCL_DEBUG_SET_BAUD_RATE, serialRef, handle))
        return bad;
    const BaudRate* chosen = nullptr;
    for (const BaudRate& entry : kBaudRates)
        if (entry.code == baudRate)
            chosen = &entry;
    if (chosen == nullptr)
        return CL_ERR_BAUD_RATE_NOT_SUPPORTED;
    debugText(ZNXCL_DEBUG_SET_BAUD_RATE, "Setting Baudrate to %u", chosen->rate);
    if (!setAndVerify(handle, chosen->rate)) {
        debugText(ZNXCL_DEBUG_SET_BAUD_RATE, "Failed to Set BaudRate");
        return CL_ERR_BAUD_RATE_NOT_SUPPORTED;
    }
    return CL_ERR_NO_ERR;
}

} // extern "C"
