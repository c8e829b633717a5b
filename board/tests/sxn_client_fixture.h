// Test fixture: a private registry, a chosen set of virtual boards, and channels opened through
// the core library as a client opens them. Reports of the core and board libraries are kept.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vh_kdriver.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "znx.h"

namespace sxntest {

struct Board {
    unsigned index = 0;
    std::vector<std::string> cameras = {"CameraLink"};
};

struct Report {
    std::string function;
    uint32_t status;
    std::string text;
};

inline std::mutex g_reportMutex;
inline std::vector<Report> g_reports;

inline void collectReport(const char* function, uint32_t status, const char* text)
{
    std::lock_guard<std::mutex> lock(g_reportMutex);
    g_reports.push_back({function ? function : "", status, text ? text : ""});
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configure({Board{}});
        clearReports();
    }

    void TearDown() override
    {
        destroyHandles();
        vhkd::vboard::clearFaults();
    }

    // Destroys the handles made so far: a closed handle keeps its number (of the core's few) until
    // then, so a test that closes its own still has them destroyed.
    void destroyHandles()
    {
        for (ZnxHandle& h : handles_)
            if (h != 0)
                ZNX_Destroy(&h);
        handles_.clear();
    }

    static void configure(const std::vector<Board>& boards)
    {
        vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        for (const Board& b : boards) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(b.index));
            ASSERT_TRUE(key);
            key->setMultiString("Cameras", b.cameras);
        }
        vhkd::vboard::reload();
    }

    static void clearReports()
    {
        std::lock_guard<std::mutex> lock(g_reportMutex);
        g_reports.clear();
    }

    static std::vector<Report> reports()
    {
        std::lock_guard<std::mutex> lock(g_reportMutex);
        return g_reports;
    }

    // True when some report's text contains the fragment.
    static bool reported(const std::string& fragment)
    {
        for (const Report& r : reports())
            if (r.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    // A handle with its board, channel and mode set; not opened.
    ZnxHandle create(uint32_t board = ZNX_BOARD_ANY, uint32_t channel = ZNX_CHANNEL_ANY,
                     uint32_t mode = ZNX_CONFIG_FULL)
    {
        ZnxHandle h = 0;
        EXPECT_EQ(ZNX_Create(&h, collectReport), 0);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board), 0);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel), 0);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_CONFIG_MODE, &mode), 0);
        handles_.push_back(h);
        return h;
    }

    ZnxHandle open(uint32_t board = ZNX_BOARD_ANY, uint32_t channel = ZNX_CHANNEL_ANY,
                   uint32_t mode = ZNX_CONFIG_FULL)
    {
        ZnxHandle h = create(board, channel, mode);
        EXPECT_EQ(ZNX_Open(h), 0) << lastReport();
        return h;
    }

    static std::string lastReport()
    {
        auto all = reports();
        return all.empty() ? std::string("(no report)") : all.back().function + ": " + all.back().text;
    }

    static uint32_t get32(ZnxHandle h, uint32_t param, ZnxStatus* st = nullptr)
    {
        uint64_t v = 0;
        ZnxStatus s = ZNX_ParameterGet(h, param, &v);
        if (st)
            *st = s;
        return static_cast<uint32_t>(v);
    }

    static uint64_t get64(ZnxHandle h, uint32_t param)
    {
        uint64_t v = 0;
        EXPECT_EQ(ZNX_ParameterGet(h, param, &v), 0);
        return v;
    }

    static ZnxStatus set32(ZnxHandle h, uint32_t param, uint32_t value)
    {
        uint64_t v = value;
        return ZNX_ParameterSet(h, param, &v);
    }

    vhtest::ScopedRegistry registry_;
    std::vector<ZnxHandle> handles_;
};

} // namespace sxntest
