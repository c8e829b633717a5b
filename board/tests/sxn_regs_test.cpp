// Register shadow and commit, and the logical-to-register results, checked on what reaches the
// virtual board: the register lists the library submits and the board's register file.
#include "sxn_client_fixture.h"

#include <cstring>
#include <set>
#include <utility>

#include "vh_kdriver_wire.h"

using namespace sxntest;

namespace {

using Write = std::pair<uint32_t, uint32_t>; // address, value

// Register writes submitted to a device, in order, from the request log.
std::vector<Write> writes(const std::string& device = "vhldma0_0")
{
    std::vector<Write> out;
    for (const auto& rq : vhkd::vboard::requestLog()) {
        // Register lists reach a device through two request codes, and both must count. Requests
        // of other kinds carry no register operations and are skipped.
        if (rq.device != device ||
            (rq.code != vhkd::ioctl::ChildRegList && rq.code != vhkd::ioctl::EnumRegList))
            continue;
        // The bound admits whole records alone, so a short remainder at the end is not read past.
        for (size_t i = 0; i + sizeof(vhkd::RegOp) <= rq.input.size(); i += sizeof(vhkd::RegOp)) {
            vhkd::RegOp op;
            // Copied out because the logged input is raw bytes with no promise of alignment for a
            // RegOp.
            std::memcpy(&op, rq.input.data() + i, sizeof op);
            if (vhkd::regop::opClass(op.op) == vhkd::regop::ClassWrite)
                out.emplace_back(op.address, op.value);
        }
    }
    return out;
}

std::vector<Write> writesTo(const std::vector<Write>& all, std::set<uint32_t> addresses)
{
    std::vector<Write> out;
    // Keeps order and repeats, which the pulse-train test needs, since it expects two writes to
    // one address.
    for (const Write& w : all)
        if (addresses.count(w.first))
            out.push_back(w);
    return out;
}

uint32_t dmaRegister(uint32_t address)
{
    uint32_t value = 0;
    // Reads the board's register file, which holds the last value that arrived, while writes()
    // shows what was submitted and in which order. A failed read marks the test as failed and
    // yields 0.
    EXPECT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, address, value));
    return value;
}

// Every DMA register of the commit order.
const std::set<uint32_t> kCommitOrder = {
    0x20000, 0x20008, 0x20004, 0x2000C, 0x20300, 0x20018, 0x18214, 0x18200, 0x18204, 0x20014,
    0x20010, 0x20200, 0x20204, 0x4000C, 0x40008, 0x1000,  0x3000,  0x3004,  0x18100, 0x18104,
    0x18600, 0x18300, 0x18324, 0x18304, 0x18308, 0x1831C, 0x18320, 0x18328, 0x18408, 0x1830C,
    0x18310, 0x18314, 0x18400, 0x18318, 0x1820C, 0x18208, 0x18210, 0x18218, 0x1821C, 0x18404,
    0x18018, 0x1801C, 0x18004, 0x18008, 0x18010, 0x1800C, 0x18014, 0x40000};

// Adds commit helpers that empty the request log first, so a following writes() shows that one
// commit. A test that needs earlier writes must collect them before calling a helper again.
class Registers : public ClientTest {
protected:
    ZnxHandle openLogged()
    {
        // Cleared before the open because the open itself performs the first full commit.
        vhkd::vboard::clearRequestLog();
        ZnxHandle h = open();
        return h;
    }
    // The value is passed as 64 bits for any parameter. One that takes 32 bits reads the low half,
    // which comes first on a little-endian machine.
    static ZnxStatus commit(ZnxHandle h, uint32_t param, uint64_t value)
    {
        vhkd::vboard::clearRequestLog();
        return ZNX_ParameterSet(h, param | ZNX_PARAM_FLAG_COMMIT, &value);
    }
    static ZnxStatus commitAll(ZnxHandle h)
    {
        vhkd::vboard::clearRequestLog();
        // No value is changed, so what reaches the log was still pending from earlier sets or from
        // a failed commit.
        return ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
    }
};

