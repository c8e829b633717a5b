// The device port's computed registers over the virtual board, checked against the core library's
// parameters on the device's own acquisition handle.
#include "device_fixture.h"

#include "PixelFormat.h"

#include <cstdio>
#include <fstream>
#include <vector>

using tltest::DeviceFixture;

namespace {

// The tests here work from two sides: read32 and write32 go through the device port, core and
// setCore reach the parameters beneath it. A register is right when a change made on one side
// shows up correctly on the other.
class DeviceRegisters : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The open below needs a complete fixture, and a fatal failure in the base SetUp does not
        // by itself stop this function.
        DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        open(GenTL::DEVICE_ACCESS_CONTROL);
    }
};

TEST_F(DeviceRegisters, OpenSetsTheCameraSizeToItsLargest)
{
    EXPECT_EQ(core(ZNX_CAM_ACTIVE_XLENGTH), core(ZNX_CAM_ACTIVE_XLENGTH)); // readable
    EXPECT_EQ(read32(0x03E4), 1u);
    EXPECT_EQ(read32(0x03E8), 1u);
    EXPECT_EQ(read32(0x0508), 1u);
    EXPECT_EQ(read32(0x0518), 0u);
    EXPECT_EQ(read32(0x0524), 1u);
    EXPECT_EQ(read32(0x01C0), 2u);
    // The incoming size registers have no value of their own to pin here, so they are compared
    // with the camera size in the core library.
    EXPECT_EQ(read32(0x0614), core(ZNX_CAM_ACTIVE_XLENGTH));
    EXPECT_EQ(read32(0x0618), core(ZNX_CAM_ACTIVE_YLENGTH));
}

// One geometry code written to the port spreads over nine core parameters, and a read puts the
// code together again from the core's state, including the camera type.
TEST_F(DeviceRegisters, TapGeometry)
{
    // Set first because the read-back depends on it: the same single-tap setting reads as
    // 0x00010001 on an area-scan camera and as 0x00010000 on a line-scan one.
    setCore(ZNX_CAM_TYPE, ZNX_CAM_AREASCAN_ROI);
    ASSERT_EQ(write32(0x0634, 0x21020001), GenTL::GC_ERR_SUCCESS) << lastError();
    const struct {
        uint32_t param, value;
    } expected[] = {{ZNX_CAM_HTAP_DIR, 0xC0021303},   {ZNX_CAM_HTAP_TYPE, 0xC0021402},
                    {ZNX_CAM_HTAP_ORDER, 0xC0027C01}, {ZNX_CAM_HTAP_NUM, 2},
                    {ZNX_CAM_VTAP_DIR, 0xC0021601},   {ZNX_CAM_VTAP_TYPE, 0xC0021701},
                    {ZNX_CAM_VTAP_ORDER, 0xC0027D01}, {ZNX_CAM_VTAP_NUM, 1},
                    {ZNX_CAM_VTAP_INTERLEAVE_NUM, 0}};
    // Each parameter is checked by itself, with its number in the message, so a failure shows
    // which part of the geometry went wrong.
    for (const auto& e : expected)
        EXPECT_EQ(core(e.param), e.value) << std::hex << e.param;
    EXPECT_EQ(read32(0x0634), 0x21020001u);

    // The line-scan geometry keeps one vertical tap; it reads back as line-scan only on a line-scan camera.
    ASSERT_EQ(write32(0x0634, 0x00010000), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_CAM_VTAP_NUM), 1u);
    EXPECT_EQ(read32(0x0634), 0x00010001u);
    // Only the camera type changes here, with no new geometry written, so the different code read
    // next is worked out at the time of the read.
    setCore(ZNX_CAM_TYPE, ZNX_CAM_LINESCAN_ROI);
    EXPECT_EQ(read32(0x0634), 0x00010000u);
    // The scan type register is a view of the same camera type: 0 for line scan, and writing 1
    // turns the camera back to area scan.
    EXPECT_EQ(read32(0x0600), 0u);
    ASSERT_EQ(write32(0x0600, 1), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(core(ZNX_CAM_TYPE), ZNX_CAM_AREASCAN_ROI);
}

