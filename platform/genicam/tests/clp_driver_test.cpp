// The virtual camera's CLProtocol driver against scripted camera answers: what it accepts as a
// register read, and answers that arrive a byte at a time.
#include "clp_scripted_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kIdentity = "Varnholt;VirtualCL;VCL-1;1.0.0;SN0001\r\n";

TEST(ClpDriver, RegisterAnswersAreTwoHexDigitsPerByte)
{
    struct Case {
        const char* answer;
        int32_t status;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0A0b", CLPD_OK, {0x0A, 0x0B}}, {"FFfe", CLPD_OK, {0xFF, 0xFE}},
        {"ERR", CLPD_ERR_REFUSED, {}},   {"0A0", CLPD_ERR_IO, {}}, // short
        {" A0B", CLPD_ERR_IO, {}},                                 // a blank is no digit
        {"+1-1", CLPD_ERR_IO, {}},                                 // nor is a sign
        {"0x0B", CLPD_ERR_IO, {}},                                 // nor a prefix
        {"0G0B", CLPD_ERR_IO, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string script = kIdentity + c.answer + "\r\n";
        clptest::ScriptedLine line(script.data(), script.size(), 64);
        CLPD_Connection* connection = nullptr;
        ASSERT_EQ(clpdConnect(&line.Serial(), "Varnholt#VirtualCL#VCL-1##", &connection), CLPD_OK);
        uint8_t bytes[2] = {0x55, 0x55};
        EXPECT_EQ(clpdReadRegister(connection, 0x40, bytes, 2), c.status);
        if (c.status == CLPD_OK) {
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), c.bytes);
        }
        EXPECT_EQ(line.Written(), "IDN?\rRD 40 2\r");
        clpdDisconnect(connection);
    }
}

TEST(ClpDriver, AnswersArrivingAByteAtATimeAreReassembled)
{
    const std::string script = kIdentity;
    clptest::ScriptedLine line(script.data(), script.size(), 1);
    char id[64] = {};
    uint32_t size = sizeof id;
    ASSERT_EQ(clpdProbeDevice(&line.Serial(), "Varnholt####", id, &size, 1000), CLPD_OK);
    EXPECT_STREQ(id, "Varnholt#VirtualCL#VCL-1#1.0.0#SN0001");
    EXPECT_EQ(size, 38u);
}

} // namespace
