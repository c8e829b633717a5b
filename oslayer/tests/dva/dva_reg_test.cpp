// Register lists over the virtual board: queueing, order, immediate reads and failures.
#include "dva_fixture.h"

#include <cstring>
#include <thread>

using namespace vhkd;

namespace {

// Drives the register-list calls against the virtual board and checks them from two sides: the
// requests logged for the channel's device and the registers the board ends up with. Writes gather
// in a queue kept with the channel record and leave as one request when a write finds the queue
// full, when a read or batch needs them done first, or on an explicit flush. The log is emptied as
// each test starts, so the counts refer to its own calls alone. Injected faults show what stays
// queued when a request fails.
class DvaRegTest : public dvatest::DvaDmaTest {
protected:
    void SetUp() override
    {
        dvatest::DvaDmaTest::SetUp();
        // Has to follow the base set-up, so that requests logged while it ran do not count in
        // lists() and sentLists().
        vboard::clearRequestLog();
    }

    static size_t lists() { return vboard::requestCount("vhldma0_0", QVA_IOCTL_REGLIST); }

    // The operations of each register-list request, in order.
    static std::vector<std::vector<DvaRegOp>> sentLists()
    {
        std::vector<std::vector<DvaRegOp>> out;
        for (const auto& r : vboard::requestLog()) {
            if (r.code != QVA_IOCTL_REGLIST)
                continue;
            // The request input is an array of operations back to back, so its byte size divided
            // by the size of one gives their number.
            std::vector<DvaRegOp> ops(r.input.size() / sizeof(DvaRegOp));
            std::memcpy(ops.data(), r.input.data(), ops.size() * sizeof(DvaRegOp));
            out.push_back(ops);
        }
        return out;
    }

    static uint32_t boardRegister(uint32_t address)
    {
        // Asks the board directly, because DVA_RegRead would submit the queue and change the very
        // state the tests look at.
        uint32_t value = 0;
        vboard::registerRead(0, vboard::Space::Dma, 0, address, value);
        return value;
    }
};

TEST_F(DvaRegTest, FullListSubmitsItselfOnlyWhenTheNextWriteArrives)
{
    // The 1023rd write fills the list but does not send it, so there is no request yet and the
    // first register still reads 0.
    for (uint32_t i = 0; i < 1023; ++i)
        ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x1000 + 4 * i, i), ZNX_STATUS_OK);
    EXPECT_EQ(lists(), 0u);
    EXPECT_EQ(boardRegister(0x1000), 0u);
    // Write number 1024 finds the list full: the 1023 queued ones leave as one request, then this
    // one becomes the single used entry. Its register therefore stays 0 until the flush.
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x1000 + 4 * 1023, 1023), ZNX_STATUS_OK);
    auto sent = sentLists();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 1023u);
    EXPECT_EQ(boardRegister(0x1000 + 4 * 1022), 1022u);
    EXPECT_EQ(boardRegister(0x1000 + 4 * 1023), 0u);
    EXPECT_EQ(dma_->psReg->ulUsedEntries, 1u);
    ASSERT_EQ(DVA_RegFlushLocked(dma_), ZNX_STATUS_OK);
    EXPECT_EQ(boardRegister(0x1000 + 4 * 1023), 1023u);
}

TEST_F(DvaRegTest, ReadsSubmitTheQueueFirstUnlessImmediate)
{
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x100, 5), ZNX_STATUS_OK);
    uint32_t value = 0xFFFF;
    ASSERT_EQ(DVA_RegRead(dma_, DVA_REGOP_READ32, 0x100, &value), ZNX_STATUS_OK);
    EXPECT_EQ(value, 5u);
    auto sent = sentLists();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[0][0].ulOp, DVA_REGOP_WRITE32);
    ASSERT_EQ(sent[1].size(), 1u);
    EXPECT_EQ(sent[1][0].ulOp, DVA_REGOP_READ32);

    // An immediate read overtakes the queued write, and reaches the driver without its flag.
    vboard::clearRequestLog();
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x100, 6), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_RegRead(dma_, DVA_REGOP_READ32 | DVA_REGOP_FLAG_IMMEDIATE, 0x100, &value), ZNX_STATUS_OK);
    // The 5 from the first part is still on the board while the 6 waits in the queue, so reading 5
    // shows which of the two went first.
    EXPECT_EQ(value, 5u);
    sent = sentLists();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0].ulOp, DVA_REGOP_READ32);
    ASSERT_EQ(DVA_RegFlushLocked(dma_), ZNX_STATUS_OK);
    EXPECT_EQ(boardRegister(0x100), 6u);

    // A batch after queued writes: one request for the queue, one for the batch, values in place.
    vboard::clearRequestLog();
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x104, 7), ZNX_STATUS_OK);
    // Register 0x100 got its 6 from the flush above, but the 7 for 0x104 is still queued, so the
    // batch reads it only if the queue goes out first.
    DvaRegOp batch[2] = {{DVA_REGOP_READ32, 0x100, 0}, {DVA_REGOP_READ32, 0x104, 0}};
    ASSERT_EQ(DVA_RegBatch(dma_, batch, 2), ZNX_STATUS_OK);
    EXPECT_EQ(batch[0].ulValue, 6u);
    EXPECT_EQ(batch[1].ulValue, 7u);
    EXPECT_EQ(lists(), 2u);
}

