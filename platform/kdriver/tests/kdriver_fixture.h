// Test fixture of the virtual board: a private registry and a freshly loaded board set.
#pragma once

#include "vh_kdriver.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kdtest {

// Gives each test a board set built from its own registry contents: the scoped registry lives as
// long as the test object, and configuring rewrites the board keys, then reloads the virtual board
// so that they take effect. SetUp configures an empty list, which leaves just the default board; a
// test that wants other boards calls configure again with its own list.
struct BoardSpec {
    unsigned index = 0;
    uint32_t order = 0;
    uint32_t variant = 0; // 0: defaults
    std::vector<std::string> cameras = {"CameraLink"};
};

class VirtualBoardTest : public ::testing::Test {
protected:
    void SetUp() override { configure({}); }
    void TearDown() override
    {
        vhkd::vboard::clearFaults();
        vhkd::vboard::clearRequestLog();
    }

    // Writes the board configuration (none: the default board) and reloads.
    void configure(const std::vector<BoardSpec>& boards)
    {
        // The whole key goes first, so boards of an earlier call do not survive: after boards 0
        // and 1, a call with board 0 leaves Board0 alone.
        vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        for (const auto& b : boards) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(b.index));
            ASSERT_TRUE(key);
            key->setDword("Order", b.order);
            if (b.variant)
                key->setDword("Variant", b.variant);
            key->setMultiString("Cameras", b.cameras);
        }
        vhkd::vboard::reload();
        vhkd::vboard::clearFaults();
        vhkd::vboard::clearRequestLog();
    }

    static std::unique_ptr<vhkd::DriverPort> open(const std::string& name)
    {
        std::unique_ptr<vhkd::DriverPort> port;
        EXPECT_EQ(vhkd::DriverPort::open(name, port), vhkd::status::Success) << name;
        return port;
    }

    vhtest::ScopedRegistry registry_;
};

} // namespace kdtest