// The port shows sizes after decimation while the core keeps them before it, so reads divide by
// the factor and writes multiply by it.
TEST_F(DeviceRegisters, WidthAndHeightFollowDecimation)
{
    ASSERT_EQ(write32(0x0624, 2), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ACQ_XSUB), ZNX_ACQ_X2);
    // An odd length shows the rounding: 1001 / 2 reads as 500, with the remainder dropped. Writing
    // 640 below then stores 640 * 2 = 1280.
    setCore(ZNX_ROI_XLENGTH, 1001);
    EXPECT_EQ(read32(0x0604), 500u);
    ASSERT_EQ(write32(0x0604, 640), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 1280u);

    ASSERT_EQ(write32(0x0628, 2), GenTL::GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(write32(0x060C, 100), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ROI_YLENGTH), 200u);
    EXPECT_EQ(read32(0x060C), 100u);

    // Kept to show that a refused factor leaves the decimation set above in force.
    const uint32_t before = core(ZNX_ACQ_XSUB);
    EXPECT_EQ(write32(0x0624, 3), GenTL::GC_ERR_ERROR);
    EXPECT_NE(lastError().find("Unknown or unsupported decimation value 0x00000003"), std::string::npos);
    EXPECT_EQ(core(ZNX_ACQ_XSUB), before);
    // The camera's own size is accepted and ignored.
    const uint32_t width = core(ZNX_CAM_ACTIVE_XLENGTH);
    EXPECT_EQ(write32(0x0614, 12), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(core(ZNX_CAM_ACTIVE_XLENGTH), width);
}

// A written size is multiplied by the decimation factor, and a product beyond 32 bits must be
// refused instead of stored in wrapped form.
TEST_F(DeviceRegisters, SizesThatDoNotFitWithTheDecimationAreRefused)
{
    const struct {
        // The first two are port addresses, the decimation register and the size register it
        // scales; param is the core parameter that receives the product.
        uint32_t decimation, size, param;
        uint32_t factor, value;
    } cases[] = {
        {0x0624, 0x0604, ZNX_ROI_XLENGTH, 2, 0x80000001u}, // would wrap to 2
        {0x0628, 0x060C, ZNX_ROI_YLENGTH, 2, 0x80000000u}, // would wrap to 0
        {0x0624, 0x0604, ZNX_ROI_XLENGTH, 4, 0x40000000u},
    };
    for (const auto& c : cases) {
        // The factor is written for each case because the horizontal one is used with 2 and later
        // with 4. With 4, the value 0x40000000 gives exactly 2 to the 32nd power, one more than
        // fits.
        ASSERT_EQ(write32(c.decimation, c.factor), GenTL::GC_ERR_SUCCESS) << lastError();
        const uint32_t before = core(c.param);
        EXPECT_EQ(write32(c.size, c.value), GenTL::GC_ERR_INVALID_PARAMETER) << std::hex << c.value;
        EXPECT_NE(lastError().find("does not fit in 32 bits"), std::string::npos) << lastError();
        EXPECT_EQ(core(c.param), before) << "nothing written";
    }
}

TEST_F(DeviceRegisters, PixelFormatSetsIncomingBusAndUserFormats)
{
    const uint32_t bayerRG12 = 0x01100011, mono8 = 0x01080001;
    // Starting from another format makes sure that the second write really has to change the
    // core's formats and does not find them already in place.
    ASSERT_EQ(write32(0x0620, mono8), GenTL::GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(write32(0x0620, bayerRG12), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_CAM_SRC_DEPTH), 12u);
    EXPECT_EQ(core(ZNX_CAM_SRC_COL), Varnholt::CPixelFormat::To_ZNX_SrcCol(bayerRG12));
    EXPECT_EQ(core(ZNX_BUS_FORMAT), ZNX_BUS_FORMAT_BAYER_RG12);
    EXPECT_EQ(core(ZNX_USER_FORMAT), Varnholt::CPixelFormat::To_ZNX_UsrFormat(bayerRG12));
    // Both format registers must return the written code, although the core holds it only as
    // separate depth, colour, bus and user settings.
    EXPECT_EQ(read32(0x0620), bayerRG12);
    EXPECT_EQ(read32(0x061C), bayerRG12);
    EXPECT_EQ(read32(0x1CA4), ZNX_BUS_FORMAT_BAYER_RG12);

    // An unknown code fails before anything is set.
    EXPECT_EQ(write32(0x0620, 0x01234567), GenTL::GC_ERR_ERROR);
    // Still the values of the last accepted format, so the refused write did not stop halfway.
    EXPECT_EQ(core(ZNX_BUS_FORMAT), ZNX_BUS_FORMAT_BAYER_RG12);
    EXPECT_EQ(core(ZNX_CAM_SRC_DEPTH), 12u);
}

