// A scripted core library for the serial-library tests: serial ports with their handles, board
// and channel, board variant, line speed and received bytes, and a failure switch per call.
#pragma once

#include "znx.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace fakecore {

struct Port {
    uint32_t handle = 0;
    uint32_t boardChannel = 0x00010001; // board in the upper, channel in the lower 16 bits
    uint32_t variant = ZNX_BOARD_DIGITAL;
    uint32_t speed = 9600; // the rate the line runs at
    // The rate the line ends up at when asked for a rate (a real UART rounds its divider).
    std::function<uint32_t(uint32_t)> actualRate = [](uint32_t rate) { return rate; };
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> written;
    bool destroyed = false;
};

// What each core function answers; ZNX_STATUS_OK lets it do its work.
struct Failures {
    ZnxStatus portCount = ZNX_STATUS_OK;
    ZnxStatus portHandle = ZNX_STATUS_OK;
    ZnxStatus boardChannel = ZNX_STATUS_OK;
    ZnxStatus variant = ZNX_STATUS_OK;
    ZnxStatus incoming = ZNX_STATUS_OK;
    ZnxStatus speedGet = ZNX_STATUS_OK;
    ZnxStatus speedSet = ZNX_STATUS_OK;
    ZnxStatus receive = ZNX_STATUS_OK;
    ZnxStatus transmit = ZNX_STATUS_OK;
    ZnxStatus destroy = ZNX_STATUS_OK;
};

struct Core {
    std::vector<Port> ports; // port number = index + 1
    Failures fail;
    bool shortReadTimesOut = true; // as the core library; false: a short read is a success
    // What reached the core.
    unsigned calls = 0;
    std::vector<uint32_t> portsAsked;    // port numbers of ZNX_ComParameterGet
    std::vector<uint32_t> speedsSet;     // rates of ZNX_ParameterSet(ZNX_COMMS_SPEED | 1)
    std::vector<uint32_t> receiveCounts; // counts asked of ZNX_CommsReceive
    std::vector<uint32_t> timeouts;      // time-outs of receive and transmit
    std::vector<uint32_t> destroyed;     // handle numbers given to ZNX_Destroy
};

// The core of the running test, reset to one port (handle 17, board 1, channel 1).
Core& core();
void reset();
Port* portByHandle(uint32_t handle);

} // namespace fakecore