TEST_F(Registers, FirstCommitWritesEveryRegisterAndLaterOnesOnlyWhatChanged)
{
    const ZnxHandle h = openLogged();
    std::set<uint32_t> written;
    for (const Write& w : writes())
        written.insert(w.first);
    for (uint32_t address : kCommitOrder)
        EXPECT_TRUE(written.count(address)) << std::hex << address;
    EXPECT_EQ(dmaRegister(0x20010), 0u);
    // The DMA control word goes after every other register of the commit.
    const auto all = writes();
    // Ends as the index of the last control-word write. The loop over kCommitOrder has already
    // checked that there is one, so 0 is not mistaken for a position.
    size_t control = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].first == 0x40000)
            control = i;
    for (size_t i = control + 1; i < all.size(); ++i)
        EXPECT_FALSE(kCommitOrder.count(all[i].first)) << std::hex << all[i].first;

    ASSERT_EQ(commit(h, ZNX_TIMERA1_PERIOD_NS, 2000), 0) << lastReport();
    // 2000 ns at 8 ns per clock is 250, and that register is the single write. Committing again
    // with nothing changed submits no write at all.
    EXPECT_EQ(writes(), (std::vector<Write>{{0x18004, 250}}));
    EXPECT_EQ(dmaRegister(0x18004), 250u);
    ASSERT_EQ(commitAll(h), 0);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Registers, FailedCommitMakesTheNextOneRewriteEverything)
{
    const ZnxHandle h = open();
    // After a failed submission the shadow cannot tell which writes reached the board. Comparing
    // against it would skip registers that still hold old values, so the next commit must send the
    // whole list.
    vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1});
    EXPECT_NE(commit(h, ZNX_TIMERA1_PERIOD_NS, 2000), 0);
    vhkd::vboard::clearFaults();
    ASSERT_EQ(commitAll(h), 0) << lastReport();
    std::set<uint32_t> written;
    for (const Write& w : writes())
        written.insert(w.first);
    for (uint32_t address : kCommitOrder)
        EXPECT_TRUE(written.count(address)) << std::hex << address;
    // The failed set left no trace: the period is the one from before it.
    EXPECT_EQ(dmaRegister(0x18004), 125u);
    EXPECT_EQ(get64(h, ZNX_TIMERA1_PERIOD_NS), 1000u);
}

