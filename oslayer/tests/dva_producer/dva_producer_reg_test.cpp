// The GenTL producer's build of driver access: every register list goes out with one request
// code, read values are preset, write values pass unchanged, DMA-channel records send nothing.
#include "../dva/dva_fixture.h"

#include <cstring>

using namespace vhkd;

namespace {

// Checks the producer's register path by looking at the requests as they were logged, not only at
// return values. A batch on the board record leaves as one list, whose operations are copied back
// out of the request's input bytes. The log keeps that input as sent, so a preset read value can
// be told from the driver's answer, which lands in the caller's own array. Further tests cover
// channel records, null records and opening a port by number.
class DvaProducerRegTest : public dvatest::DvaDmaTest {
protected:
    static std::vector<vboard::LoggedRequest> lists()
    {
        std::vector<vboard::LoggedRequest> out;
        // Collects lists sent with any of the three codes, so one sent with the wrong code is
        // still counted and then fails the comparison of the code.
        for (const auto& r : vboard::requestLog())
            if (r.code == DVACXP_IOCTL_REGLIST || r.code == QVA_IOCTL_REGLIST ||
                r.code == DVAENUM_IOCTL_REGLIST)
                out.push_back(r);
        return out;
    }
    static std::vector<DvaRegOp> opsOf(const vboard::LoggedRequest& r)
    {
        std::vector<DvaRegOp> ops(r.input.size() / sizeof(DvaRegOp));
        std::memcpy(ops.data(), r.input.data(), ops.size() * sizeof(DvaRegOp));
        return ops;
    }
};

TEST_F(DvaProducerRegTest, PciReadBatchGoesOutAsOneListWithTheFixedCode)
{
    vboard::clearRequestLog();
    uint32_t id[6] = {};
    ASSERT_EQ(DVA_PciIdRead(board_, id), ZNX_STATUS_OK);
    auto sent = lists();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].device, "vhlenum0");
    EXPECT_EQ(sent[0].code, DVACXP_IOCTL_REGLIST);
    // An operation is three 32-bit words, 12 bytes, so 60 bytes hold five reads. The output has
    // the same size because the answers come back in the operations themselves.
    EXPECT_EQ(sent[0].input.size(), 60u);
    EXPECT_EQ(sent[0].outSize, 60u);
    for (const DvaRegOp& op : opsOf(sent[0]))
        EXPECT_EQ(op.ulValue, 0xFFFFFFFFu) << "read values go out preset, whatever the caller put there";
    EXPECT_EQ(id[0], 0x10EEu) << "the driver answers the reads in place";
}

TEST_F(DvaProducerRegTest, WriteValuesReachTheDriverUnchangedAndUntouchedReadsStayAllOnes)
{
    vboard::clearRequestLog();
    // A read of a register the board does not have leaves the value word as the driver got it.
    DvaRegOp ops[3] = {{DVA_REGOP_WRITE32, 0x2000, 0x1234},
                       {DVA_REGOP_READ32, 0x7FFFFFF0, 7},
                       {DVA_REGOP_READ32, 0x000C, 9}};
    const ZnxStatus st = DVA_RegBatch(board_, ops, 3);
    auto sent = lists();
    // The batch's status is only printed, not required to be OK, since the checks that follow
    // concern what was sent. The 7 and 9 in the reads must have been replaced by all ones, while
    // the write keeps its 0x1234.
    ASSERT_EQ(sent.size(), 1u) << st;
    const auto out = opsOf(sent[0]);
    EXPECT_EQ(out[0].ulValue, 0x1234u);
    EXPECT_EQ(out[1].ulValue, 0xFFFFFFFFu);
    EXPECT_EQ(out[2].ulValue, 0xFFFFFFFFu);
    // Only a successful batch is expected to have filled the caller's array. The unanswered read
    // then shows the preset value and not the caller's 7.
    if (st == ZNX_STATUS_OK) {
        EXPECT_EQ(ops[1].ulValue, 0xFFFFFFFFu);
    }
}

TEST_F(DvaProducerRegTest, DmaChannelRecordsSendNothing)
{
    vboard::clearRequestLog();
    DvaRegOp op{DVA_REGOP_READ32, 0x0, 0};
    // The two calls answer differently for a channel record: a batch is skipped as a success,
    // while an execute is refused.
    EXPECT_EQ(DVA_RegBatch(dma_, &op, 1), ZNX_STATUS_OK);
    EXPECT_EQ(DVA_RegExecute(dma_, &op, 1), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(lists().empty());
}

TEST_F(DvaProducerRegTest, EnumPortOpensTheNumberedDevice)
{
    // The boards are numbered 0 and 3, so port 3 has to be found by its number; as a position in
    // this list of two it would not exist.
    configure({dvatest::BoardSpec{0}, dvatest::BoardSpec{3, 1}});
    DVA_Drv* drv = nullptr;
    ASSERT_EQ(DVA_Create(&drv, "Enum", err_), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_OpenEnumPort(drv, 3), ZNX_STATUS_OK);
    EXPECT_STREQ(drv->szPortName, "vhlenum3");
    DVA_Destroy(&drv);
}

TEST_F(DvaProducerRegTest, ANullRecordIsABadArgumentToEveryRoutineOfTheRegisterPath)
{
    DvaChildRequest request{};
    DvaRegOp op{DVA_REGOP_READ32, 0x0, 0};
    EXPECT_EQ(DVA_OpenEnumPort(nullptr, 0), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_OpenChildPortByType(nullptr, nullptr, &request), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_RegExecute(nullptr, &op, 1), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_RegBatch(nullptr, &op, 1), ZNX_STATUS_BAD_PARAMETER);
}

} // namespace