TEST_F(DvaRegTest, ThreadsSharingAListLoseNoOperation)
{
    // Each thread has its own range of 700 addresses, 2800 in all, and reads back after every
    // hundredth write, so submissions by one thread can fall among the writes of the others.
    constexpr uint32_t kThreads = 4, kWrites = 700;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (uint32_t i = 0; i < kWrites; ++i) {
                const uint32_t address = 0x4000 + 4 * (t * kWrites + i);
                // A thread whose write is refused stops quietly, and the final comparison finds
                // the gap: addresses are multiples of 4 and 0x5A5A is not, so the expected value
                // is never 0.
                if (DVA_RegWrite(dma_, DVA_REGOP_WRITE32, address, address ^ 0x5A5A) != ZNX_STATUS_OK)
                    return;
                if (i % 100 == 99) {
                    uint32_t value = 0;
                    DVA_RegRead(dma_, DVA_REGOP_READ32, address, &value);
                    if (value != (address ^ 0x5A5A))
                        return;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(DVA_RegFlushLocked(dma_), ZNX_STATUS_OK);
    for (uint32_t n = 0; n < kThreads * kWrites; ++n)
        ASSERT_EQ(boardRegister(0x4000 + 4 * n), (0x4000 + 4 * n) ^ 0x5A5A) << n;
}

TEST_F(DvaRegTest, EmptyFlushAndSkippedAccessMakeNoRequest)
{
    EXPECT_EQ(DVA_RegFlushLocked(dma_), ZNX_STATUS_OK);
    // Mode 1 makes the read and the batch succeed without a request. It is set back to 0 so that
    // the later calls on this record are not skipped as well.
    dma_->ulAccessMode = 1;
    uint32_t value = 77;
    EXPECT_EQ(DVA_RegRead(dma_, DVA_REGOP_READ32, 0x100, &value), ZNX_STATUS_OK);
    DvaRegOp op{DVA_REGOP_READ32, 0x100, 0};
    EXPECT_EQ(DVA_RegBatch(dma_, &op, 1), ZNX_STATUS_OK);
    dma_->ulAccessMode = 0;
    EXPECT_EQ(lists(), 0u);

    DVA_Drv* drv = nullptr;
    ASSERT_EQ(DVA_Create(&drv, "Zero", err_), ZNX_STATUS_OK);
    // Lets go of the list the record already has, so that a null psReg afterwards shows that the
    // refused creation left nothing behind.
    DVA_RegDestroy(drv);
    EXPECT_EQ(DVA_RegCreate(drv, 0), ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(drv->psReg, nullptr);
    DVA_Close(&drv);
    EXPECT_EQ(DVA_RegWrite(nullptr, DVA_REGOP_WRITE32, 0, 0), ZNX_STATUS_BAD_PARAMETER);

    // A count whose byte size does not fit the request is refused, not cut short.
    EXPECT_EQ(DVA_RegExecute(dma_, &op, 0x20000000u), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(lists(), 0u);
}

TEST_F(DvaRegTest, FailedSubmissionKeepsTheQueueAndRefusesTheNewWrite)
{
    // Values start at 1, so a register that was written can be told from an untouched one, which
    // reads 0.
    for (uint32_t i = 0; i < 1023; ++i)
        ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x1000 + 4 * i, i + 1), ZNX_STATUS_OK);
    // The fault is used up by one request: the write to 0x2000 meets it while submitting the full
    // list, and the next submission goes through.
    vboard::injectFault({"vhldma0_0", QVA_IOCTL_REGLIST, status::DeviceNotReady});
    EXPECT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x2000, 99), ZNX_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(dma_->psReg->ulUsedEntries, 1023u);
    EXPECT_EQ(boardRegister(0x1000), 0u);
    // The next write submits the kept queue; nothing was lost, and the refused write is not there.
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x2004, 100), ZNX_STATUS_OK);
    // The write to 0x2004 sent the 1023 kept ones and was then queued itself, so it needs this
    // flush to reach the board.
    ASSERT_EQ(DVA_RegFlushLocked(dma_), ZNX_STATUS_OK);
    EXPECT_EQ(boardRegister(0x1000), 1u);
    EXPECT_EQ(boardRegister(0x1000 + 4 * 1022), 1023u);
    EXPECT_EQ(boardRegister(0x2000), 0u);
    EXPECT_EQ(boardRegister(0x2004), 100u);
}

TEST_F(DvaRegTest, ReadFailureFromTheQueuedWritesIsReturned)
{
    ASSERT_EQ(DVA_RegWrite(dma_, DVA_REGOP_WRITE32, 0x100, 1), ZNX_STATUS_OK);
    // The fault strikes the request for the queued write, which goes out before the read, and the
    // read hands that status on.
    vboard::injectFault({"vhldma0_0", QVA_IOCTL_REGLIST, status::Unsuccessful});
    uint32_t value = 0;
    EXPECT_EQ(DVA_RegRead(dma_, DVA_REGOP_READ32, 0x100, &value), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(dma_->psReg->ulUsedEntries, 1u);
    // A malformed operation is refused by the driver as a bad argument.
    EXPECT_EQ(DVA_RegRead(dma_, 0xCD010203, 0x100, &value), ZNX_STATUS_BAD_ARGUMENT);
}

} // namespace
