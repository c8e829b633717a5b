// The serial library on virtual boards of chosen variants: which rates are tried.
#include "clser_board_fixture.h"

#include <algorithm>

namespace clsertest {
namespace {

// Board 0 is of variant 0xC0015018, whose serial line stops at 460800; board 1 of 0xC001501A,
// which runs up to 921600.
class Variants : public BoardTest {
protected:
    static void SetUpTestSuite()
    {
        useBoards({Board{0, 0xC0015018, {"CameraLink"}}, Board{1, 0xC001501A, {"CameraLink"}}});
    }
};

TEST_F(Variants, SupportedRatesFollowTheBoardVariant)
{
    struct Case {
        uint32_t index;
        uint32_t mask;
    };
    for (const Case& c : {Case{0, 0x7F}, Case{1, 0xFF}}) {
        SCOPED_TRACE(portIdentifier(c.index));
        hSerRef port = open(c.index);
        ASSERT_EQ(clSetBaudRate(port, CL_BAUDRATE_19200), CL_ERR_NO_ERR);
        clearRatesSet();
        uint32_t mask = 0;
        ASSERT_EQ(clGetSupportedBaudRates(port, &mask), CL_ERR_NO_ERR);
        EXPECT_EQ(mask, c.mask);
        const std::vector<uint32_t> rates = ratesSet();
        EXPECT_EQ(std::count(rates.begin(), rates.end(), 921600u), c.mask == 0xFF ? 1 : 0);
        ASSERT_FALSE(rates.empty());
        EXPECT_EQ(rates.back(), 19200u);
        EXPECT_EQ(coreSpeed(port), 19200u) << "back at its earlier rate";
    }
}

} // namespace
} // namespace clsertest