// With the board clock of 8 ns: times become whole clocks, rounded to the nearest.
TEST_F(Registers, TimesBecomeClocksAndReadBackAsTheBoardUsesThem)
{
    const ZnxHandle h = open();
    // 1003 / 8 = 125.375 becomes 125 and reads back as 1000, while 1004 / 8 = 125.5 becomes 126
    // and reads back as 1008. Likewise 2500 ns gives 313 clocks, or 2504 ns, and 3 ns rounds down
    // to zero.
    struct Case {
        uint32_t param;
        uint64_t ns;
        uint32_t reg;
        uint32_t clocks;
        uint64_t back;
    } cases[] = {
        {ZNX_TIMERA1_PERIOD_NS, 1003, 0x18004, 125, 1000},
        {ZNX_TIMERA1_PERIOD_NS, 1004, 0x18004, 126, 1008},
        {ZNX_TIMERM1_WIDTH_NS, 2500, 0x18008, 313, 2504},
        {ZNX_TIMERM2_WIDTH_NS, 3, 0x1800C, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(commit(h, c.param, c.ns), 0) << lastReport();
        EXPECT_EQ(dmaRegister(c.reg), c.clocks) << c.ns;
        EXPECT_EQ(get64(h, c.param), c.back) << c.ns;
    }
    EXPECT_EQ(dmaRegister(0x18014), 1u) << "a zero M2 width is flagged";
    // 0x800000000 ns is 2^35, which divided by 8 makes 2^32 clocks, one more than a 32-bit
    // register can hold.
    EXPECT_EQ(commit(h, ZNX_TIMERA1_PERIOD_NS, 0x800000000ull), 13);
    EXPECT_TRUE(reported("Timer A1 Period (34359738368) is out of range."));
}

TEST_F(Registers, GlitchFilterOfTheCounterKind)
{
    const ZnxHandle h = open();
    ASSERT_EQ(commit(h, ZNX_FGTRIG_SRC, ZNX_FGTRIG_SRC_TTLIN_CH1_0), 0) << lastReport();
    // Committed first so that 200 is a real change. An unchanged value would cause no write, and
    // the log check below would find nothing.
    ASSERT_EQ(commit(h, ZNX_FGTRIG_FILTER_NS, 400), 0) << lastReport();
    ASSERT_EQ(commit(h, ZNX_FGTRIG_FILTER_NS, 200), 0) << lastReport();
    EXPECT_EQ(writesTo(writes(), {0x18404}), (std::vector<Write>{{0x18404, 2621}}));
    EXPECT_EQ(get64(h, ZNX_FGTRIG_FILTER_NS), 200u);
    // 50 ns is refused with a report instead of being raised to the smallest possible filter.
    EXPECT_EQ(commit(h, ZNX_FGTRIG_FILTER_NS, 50), 3);
    EXPECT_TRUE(reported("Too small Frame Grabber Trigger Filter NS Setting (50)"));
}

TEST_F(Registers, CameraTriggerMultiplierAndDivider)
{
    const ZnxHandle h = open();
    // In these rows the upper half of the word is twice the multiplier, and the rate is divider /
    // multiplier times 0x400000, rounded down: 4/1 gives 0x1000000, 2/3 gives 0x2AAAAA and 2/2
    // gives 0x400000.
    struct Case {
        uint32_t m, d, word, mode, rate;
    } cases[] = {{1, 4, 0x20002, 6, 0x1000000}, {3, 2, 0x60004, 0, 0x2AAAAA}, {2, 2, 0x40004, 1, 0x400000}};
    for (const Case& c : cases) {
        // Set without a commit, so that multiplier and divider reach the board together and no
        // mixed ratio is programmed in between.
        ASSERT_EQ(set32(h, ZNX_CAMTRIG_MULTIPLIER, c.m), 0);
        ASSERT_EQ(commit(h, ZNX_CAMTRIG_DIVIDER, c.d), 0) << lastReport();
        EXPECT_EQ(dmaRegister(0x18300), c.word) << c.m << "/" << c.d;
        EXPECT_EQ(dmaRegister(0x18324), c.mode) << c.m << "/" << c.d;
        EXPECT_EQ(dmaRegister(0x18304), c.rate) << c.m << "/" << c.d;
    }
    EXPECT_EQ(commit(h, ZNX_CAMTRIG_MULTIPLIER, 0), 3);
}

TEST_F(Registers, TimerA1SoftwareTriggerFiresOnce)
{
    const ZnxHandle h = open();
    ASSERT_EQ(commit(h, ZNX_TIMERA1_SWTRIG, 1), 0) << lastReport();
    EXPECT_EQ(writesTo(writes(), {0x1801C}), (std::vector<Write>{{0x1801C, 1}}));
    // The parameter falls back to 0 once the trigger has been written. Left at 1, it would claim a
    // trigger that is no longer pending.
    EXPECT_EQ(get32(h, ZNX_TIMERA1_SWTRIG), 0u);
    ASSERT_EQ(commitAll(h), 0);
    EXPECT_TRUE(writesTo(writes(), {0x1801C}).empty());
}

TEST_F(Registers, TimerA1PulseTrainSwitch)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PULSE_COUNT, 5), 0);
    // Switching the mode takes three writes in order: 1 to the mode register, the trigger, then
    // 0x501, where the count 5 sits above the low byte. The register file would show just the last
    // of them, so the log is checked.
    ASSERT_EQ(commit(h, ZNX_TIMERA1_MODE, ZNX_TIMERA1_MODE_N_PULSES), 0) << lastReport();
    EXPECT_EQ(writesTo(writes(), {0x18018, 0x1801C}),
              (std::vector<Write>{{0x18018, 1}, {0x1801C, 1}, {0x18018, 0x501}}));
    // With the mode already active, a new count needs a single write, 0x701, and no further
    // trigger.
    ASSERT_EQ(commit(h, ZNX_TIMERA1_PULSE_COUNT, 7), 0);
    EXPECT_EQ(writesTo(writes(), {0x18018, 0x1801C}), (std::vector<Write>{{0x18018, 0x701}}));
}