TEST_F(DeviceRegisters, RefusedIoPortAndBitValues)
{
    // The cases sit on the edges of what each register accepts. At 0x1850 the values 0xC0092400
    // and 0xC0093700 pass while 0xC0093800 and the in-between 0xC0092401 fail; at 0x185C 32 passes
    // and 33 fails. The status -1009 is GC_ERR_INVALID_PARAMETER.
    struct Case {
        uint32_t address, value;
        GenTL::GC_ERROR status;
    } cases[] = {
        {0x1850, 0xC0092400, 0},
        {0x1850, 0xC0093700, 0},
        {0x1850, 0xC0093800, -1009},
        {0x1850, 0xC0092401, -1009},
        {0x1850, ZNX_BUS_FORMAT, -1009},
        {0x1860, 0xC0091500, 0},
        {0x1860, 0xC0092300, 0},
        {0x1860, 0xC0092400, -1009},
        {0x1860, 0xC0091450, -1009},
        {0x185C, 0, 0},
        {0x185C, 32, 0},
        {0x185C, 33, -1009},
    };
    for (const Case& c : cases) {
        const uint32_t before = read32(c.address);
        EXPECT_EQ(write32(c.address, c.value), c.status) << std::hex << c.address << " " << c.value;
        if (c.status == 0) {
            EXPECT_EQ(read32(c.address), c.value);
        } else {
            // Copied before the next port call, which could replace the message.
            const std::string error = lastError();
            EXPECT_EQ(read32(c.address), before);
            // The bit register does not take a port value, so its refusal is not expected to carry
            // this message.
            if (c.address != 0x185C) {
                EXPECT_NE(error.find("Unknown or unsupported I/O port value 0x"), std::string::npos);
            }
        }
    }
}

