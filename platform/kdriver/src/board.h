// Board model of the virtual board: configuration, and the parts each board and
// channel is made of.
#pragma once

#include "acquisition.h"
#include "claim.h"
#include "cxp_camera.h"
#include "event_queue.h"
#include "pci_config.h"
#include "register_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vhkd::detail {

class BoardFlash;

enum class CameraKind { None, CameraLink, CoaXPress };

struct BoardConfig {
    unsigned index = 0; // N of vhlenumN
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t revisionId = 0;
    uint32_t subsystemVendorId = 0;
    uint32_t subsystemId = 0;
    uint32_t order = 0;
    uint32_t firmwareRevision = 0;
    std::string serialNumber;
    std::vector<CameraKind> cameras;
};

// The default board: the main family with one Camera Link camera.
BoardConfig defaultBoard(unsigned index);
// Boards configured in the registry stand-in; the default board when its key is missing.
std::vector<BoardConfig> loadConfiguration();
// Creates the driver's service key with its values when missing.
void ensureServiceKey();

struct DmaChannel {
    DmaChannel(unsigned board, unsigned channel, bool coaxpress);
    RegisterFile registers;
    std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
    ChannelClaim claim;
    // Last member: its thread stops before the registers and events go.
    std::unique_ptr<Acquisition> acquisition;
};

struct CxpChannel {
    CxpChannel();
    RegisterFile registers;
    CxpCamera camera;
};

struct Channel {
    CameraKind kind = CameraKind::None;
    std::unique_ptr<DmaChannel> dma;
    std::unique_ptr<CxpChannel> cxp;
};

struct Board {
    explicit Board(const BoardConfig& config);
    BoardConfig config;
    PciConfig pci;
    RegisterFile enumRegisters;
    std::vector<Channel> channels;
    std::atomic<uint32_t> manageChildDevices{0};
    std::atomic<bool> writeEnabled{false};
    // DDR memory controller: held in reset, or ready once this many more status reads have seen it
    // calibrating.
    std::atomic<bool> ddrReset{false};
    std::atomic<int> ddrCalibratingReads{0};
    // Configuration flash and SPI controllers (flash_store.cpp); last, it hooks the registers.
    std::shared_ptr<BoardFlash> flash;
};

// Child device names.
std::string dmaName(unsigned board, unsigned channel);
std::string cxpName(unsigned board, unsigned channel);
std::string cxpUartName(unsigned board, unsigned channel);
std::string serialName(unsigned board, unsigned channel);

} // namespace vhkd::detail