TEST_F(Registers, TwoVerticalTapsBecomeTwoHorizontalOnesOfHalfTheLines)
{
    const ZnxHandle h = open();
    for (auto [p, v] : std::vector<std::pair<uint32_t, uint32_t>>{{ZNX_CAM_ACTIVE_XLENGTH, 1024},
                                                                  {ZNX_CAM_ACTIVE_YLENGTH, 768},
                                                                  {ZNX_ROI_XLENGTH, 1024},
                                                                  {ZNX_ROI_YLENGTH, 768},
                                                                  {ZNX_CAM_VTAP_NUM, 2}})
        ASSERT_EQ(set32(h, p, v), 0);
    // The five sizes are stored first and committed together, so no intermediate geometry reaches
    // the board.
    ASSERT_EQ(commitAll(h), 0) << lastReport();
    // Two vertical taps deliver two lines at once, so the board sees 2 x 1024 = 2048 pixels per
    // line and 768 / 2 = 384 lines.
    EXPECT_EQ(dmaRegister(0x20004), 2048u);
    EXPECT_EQ(dmaRegister(0x2000C), 384u);
    EXPECT_EQ((dmaRegister(0x10000) >> 8) & 0x1F, 2u) << "two taps";
    // The conversion must not leak into the stored values. The caller reads back the sizes it set,
    // and converting stored values in place would double the width again on the next commit.
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 1024u);
    EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), 768u);
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_XLENGTH), 1024u);
    EXPECT_EQ(get32(h, ZNX_CAM_ACTIVE_YLENGTH), 768u);
}

TEST_F(Registers, RegionOfInterestIsClampedToTheActiveArea)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_ROI_SRC_XOFFSET, 100), 0);
    ASSERT_EQ(commit(h, ZNX_ROI_XLENGTH, 640), 0) << lastReport();
    // An offset of 100 in a 640-pixel line leaves 540. The clamped width is also what the get
    // returns, so a caller should read it back after the commit.
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), 540u);
    EXPECT_EQ(dmaRegister(0x20000), 100u);
    EXPECT_EQ(dmaRegister(0x20004), 540u);
    // An offset equal to the active width leaves no pixel at all, so it is refused and not
    // clamped.
    EXPECT_EQ(commit(h, ZNX_ROI_SRC_XOFFSET, 640), 6);
    EXPECT_TRUE(reported("Source ROI X Offset (640) Exceeds Active Area (640)"));
}

TEST_F(Registers, LineTriggerIsTranslatedOnEveryPass)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_LINETRIG_SRC, ZNX_LINETRIG_TIMER), 0);
    ASSERT_EQ(commit(h, ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC_LINETRIG), 0) << lastReport();
    EXPECT_EQ(dmaRegister(0x18308), 12u);
    // The second commit starts from the stored source again. Had the first replaced it with its
    // translation, the get below would no longer return the line trigger.
    ASSERT_EQ(commitAll(h), 0);
    EXPECT_EQ(dmaRegister(0x18308), 12u);
    EXPECT_EQ(get32(h, ZNX_CAMTRIG_SRC), ZNX_CAMTRIG_SRC_LINETRIG);
}

TEST_F(Registers, DataRateTestNeverEnablesFifoOverflowOrSyncLost)
{
    const ZnxHandle h = open();
    uint32_t bits = ZNX_INTRPT_FIFO_OVERFLOW | ZNX_INTRPT_SYNC_LOST;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bits), 0) << lastReport();
    // Bits 0x1000 and 0x4 belong to the two interrupts just enabled. The register has its own
    // layout: global enable is 0x80000000 in the parameter but 0x8000 here.
    EXPECT_EQ(dmaRegister(0x1000) & 0x1004, 0x1004u);
    EXPECT_EQ(dmaRegister(0x1000) & 0x8002, 0x8002u) << "global enable and buffer ready";
    ASSERT_EQ(commit(h, ZNX_DATARATE_TEST, 1), 0) << lastReport();
    // The test mode masks both interrupts even though they were enabled before it, and the second
    // enable register at 0x3004 must follow the first.
    EXPECT_EQ(dmaRegister(0x1000) & 0x1004, 0u);
    EXPECT_EQ(dmaRegister(0x3004), dmaRegister(0x1000));
    EXPECT_EQ(dmaRegister(0x40000) >> 31, 1u);
}

TEST_F(Registers, ProgramsAreNotRebuiltWhileAcquiring)
{
    const ZnxHandle h = open();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    // Kept to show that the refused commit leaves the running program in place. Bit 0 of the
    // control word stays set too, so the acquisition goes on.
    const uint32_t program = dmaRegister(0x40008);
    EXPECT_EQ(commit(h, ZNX_ROI_XLENGTH, 320), 22);
    EXPECT_EQ(dmaRegister(0x40008), program);
    EXPECT_EQ(dmaRegister(0x40000) & 1, 1u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(dmaRegister(0x40000) & 0x10001, 0u);
    // The same set succeeds after the stop, so the refusal came from the running acquisition and
    // not from the value.
    EXPECT_EQ(commit(h, ZNX_ROI_XLENGTH, 320), 0) << lastReport();
}

} // namespace