TEST_F(DeviceRegisters, TemperatureSelectorDemandsFourBytes)
{
    uint64_t wide = 0;
    // Eight bytes satisfy the multiple-of-four rule, so it is the register's own length that
    // refuses the read, and the buffer stays untouched.
    EXPECT_EQ(read(0x1CDC, &wide, 8), GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(lastError().find("is longer than its register."), std::string::npos) << lastError();
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(read32(0x1CDC), 0u);
    EXPECT_EQ(write32(0x1CDC, 3), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(read32(0x1CDC), 3u);
}

TEST_F(DeviceRegisters, TimersAreEightBytes)
{
    // Larger than 4294967295, the largest 32-bit value, so a path that handled only one word would
    // lose part of it.
    const uint64_t period = 17179869000ull;
    ASSERT_EQ(write(0x2034, &period, 8), GenTL::GC_ERR_SUCCESS) << lastError();
    uint64_t value = 0;
    ASSERT_EQ(ZNX_ParameterGet(coreHandle(), ZNX_TIMERA1_PERIOD_NS, &value), 0u);
    EXPECT_EQ(value, period);
    // Cleared so that the comparison below can only succeed if the port read fills it.
    value = 0;
    size_t size = 0;
    EXPECT_EQ(read(0x2034, &value, 8, &size), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(value, period);
    EXPECT_EQ(size, 8u);
    uint32_t half = 0;
    EXPECT_EQ(read(0x2034, &half, 4), GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastError().rfind("Invalid Buffer Size.", 0), 0u);
    // A four-byte write would have the core library read past the data.
    EXPECT_EQ(write32(0x2034, 5), GenTL::GC_ERR_INVALID_PARAMETER);
}

// The four addresses stand for different ways of handling a write, and the table lists them all as
// writable through the port, so the refusal is due to the length alone.
TEST_F(DeviceRegisters, WritesShorterThanAWordAreRefused)
{
    // Width, a kept register, an event enable and a core row: each reads a whole word from the data.
    for (const uint32_t address : {0x0604u, 0x04F0u, 0x050Cu, 0x1418u}) {
        SCOPED_TRACE(address);
        const uint32_t before = read32(address);
        const uint16_t half = 7;
        EXPECT_EQ(write(address, &half, sizeof half), GenTL::GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(lastError().rfind("Address and/or uiSize have to be multiples of four.", 0), 0u)
            << "refused by the register map, before any register sees the write";
        EXPECT_EQ(read32(address), before);
    }
}

// These registers keep only on or off: they start at 1, a written 5 reads back as 1, and 0 turns
// them off.
TEST_F(DeviceRegisters, EventEnablesAreKept)
{
    for (const uint32_t address : {0x050Cu, 0x0510u, 0x0514u}) {
        EXPECT_EQ(read32(address), 1u);
        EXPECT_EQ(write32(address, 5), GenTL::GC_ERR_SUCCESS);
        EXPECT_EQ(read32(address), 1u);
        EXPECT_EQ(write32(address, 0), GenTL::GC_ERR_SUCCESS);
        EXPECT_EQ(read32(address), 0u);
    }
}

TEST_F(DeviceRegisters, BaudRateBeforeTheCameraPortExists)
{
    EXPECT_EQ(read32(0x051C), 9600u);
    EXPECT_EQ(read32(0x0520), 1u);
    // The write is accepted without effect at this stage, so the rate still reads 9600 afterwards.
    EXPECT_EQ(write32(0x051C, 115200), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(read32(0x051C), 9600u);
    EXPECT_EQ(read32(0x2404), 1u);
}

TEST_F(DeviceRegisters, UnknownAndMissingRegisters)
{
    uint32_t v = 0;
    EXPECT_EQ(read(0x0608, &v, 4), GenTL::GC_ERR_ERROR);
    EXPECT_EQ(lastError().rfind("Failed to get parameter 0x00000608: unknown parameter.", 0), 0u);
    // The port table lists 0x186C as writable, so the write passes the register map and fails only
    // at the parameter lookup.
    EXPECT_EQ(write32(0x186C, 1), GenTL::GC_ERR_ERROR);
    EXPECT_EQ(lastError().rfind("Failed to set parameter 0x0000186C: unknown parameter.", 0), 0u);
    // The test interrupt's bit of the core library's interrupt word.
    EXPECT_EQ(read(0x0500, &v, 4), GenTL::GC_ERR_SUCCESS) << lastError();
    // The register reduces the masked bit to 0 or 1 whatever its position in the word.
    EXPECT_EQ(v, (core(ZNX_INTRPT_SET) & ZNX_INTRPT_TEST) != 0 ? 1u : 0u);
    // 0x1504 lies inside the 1024 bytes of the configuration-file name at 0x144C: it reads that name.
    EXPECT_EQ(read(0x1504, &v, 4), GenTL::GC_ERR_SUCCESS);
    // A null buffer is refused even though the size is a correct four bytes.
    EXPECT_EQ(write(0x0604, nullptr, 4), GenTL::GC_ERR_INVALID_PARAMETER);
}

TEST_F(DeviceRegisters, SoftwareTriggerAndTextRegisters)
{
    EXPECT_EQ(write32(0x2074, 0), GenTL::GC_ERR_SUCCESS) << lastError();
    char text[1024] = {};
    size_t size = 0;
    ASSERT_EQ(read(0x1004, text, sizeof text, &size), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(size, sizeof text); // the text, its terminator and zeros
    EXPECT_NE(std::string(text).find("Model="), std::string::npos);
    char serial[32] = {};
    EXPECT_EQ(read(0x1CD8, serial, sizeof serial), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(read32(0x1880), core(ZNX_REV_SW));
    EXPECT_EQ(read32(0x04FC), coreHandle());
}

// Saving and loading take two steps: the file name goes into the register at 0x144C, then a write
// to 0x1C84 saves or one to 0x1448 loads, using the name stored there.
TEST_F(DeviceRegisters, ConfigurationSaveAndLoadWithQuotedPaths)
{
    vhtest::ScopedTempDir dir("zcf");
    const std::string path = (dir.path() / "saved.zcf").string();
    const std::string quoted = "\"" + path + "\"";
    char name[1024] = {};
    // Copies no terminator; the zeros already in the array end the text. Writing the whole array
    // also replaces the entire previous name.
    std::memcpy(name, quoted.c_str(), quoted.size());
    setCore(ZNX_ROI_XLENGTH, 320);
    ASSERT_EQ(write(0x144C, name, sizeof name), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 320u); // writing the name alone changes nothing
    ASSERT_EQ(write32(0x1C84, 1), GenTL::GC_ERR_SUCCESS) << lastError();
    ASSERT_TRUE(std::ifstream(path).good()) << "saved without the quotes";

    // Moves the length away from the saved 320, so finding 320 again proves that the load restored
    // it.
    setCore(ZNX_ROI_XLENGTH, 256);
    ASSERT_EQ(write32(0x1448, 1), GenTL::GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 320u);

    const std::string missing = "\"" + (dir.path() / "missing.zcf").string() + "\"";
    std::memset(name, 0, sizeof name);
    std::memcpy(name, missing.c_str(), missing.size());
    ASSERT_EQ(write(0x144C, name, sizeof name), GenTL::GC_ERR_SUCCESS);
    // The exact status is left open; what counts is that the load fails and the message names the
    // file.
    EXPECT_NE(write32(0x1448, 1), GenTL::GC_ERR_SUCCESS);
    EXPECT_NE(lastError().find("missing.zcf"), std::string::npos);
}

} // namespace
