// Cross-width helper: a client of the core library of its own width (libznxlx64.so or
// libznxlw32.so) on the virtual board.
//   xw_board acquire <01|13> <frames>   one board of that family; acquires the frames through
//                                       check-and-wait and checks each image's pattern and frame
//                                       counter; prints "acquired <n>"
//   xw_board claim                      opens board 1, channel 1 and prints "opened", or "refused"
//                                       with the core's report; holds it until its input ends
#include "vh_kdriver.h"
#include "vh_registry.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;
std::string g_lastReport;

void keepReport(const char*, uint32_t, const char* text)
{
    g_lastReport = text ? text : "";
}

int fail(const std::string& what)
{
    std::printf("failed: %s [%s]\n", what.c_str(), g_lastReport.c_str());
    return 1;
}

bool set32(ZnxHandle h, uint32_t param, uint32_t value)
{
    return ZNX_ParameterSet(h, param, &value) == ZNX_STATUS_OK;
}

// One board of the family, configured in this width's view of the registry.
bool configure(const std::string& family)
{
    vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
    auto key =
        vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
    if (!key)
        return false;
    if (family == "13") {
        key->setDword("Variant", 0xC0015017); // the CompactPCI Serial board
        key->setDword("FirmwareRevision", 0x022100);
    } else {
        key->setDword("Variant", 0xC0015009); // a PCI Express board of the Deca family
        key->setDword("FirmwareRevision", 0x021901);
        key->setString("Family", "Strixon-CL-Deca");
    }
    vhkd::vboard::reload();
    return true;
}

int acquire(const std::string& family, uint32_t frames)
{
    if (!configure(family))
        return fail("configuration");
    ZnxHandle h = 0;
    if (ZNX_Create(&h, keepReport) != ZNX_STATUS_OK || ZNX_Open(h) != ZNX_STATUS_OK)
        return fail("open");
    if (!set32(h, ZNX_CAM_ACTIVE_XLENGTH, kWidth) || !set32(h, ZNX_CAM_ACTIVE_YLENGTH, kHeight) ||
        !set32(h, ZNX_ROI_XLENGTH, kWidth) || !set32(h, ZNX_ROI_YLENGTH, kHeight) ||
        !set32(h, ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8) || !set32(h, ZNX_ACQ_NUM_BUFFERS, 4) ||
        !set32(h, ZNX_ACQ_BLOCKING, 1) ||
        ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr) != ZNX_STATUS_OK)
        return fail("camera set-up");
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    if (ZNX_StreamRead(h, ZNX_START, nullptr) != ZNX_STATUS_OK)
        return fail("start");
    int previous = -1;
    for (uint32_t n = 0; n < frames; ++n) {
        uint32_t bits = 0;
        if (ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits) != ZNX_STATUS_OK || bits != ZNX_INTRPT_BUFFER_READY)
            return fail("wait for image " + std::to_string(n));
        uint64_t out[2] = {};
        void* object = nullptr;
        if (ZNX_StreamRead(h, ZNX_BUFFER_GET, out) != ZNX_STATUS_OK ||
            ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object) != ZNX_STATUS_OK)
            return fail("buffer of image " + std::to_string(n));
        const auto* image = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(out[0]));
        const uint8_t frame = image[0]; // the first pixel of a full frame is its counter
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (image[y * kWidth + x] != vhkd::vboard::cameraSample(x, y, frame, 8))
                    return fail("pattern of image " + std::to_string(n) + " at " + std::to_string(x) + "," +
                                std::to_string(y));
        if (previous >= 0 && uint8_t(frame - previous) < 1)
            return fail("frame counter of image " + std::to_string(n) + " did not move on");
        previous = frame;
        if (ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object) != ZNX_STATUS_OK)
            return fail("release of image " + std::to_string(n));
    }
    // The board's DMA program lies above 4 GiB in bus addresses, out of reach of a 32-bit pointer.
    uint32_t high = 0;
    if (!vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, 0x4000C, high) || high == 0)
        return fail("program address below 4 GiB");
    if (ZNX_StreamRead(h, ZNX_STOP, nullptr) != ZNX_STATUS_OK)
        return fail("stop");
    const std::string fault = vhkd::vboard::acquisitionStats(0, 0).fault;
    if (!fault.empty())
        return fail("DMA engine: " + fault);
    if (ZNX_Destroy(&h) != ZNX_STATUS_OK)
        return fail("close");
    std::printf("acquired %u\n", frames);
    return 0;
}

int claim()
{
    ZnxHandle h = 0;
    uint32_t board = ZNX_BOARD_NUMBER_1, channel = ZNX_CHANNEL_NUMBER_1;
    ZNX_Create(&h, keepReport);
    ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board);
    ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel);
    const bool opened = ZNX_Open(h) == ZNX_STATUS_OK;
    if (opened)
        std::printf("opened\n");
    else
        std::printf("refused %s\n", g_lastReport.c_str());
    std::fflush(stdout);
    char line[64];
    while (opened && std::fgets(line, sizeof line, stdin)) {
    }
    ZNX_Destroy(&h);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "acquire" && argc == 4)
        return acquire(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    if (command == "claim" && argc == 2)
        return claim();
    std::fprintf(stderr, "usage: xw_board acquire <01|13> <frames> | claim\n");
    return 2;
}
