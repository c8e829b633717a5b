// Test fixture of the driver-access layer: a private registry and board set, a private
// error-record mutex, and an error record whose reports the test can read.
#pragma once

#include "../../src/os/vhl_internal.h"
#include "dva.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace dvatest {

// Collects what the driver layer reports and gives each test its own boards to report about.
// configure() writes board specs to the registry, reloads the virtual boards and rebuilds the
// driver's table; the open helpers then pass err_ along, whose callback onReport() appends to one
// process-wide list that takeReports() drains. Teardown runs in reverse: devices are closed first,
// then the error record is destroyed, then its mutex object is unlinked.
struct Report {
    std::string routine;
    int32_t code;
    std::string message;
};

// One board's registry values; index 0 is stored under the subkey Board0.
struct BoardSpec {
    unsigned index = 0;
    uint32_t order = 0;
    uint32_t variant = 0xC0015017;
    std::vector<std::string> cameras = {"CameraLink"};
};

inline std::vector<Report>& reports()
{
    static std::vector<Report> all;
    return all;
}

// Held for every access to reports(), in the callback as well as in the test.
inline std::mutex& reportsMutex()
{
    static std::mutex m;
    return m;
}

class DvaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id separates test programs running side by side, the serial number the tests
        // within one: process 4711 starts with "dva4711-0".
        tag_ = "dva" + std::to_string(getpid()) + "-" + std::to_string(serial()++);
        // Must precede the creation of the error record, whose mutex is named within this
        // namespace.
        vhl::testhooks::setMutexNamespace(tag_);
        {
            std::lock_guard<std::mutex> lock(reportsMutex());
            reports().clear();
        }
        ASSERT_EQ(VHL_ErrInfoCreate(&err_, nullptr, &DvaTest::onReport), ZNX_STATUS_OK);
        configure({BoardSpec{}});
    }

    void TearDown() override
    {
        vhkd::vboard::clearFaults();
        // Tests lower these process-wide limits; later tests get 16 MiB and 64 MiB again.
        vhkd::vboard::setDmaLimits(16ull << 20, 64ull << 20);
        VHL_ErrInfoDestroy(&err_);
        // The object's name depends on the namespace, so the unlink has to come before the reset
        // below.
        shm_unlink(vhl::sharedMutexObjectName(nullptr).c_str());
        vhl::testhooks::setMutexNamespace("");
    }

    // Writes the boards (an empty list: no board) and rebuilds the board table.
    void configure(const std::vector<BoardSpec>& boards)
    {
        // Removing the key first keeps boards of an earlier configure() call out of the new set.
        vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        for (const auto& b : boards) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(b.index));
            ASSERT_TRUE(key);
            key->setDword("Order", b.order);
            key->setDword("Variant", b.variant);
            key->setMultiString("Cameras", b.cameras);
        }
        vhkd::vboard::reload();
        DVA_BoardTableInit();
        vhkd::vboard::clearFaults();
        // Cleared last, so requests and reports caused by the rebuild do not count in the test.
        vhkd::vboard::clearRequestLog();
        clearReports();
    }

    // Opens board `number` by number.
    DVA_Drv* openBoard(uint32_t number, ZnxStatus expected = ZNX_STATUS_OK)
    {
        DvaReqHwInfo req{};
        req.ulBoardNumber = number;
        DVA_Drv* drv = nullptr;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(DVA_OpenEnumDrv(&drv, "Test Enum", &req, err_), expected);
        return drv;
    }

    DVA_Drv* openChild(DVA_Drv* parent, uint32_t channel, uint32_t type, ZnxStatus expected = ZNX_STATUS_OK)
    {
        DvaChildRequest child{channel, 0, type};
        DVA_Drv* drv = nullptr;
        EXPECT_EQ(DVA_OpenChildDrv(parent, &drv, "Test Child", &child, &parent->sReqHwInfo, err_), expected);
        return drv;
    }

    static std::vector<Report> takeReports()
    {
        std::lock_guard<std::mutex> lock(reportsMutex());
        // Copy and clear share one lock, so a report arriving meanwhile lands in the next batch
        // and is not lost.
        std::vector<Report> all = reports();
        reports().clear();
        return all;
    }
    static void clearReports() { takeReports(); }

    ErrInfo* err_ = nullptr;
    vhtest::ScopedRegistry registry_;

private:
    // Static because the callback gets no context pointer; the texts are copied into the list's
    // own strings.
    static void onReport(const char* routine, int32_t code, const char* message)
    {
        std::lock_guard<std::mutex> lock(reportsMutex());
        reports().push_back({routine, code, message});
    }
    static int& serial()
    {
        static int n = 0;
        return n;
    }
    std::string tag_;
};

// Board 1 and the DMA child of its first channel, open for each test.
class DvaDmaTest : public DvaTest {
protected:
    void SetUp() override
    {
        DvaTest::SetUp();
        board_ = openBoard(1);
        dma_ = openChild(board_, 0, DVA_CHILD_DMA);
        ASSERT_TRUE(dma_);
    }
    void TearDown() override
    {
        closeDevices();
        DvaTest::TearDown();
    }
    // Stops an event thread a test left running on the DMA child, then closes both.
    void closeDevices()
    {
        // The child goes before the board it was opened from.
        if (dma_)
            DVA_Destroy(&dma_);
        DVA_Close(&board_);
    }

    DVA_Drv* board_ = nullptr;
    DVA_Drv* dma_ = nullptr;
};

} // namespace dvatest
