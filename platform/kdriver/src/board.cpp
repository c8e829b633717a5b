// Board model of the virtual board: configuration, and the parts each board and
// channel is made of.
#include "board.h"

#include "board_tables.h"
#include "flash_store.h"
#include "vh_registry.h"
#include "vh_virtual_board.h"

#include <strings.h>

namespace vhkd::detail {

BoardConfig defaultBoard(unsigned index)
{
    BoardConfig c;
    c.index = index;
    c.vendorId = kVendorXilinx;
    c.deviceId = kDefaultDeviceId;
    c.subsystemVendorId = kSubsystemVendor;
    c.subsystemId = kDefaultSubsystemId;
    c.order = index;
    c.firmwareRevision = kDefaultFirmwareRevision;
    c.serialNumber = "VB000" + std::to_string(index);
    c.cameras = {CameraKind::CameraLink};
    return c;
}

namespace {
CameraKind cameraKind(const std::string& text)
{
    if (strcasecmp(text.c_str(), "CoaXPress") == 0 || strcasecmp(text.c_str(), "CXP") == 0)
        return CameraKind::CoaXPress;
    if (strcasecmp(text.c_str(), "CameraLink") == 0 || strcasecmp(text.c_str(), "CL") == 0)
        return CameraKind::CameraLink;
    return CameraKind::None;
}

BoardConfig readBoard(const vhreg::Key& key, unsigned index)
{
    BoardConfig c = defaultBoard(index);
    uint32_t v = 0;
    if (key.getDword("Variant", v) == vhreg::Status::Ok) {
        if (const VariantIdentity* id = findVariant(v)) {
            c.deviceId = id->deviceId;
            c.subsystemId = id->subsystemId;
        }
    }
    key.getDword("DeviceId", c.deviceId);
    key.getDword("SubsystemId", c.subsystemId);
    key.getDword("VendorId", c.vendorId);
    key.getDword("SubsystemVendorId", c.subsystemVendorId);
    key.getDword("RevisionId", c.revisionId);
    key.getDword("Order", c.order);
    c.firmwareRevision = carriedFirmwareRevision(static_cast<uint16_t>(c.deviceId));
    key.getDword("FirmwareRevision", c.firmwareRevision);
    key.getString("SerialNumber", c.serialNumber);
    std::vector<std::string> cameras;
    if (key.getMultiString("Cameras", cameras) == vhreg::Status::Ok) {
        c.cameras.clear();
        for (const auto& text : cameras)
            c.cameras.push_back(cameraKind(text));
    }
    return c;
}
} // namespace

std::vector<BoardConfig> loadConfiguration()
{
    std::vector<BoardConfig> boards;
    if (!vhreg::Key::exists(vhreg::Hive::LocalMachine, kVirtualBoardKey)) {
        boards.push_back(defaultBoard(0));
        return boards;
    }
    for (unsigned i = 0; i < kMaxBoards; ++i) {
        auto key = vhreg::Key::open(vhreg::Hive::LocalMachine,
                                    std::string(kVirtualBoardKey) + "\\Board" + std::to_string(i));
        if (key)
            boards.push_back(readBoard(*key, i));
    }
    return boards;
}

void ensureServiceKey()
{
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, kServiceKey);
    if (!key)
        return;
    uint32_t number = 0;
    std::string text;
    if (key->getDword("LoggingEnabled", number) == vhreg::Status::NotFound)
        key->setDword("LoggingEnabled", 0);
    if (key->getDword("DebuggerAttached", number) == vhreg::Status::NotFound)
        key->setDword("DebuggerAttached", 0);
    if (key->getString("LogFileName", text) == vhreg::Status::NotFound)
        key->setString("LogFileName", "");
}

DmaChannel::DmaChannel(unsigned board, unsigned channel, bool coaxpress) : claim(board, channel)
{
    registers.load(dmaRegisterDefaults(coaxpress));
    acquisition = std::make_unique<Acquisition>(registers, events);
}

CxpChannel::CxpChannel()
{
    registers.load(cxpRegisterDefaults());
}

namespace {
// The calibration lasts a number of status reads rather than a time: the library polls the ready bit
// without a pause and every poll is logged, so a time would make the length of that log depend on the
// machine's speed (and a fast one could push a test's requests out of it).
constexpr int kDdrCalibrationReads = 16;
} // namespace

Board::Board(const BoardConfig& c) : config(c), pci(c)
{
    enumRegisters.load(enumRegisterDefaults(c.firmwareRevision));
    // DDR memory controller: status 0x2004 bit 0 (ready) drops while reset 0x2000 is held and
    // comes back a while after it is released, once the controller has calibrated.
    enumRegisters.onWrite(0x2000, [this](uint32_t, uint32_t value) {
        ddrCalibratingReads = kDdrCalibrationReads;
        ddrReset = (value & 1) != 0;
    });
    enumRegisters.onReadRange(0x2004, 0x2004, [this](uint32_t) -> uint32_t {
        if (ddrReset)
            return 0;
        int left = ddrCalibratingReads.load();
        while (left > 0 && !ddrCalibratingReads.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0 ? 0 : 1;
    });
    for (CameraKind kind : c.cameras) {
        Channel ch;
        ch.kind = kind;
        if (kind != CameraKind::None)
            ch.dma = std::make_unique<DmaChannel>(c.index, static_cast<unsigned>(channels.size()),
                                                  kind == CameraKind::CoaXPress);
        if (kind == CameraKind::CoaXPress)
            ch.cxp = std::make_unique<CxpChannel>();
        channels.push_back(std::move(ch));
    }
    flash = std::make_shared<BoardFlash>(*this);
}

std::string dmaName(unsigned board, unsigned channel)
{
    return "vhldma" + std::to_string(board) + "_" + std::to_string(channel);
}
std::string cxpName(unsigned board, unsigned channel)
{
    return "vhlcxp" + std::to_string(board) + "_" + std::to_string(channel);
}
std::string cxpUartName(unsigned board, unsigned channel)
{
    return "vhlcxpuart" + std::to_string(board) + "_" + std::to_string(channel);
}
std::string serialName(unsigned board, unsigned channel)
{
    return "vhlser" + std::to_string(board) + "_" + std::to_string(channel);
}

} // namespace vhkd::detail
