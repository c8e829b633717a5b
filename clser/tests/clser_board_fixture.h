// Test fixture of the serial library over the real core and board libraries and the virtual
// board: a private registry with a chosen set of boards, serial helpers, and a view of the
// line speeds that the board library sets and reads back on the camera's pseudo-terminal.
#pragma once

#include "clser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clsertest {

struct Board {
    unsigned index = 0;
    uint32_t variant = 0; // 0: the virtual board's default
    std::vector<std::string> cameras{"CameraLink"};
};

// Points the registry stand-in at a folder of the process's own and writes the boards. The
// core library counts the serial ports once per process, so a process sees one set of boards:
// a second, different call fails the test. The folder goes when the process ends.
void useBoards(const std::vector<Board>& boards);

// Rates (bits per second) that the board library wrote to the line, in order.
std::vector<uint32_t> ratesSet();
void clearRatesSet();
// Makes the line report a rate of its own choice: `readBack` gets the rate the line was set to
// and answers the rate it reports (the identity restores an honest line).
void setReadBack(std::function<uint32_t(uint32_t)> readBack);

// The port of serial index `index`, opened; fails the test when it does not open.
hSerRef openPort(uint32_t index);
// Writes the command and a carriage return, then reads the answer up to its "\r\n" (kept) within
// a generous time-out; the text read so far when the time-out ends it.
std::string ask(hSerRef port, const std::string& command);
std::string portIdentifier(uint32_t index);
// The rate the core library reports for the port.
uint32_t coreSpeed(hSerRef port);
// The line's speed as stty sees it on the port's pseudo-terminal; empty when stty cannot open it
// (the port is opened for exclusive use, which only a privileged user gets past).
std::string sttySpeed(hSerRef port);

class BoardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        setReadBack(nullptr);
        gdwZnxClDebug = 0;
        for (hSerRef port : opened_)
            clSerialClose(port);
    }
    hSerRef open(uint32_t index)
    {
        hSerRef port = openPort(index);
        opened_.push_back(port);
        return port;
    }
    std::vector<hSerRef> opened_;
};

} // namespace clsertest
