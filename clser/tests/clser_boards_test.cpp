// The serial library over two virtual boards: every Camera Link channel is a port, numbered
// board by board, and each port reaches its own camera.
#include "clser_board_fixture.h"

namespace clsertest {
namespace {

// Runs the serial library over two boards with two channels each, one of which is not Camera Link.
// The suite sets both boards up once; the tests then open several ports side by side and check
// that numbering, commands and speeds do not mix.
class TwoBoards : public BoardTest {
protected:
    static void SetUpTestSuite()
    {
        useBoards({Board{0, 0, {"CameraLink", "CameraLink"}}, Board{1, 0, {"CoaXPress", "CameraLink"}}});
    }
};

TEST_F(TwoBoards, EveryCameraLinkChannelIsAPortWithItsIdentifier)
{
    uint32_t count = 0;
    ASSERT_EQ(clGetNumSerialPorts(&count), CL_ERR_NO_ERR);
    ASSERT_EQ(count, 3u) << "a CoaXPress channel has no Camera Link serial line";
    struct Port {
        uint32_t index;
        const char* id;
        const char* camera;
    };
    // The third port sits on the second channel of the second board, hence 2.2, while its camera
    // counts from zero and answers 1-1. Ports opened in this loop stay open until TearDown.
    for (const Port& p :
         {Port{0, "ZNX001.1.1", "VARNHOLT VCL-0-0\r\n"}, Port{1, "ZNX002.1.2", "VARNHOLT VCL-0-1\r\n"},
          Port{2, "ZNX003.2.2", "VARNHOLT VCL-1-1\r\n"}}) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(portIdentifier(p.index), p.id);
        hSerRef port = open(p.index);
        EXPECT_EQ(ask(port, "ID?"), p.camera);
    }
    EXPECT_EQ(portIdentifier(3), "error -10005");
}

TEST_F(TwoBoards, PortsKeepTheirOwnSettings)
{
    hSerRef first = open(0);
    hSerRef third = open(2);
    ASSERT_EQ(clSetBaudRate(first, CL_BAUDRATE_115200), CL_ERR_NO_ERR);
    ASSERT_EQ(clSetBaudRate(third, CL_BAUDRATE_19200), CL_ERR_NO_ERR);
    EXPECT_EQ(coreSpeed(first), 115200u);
    EXPECT_EQ(coreSpeed(third), 19200u);
    EXPECT_EQ(ask(first, "REG EXPOSURE 250"), "OK\r\n");
    // The first camera was just set to 250, so 1000 shows that the command did not reach this one.
    EXPECT_EQ(ask(third, "REG? EXPOSURE"), "1000\r\n") << "the cameras are apart";
}

} // namespace
} // namespace clsertest
