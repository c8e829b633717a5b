// A scripted core acquisition library: the ZNX_ functions the board binding calls, answering from
// a script the test sets up and keeping a log of every call, so that paths no virtual board offers
// (CoaXPress cameras, old core libraries, failing transfers) can be driven and watched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "znx.h"

namespace scripted {

struct Call {
    std::string function;
    uint32_t param = 0;        // parameter, port or action
    uint32_t address = 0;      // camera or grabber address
    uint32_t count = 0;        // bytes asked
    uint32_t timeout = 0;      // milliseconds
    uint64_t value = 0;        // value passed in (parameters) or first bytes of a write
    std::vector<uint8_t> data; // bytes written
    std::string text;          // text argument (actions)
};

struct Core {
    // Parameters by identifier; texts (board properties) answer their pointer.
    std::map<uint32_t, uint64_t> parameters;
    std::map<uint32_t, std::string> texts;
    // Camera (CoaXPress control channel) and grabber register memory, byte by byte.
    std::map<uint32_t, uint8_t> camera;
    std::map<uint32_t, uint8_t> grabber;
    // Statuses: of ZNX_Open, of parameter accesses by identifier, of control transfers by address.
    uint32_t openStatus = 0;
    std::map<uint32_t, uint32_t> parameterStatus;
    std::map<uint32_t, uint32_t> cameraStatus;
    // Camera reads at these addresses move no more than this many bytes and still answer status 0.
    std::map<uint32_t, uint32_t> cameraShortRead;
    std::vector<Call> log;

    void setCamera32(uint32_t address, uint32_t value); // big-endian, as cameras hold registers
    void setVersion(uint32_t major, uint32_t minor, uint32_t subminor);
    std::vector<Call> calls(const std::string& function) const;
};

// The one script of the process; Reset starts a new one (core library 7.5.17).
Core& script();
void Reset();

extern Core g_core;
extern uint32_t g_nextHandle;
// Held by each ZNX_ function while it reads or writes the script: threads may call at once.
extern std::mutex g_callLock;
bool isWide(uint32_t param);
ZnxStatus transfer(std::map<uint32_t, uint8_t>& memory, const char* function, uint32_t port,
                   uint32_t* pulAddress, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t timeout, bool read);

} // namespace scripted
