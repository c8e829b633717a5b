// Flash of one virtual board: its contents mapped from a file beside the registry stand-in's files,
// the factory records of a new file, the hooks into the enumeration registers, the power cycle and
// the test hooks of vh_virtual_flash.h.
#include "flash_store.h"

#include "board.h"
#include "board_tables.h"
#include "flash_image.h"
#include "flash_parallel.h"
#include "flash_spi.h"
#include "machine.h"
#include "vh_registry.h"
#include "vh_virtual_board.h"
#include "vh_virtual_flash.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace vhkd::detail {

namespace {

// Keeps a board's flash contents in a shared file mapping and connects them to the register
// interface. FlashStore does the storage, with inversion and range checks; BoardFlash opens it,
// fills in missing factory records, then builds the flash and SPI models and hooks them into the
// enumeration registers. Those hooks, the power cycle and the test functions share one mutex,
// which guards the models' state and the contents. A power cycle looks for firmware images in the
// flash and takes over their revisions, as a board would when it loads them.
constexpr size_t kTotal = FlashStore::kParallelSize + 4 * FlashStore::kSpiSize;
constexpr uint32_t kMainImageOffset = 0x800000; // parallel flash, bytes
constexpr uint32_t kPropertyWord = 0x3F0000;    // parallel flash, words
// The serial record starts 0x20 words below the property record. Its header takes 8 of them, which
// leaves room for 24 characters before the two would overlap; the SPI pair below has the same
// spacing in bytes.
constexpr uint32_t kSerialWord = 0x3EFFE0;
constexpr uint32_t kPropertyByte = 0x3FF000; // SPI flash, bytes
constexpr uint32_t kSerialByte = 0x3FEFE0;
constexpr uint32_t kDefaultSecondaryRevision = 0x00030600;

size_t regionOffset(unsigned region)
{
    // Region 0 is the 16 MiB parallel flash and the 4 MiB SPI regions follow it, so region 3
    // starts at 16 + 2 * 4 = 24 MiB.
    return region == 0 ? 0 : FlashStore::kParallelSize + (region - 1) * FlashStore::kSpiSize;
}

std::string boardKeyPath(unsigned index)
{
    return std::string(kVirtualBoardKey) + "\\Board" + std::to_string(index);
}

// The board's family and variant: the board key's "Family" and "Variant", by default those of
// its PCI device.
void familyOf(const BoardConfig& config, std::string& family, std::string& variant)
{
    // The defaults are set first, so a board without a registry key still has a family and a
    // variant.
    if (config.deviceId == 0x7024) {
        family = "Strixon-CL-Deca";
        variant = "CPCIS";
    } else {
        family = "Strixon-CL-Dual";
        variant = "PCIe";
    }
    if (auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, boardKeyPath(config.index))) {
        key->getString("Family", family);
        key->getString("Variant", variant);
    }
}

} // namespace

// ---- FlashStore ----------------------------------------------------------------------------

FlashStore::FlashStore(const std::string& path, bool& created)
{
    created = false;
    // The exclusive create succeeds only when the file was missing, which is how `created` is
    // known; otherwise the existing file is opened. On any failure in this constructor base_ stays
    // null and ok() is false.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        created = true;
    else
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // A new or short file is extended with zero bytes, which read as erased flash; a longer file
    // keeps its size. Without the full length, touching mapped pages past the end of the file
    // would raise SIGBUS.
    if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < kTotal && ::ftruncate(fd, kTotal) != 0)) {
        ::close(fd);
        return;
    }
    // The mapping stays valid after the descriptor is closed, and being shared it carries each
    // change back to the file.
    void* p = ::mmap(nullptr, kTotal, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return;
    base_ = static_cast<uint8_t*>(p);
    size_ = kTotal;
}

FlashStore::~FlashStore()
{
    if (base_ != nullptr)
        ::munmap(base_, size_);
}

uint8_t* FlashStore::at(unsigned region, size_t offset) const
{
    // Checks nothing: callers must have tested the mapping, the region and the offset first.
    return base_ + regionOffset(region) + offset;
}

uint8_t FlashStore::get(unsigned region, size_t offset) const
{
    // Anything outside the region reads as erased flash, so an offset that runs off the end never
    // reaches the next region.
    if (!base_ || region >= kRegions || offset >= regionSize(region))
        return 0xFF;
    return static_cast<uint8_t>(~*at(region, offset));
}

void FlashStore::set(unsigned region, size_t offset, uint8_t value)
{
    // Writes outside the region are dropped without a sign to the caller.
    if (!base_ || region >= kRegions || offset >= regionSize(region))
        return;
    *at(region, offset) = static_cast<uint8_t>(~value);
}

void FlashStore::erase(unsigned region, size_t offset, size_t size)
{
    if (!base_ || region >= kRegions || offset >= regionSize(region))
        return;
    // Zero is the stored form of 0xFF. The size is cut at the end of the region, so an erase
    // cannot spill into the one behind it.
    std::memset(at(region, offset), 0, std::min(size, regionSize(region) - offset));
}

void FlashStore::read(unsigned region, size_t offset, void* data, size_t size) const
{
    auto* out = static_cast<uint8_t*>(data);
    // Goes byte by byte through get(), which undoes the inversion and fills whatever lies past the
    // region with 0xFF.
    for (size_t i = 0; i < size; ++i)
        out[i] = get(region, offset + i);
}

void FlashStore::write(unsigned region, size_t offset, const void* data, size_t size)
{
    const auto* in = static_cast<const uint8_t*>(data);
    // Replaces the bytes outright, setting bits as well as clearing them, unlike program().
    for (size_t i = 0; i < size; ++i)
        set(region, offset + i, in[i]);
}

// ---- BoardFlash ----------------------------------------------------------------------------

BoardFlash::BoardFlash(Board& board) : board_(board)
{
    std::error_code ec;
    const std::filesystem::path dir = vhreg::storeDirectory();
    // An error here is not acted on; if the directory is unusable, opening the store fails and
    // ok() reports it.
    std::filesystem::create_directories(dir, ec);
    bool created = false;
    store_ = std::make_unique<FlashStore>(
        (dir / ("vboard" + std::to_string(board.config.index) + ".flash")).string(), created);
    uint32_t secondary = kDefaultSecondaryRevision;
    secondary_ = {secondary, secondary};
    if (auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, boardKeyPath(board.config.index))) {
        // The common value serves both controllers, and the numbered values read after it take
        // precedence for their own controller.
        key->getDword("SecondaryRevision", secondary);
        secondary_ = {secondary, secondary};
        key->getDword("SecondaryRevision1", secondary_[0]);
        key->getDword("SecondaryRevision2", secondary_[1]);
    }
    // Without a mapping no records are written and no hooks installed, so parallel_ and both
    // controllers stay null. Callers have to test store()->ok() before using the flash.
    if (!store_->ok())
        return;
    (void)created;
    seed();
    install();
}

// Defined here, where the flash and SPI types are complete; the header only declares them, and
// unique_ptr needs the full type to delete its object.
BoardFlash::~BoardFlash() = default;

bool BoardFlash::writeEnabled() const
{
    return board_.writeEnabled.load();
}

// The factory's records: property text and serial number, where the board's family keeps them,
// written where that place is still erased (a new file, or one a board of another family used).
void BoardFlash::seed()
{
    // Looks at the contents, not at whether the file is new. A record already present is therefore
    // kept, even if the registry values it was made from have changed since.
    auto erased = [this](unsigned region, size_t offset, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (store_->get(region, offset + i) != 0xFF)
                return false;
        return true;
    };
    std::string family, variant;
    familyOf(board_.config, family, variant);
    // The model names the board's technology ("CL", "CXP") for the GenTL producer; the
    // simulation mark lets a test offer a CoaXPress board without one.
    std::string model = board_.config.deviceId == 0x7024 ? "SXN13-CL-Deca" : "SXN05-CL-Dual";
    std::string simulation = "No";
    if (auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, boardKeyPath(board_.config.index))) {
        key->getString("Model", model);
        key->getString("Simulation", simulation);
    }
    const std::string properties = "Name=Strixon\nFamily=" + family + "\nVariant=" + variant +
                                   "\nModel=" + model + "\nSimu=" + simulation + "\n";
    FlashStore& s = *store_;
    // Stores one byte of the record per flash word, in the low half with the high half 0: four
    // words of length, four of byte sum, both low byte first, then the text. "AB" gives 2, 0, 0,
    // 0, then 0x83, 0, 0, 0, then 0x41, 0x42.
    auto parallelRecord = [&](uint32_t word, const std::string& text) {
        uint32_t sum = 0;
        for (unsigned char c : text)
            sum += c;
        auto put = [&](uint32_t w, uint8_t low) {
            s.set(0, 2 * size_t(w), 0);
            s.set(0, 2 * size_t(w) + 1, low);
        };
        const uint32_t n = static_cast<uint32_t>(text.size());
        for (unsigned i = 0; i < 4; ++i) {
            put(word + i, static_cast<uint8_t>(n >> (8 * i)));
            put(word + 4 + i, static_cast<uint8_t>(sum >> (8 * i)));
        }
        for (size_t k = 0; k < text.size(); ++k)
            put(word + 8 + static_cast<uint32_t>(k), static_cast<uint8_t>(text[k]));
    };
    // Packed bytes here: a 4-byte length, a 4-byte sum, then the text. The sum takes characters as
    // signed, so a byte 0xE9 adds -23 where the parallel record adds 233; for plain ASCII the two
    // agree.
    auto spiRecord = [&](uint32_t address, const std::string& text) {
        int32_t sum = 0;
        for (char c : text)
            sum += static_cast<signed char>(c);
        const uint32_t n = static_cast<uint32_t>(text.size());
        const uint32_t u = static_cast<uint32_t>(sum);
        // Length and sum are copied from memory, so they are stored in the byte order of the host.
        s.write(1, address, &n, 4);
        s.write(1, address + 4, &u, 4);
        s.write(1, address + 8, text.data(), text.size());
    };
    if (board_.config.deviceId == 0x0600) {
        // Sixteen bytes are the eight header words. A written record has zero high bytes there, so
        // it can no longer pass as erased.
        if (erased(0, 2 * size_t(kPropertyWord), 16))
            parallelRecord(kPropertyWord, properties);
        if (erased(0, 2 * size_t(kSerialWord), 16))
            parallelRecord(kSerialWord, board_.config.serialNumber);
    } else if (board_.config.deviceId == 0x7024) {
        if (erased(1, kPropertyByte, 8))
            spiRecord(kPropertyByte, properties);
        if (erased(1, kSerialByte, 8))
            spiRecord(kSerialByte, board_.config.serialNumber);
    }
}

void BoardFlash::install()
{
    const bool parallelBoard = board_.config.deviceId == 0x0600;
    if (parallelBoard) {
        // The order of devices_ matters: entries 0 and 1 go to the first controller for masks 8
        // and 0x10, entries 2 and 3 to the second. A parallel board has SPI flashes only on mask
        // 8, which are regions 1 and 3; regions 2 and 4 have no device there.
        parallel_ = std::make_unique<ParallelFlash>(*this);
        devices_.push_back(std::make_unique<SpiFlash>(*this, 1));
        devices_.push_back(std::make_unique<SpiRevision>(*this, 1));
        devices_.push_back(std::make_unique<SpiFlash>(*this, 3));
        devices_.push_back(std::make_unique<SpiRevision>(*this, 2));
    } else {
        for (unsigned region = 1; region <= 4; ++region)
            devices_.push_back(std::make_unique<SpiFlash>(*this, region));
    }
    // The controllers borrow plain pointers. devices_ owns the objects, and they stay where they
    // are even when the vector grows.
    spi_[0] = std::make_unique<SpiController>(0xF010, devices_[0].get(), devices_[1].get());
    spi_[1] = std::make_unique<SpiController>(0xF018, devices_[2].get(), devices_[3].get());

    RegisterFile& regs = board_.enumRegisters;
    if (parallel_) {
        ParallelFlash* p = parallel_.get();
        // The hook takes the mutex and the models below it read BoardFlash state without locking.
        // The mutex is not recursive, so code called from here must not lock it again.
        auto write = [this, p](uint32_t address, uint32_t value) {
            std::lock_guard<std::mutex> lock(mutex_);
            p->writeRegister(address, value);
        };
        auto read = [this, p](uint32_t address) {
            std::lock_guard<std::mutex> lock(mutex_);
            return p->readRegister(address);
        };
        regs.onWriteRange(ParallelFlash::kPageRegister, ParallelFlash::kPageRegister, write);
        regs.onWriteRange(ParallelFlash::kWindowFirst, ParallelFlash::kWindowLast, write);
        regs.onReadRange(ParallelFlash::kWindowFirst, ParallelFlash::kWindowLast, read);
    }
    for (auto& c : spi_) {
        // The hooks keep this raw pointer and `this`, so they may run only while the BoardFlash
        // exists.
        SpiController* ctrl = c.get();
        auto write = [this, ctrl](uint32_t address, uint32_t value) {
            std::lock_guard<std::mutex> lock(mutex_);
            ctrl->writeRegister(address, value);
        };
        auto read = [this, ctrl](uint32_t address) {
            std::lock_guard<std::mutex> lock(mutex_);
            return ctrl->readRegister(address);
        };
        const uint32_t b = ctrl->base();
        regs.onWriteRange(b, b + 4, write);
        regs.onReadRange(b, b + 4, read);
        // Registered apart from the range above, because one range from base to base + 16 would
        // cover the other controller: 0xF010 to 0xF020 includes 0xF018 and 0xF01C.
        regs.onReadRange(b + 16, b + 16, read);
    }
}

bool BoardFlash::powerCycle()
{
    if (!store_->ok())
        return false;
    // Reads the header first to learn the image's size, and parses the whole image only if that
    // size fits between the offset and the end of the region. Erased or random contents thus
    // cannot cause a huge allocation or a read past the region.
    auto imageAt = [this](unsigned region, uint32_t offset, flashimage::Header& h) {
        flashimage::Header peek{};
        uint8_t head[sizeof peek];
        store_->read(region, offset, head, sizeof head);
        if (!flashimage::peek(head, sizeof head, peek) ||
            peek.imageSize > FlashStore::regionSize(region) - offset)
            return false;
        std::vector<uint8_t> image(peek.imageSize);
        store_->read(region, offset, image.data(), image.size());
        return flashimage::parse(image.data(), image.size(), h);
    };
    // Taken here, so callers must not already hold the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    BoardConfig& c = board_.config;
    flashimage::Header h{};
    const bool parallelBoard = c.deviceId == 0x0600;
    // The main image lies in the upper half of the parallel flash, or at the start of region 2 on
    // a board without one. If no valid image is found, the board keeps the revisions it had.
    if ((parallelBoard && imageAt(0, kMainImageOffset, h)) || (!parallelBoard && imageAt(2, 0, h))) {
        c.firmwareRevision = h.revision;
        c.revisionId = h.designId;
        board_.enumRegisters.load({{0x0004, h.revision, true}});
        // The PCI revision ID is one byte wide, so only the low 8 bits of the design ID appear
        // there, while the configuration keeps the whole value.
        const uint8_t id = static_cast<uint8_t>(h.designId);
        board_.pci.writeBytes(kPciRevisionId, &id, 1);
    }
    // Regions 1 and 3 hold the images of the two secondary FPGAs. Each is judged alone, so a bad
    // image leaves just that controller's revision as it was.
    if (parallelBoard)
        for (unsigned k = 0; k < 2; ++k)
            if (imageAt(k == 0 ? 1 : 3, 0, h))
                secondary_[k] = h.revision;
    // Writes the revisions back even if no image was found. The constructor reads the two
    // secondary values from the same key, so they outlast this object.
    if (auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, boardKeyPath(c.index))) {
        key->setDword("FirmwareRevision", c.firmwareRevision);
        key->setDword("RevisionId", c.revisionId);
        key->setDword("SecondaryRevision1", secondary_[0]);
        key->setDword("SecondaryRevision2", secondary_[1]);
    }
    return true;
}

} // namespace vhkd::detail

// ---- test hooks ------------------------------------------------------------------------------

namespace vhkd::vboard {

namespace {
detail::BoardFlash* flashOf(unsigned board)
{
    auto b = detail::Machine::instance().board(board);
    // Null covers a missing board, a board without flash and a store that could not be mapped, so
    // the hooks below need one test. The plain pointer does not keep the board alive.
    return b && b->flash && b->flash->store()->ok() ? b->flash.get() : nullptr;
}
} // namespace

bool flashRead(unsigned board, Flash flash, uint32_t offset, void* data, size_t size)
{
    detail::BoardFlash* f = flashOf(board);
    const auto region = static_cast<unsigned>(flash);
    // The offset is tested first so that the subtraction cannot wrap. In an SPI region, offset
    // 0x3FFFF0 leaves 16 bytes: a size of 16 passes and 32 fails with nothing copied.
    if (!f || offset > detail::FlashStore::regionSize(region) ||
        size > detail::FlashStore::regionSize(region) - offset)
        return false;
    std::lock_guard<std::mutex> lock(f->mutex());
    f->store()->read(region, offset, data, size);
    return true;
}

bool flashWrite(unsigned board, Flash flash, uint32_t offset, const void* data, size_t size)
{
    detail::BoardFlash* f = flashOf(board);
    const auto region = static_cast<unsigned>(flash);
    if (!f || offset > detail::FlashStore::regionSize(region) ||
        size > detail::FlashStore::regionSize(region) - offset)
        return false;
    std::lock_guard<std::mutex> lock(f->mutex());
    // Bypasses the flash commands: no unlock, write enable or erase is needed, and the busy state
    // is not touched.
    f->store()->write(region, offset, data, size);
    return true;
}

bool powerCycle(unsigned board)
{
    detail::BoardFlash* f = flashOf(board);
    // Does not lock, because BoardFlash::powerCycle() takes the mutex itself and a second lock in
    // the same thread would be an error.
    return f != nullptr && f->powerCycle();
}

bool flashStuckBusy(unsigned board, bool stuck)
{
    detail::BoardFlash* f = flashOf(board);
    if (!f)
        return false;
    std::lock_guard<std::mutex> lock(f->mutex());
    // While set, status reads of the parallel flash and the SPI flashes keep reporting busy,
    // whatever their poll counts say.
    f->setStuckBusy(stuck);
    return true;
}

bool spiProgramIgnored(unsigned board, bool ignored)
{
    detail::BoardFlash* f = flashOf(board);
    if (!f)
        return false;
    std::lock_guard<std::mutex> lock(f->mutex());
    // Page programs are then accepted and go busy as usual but leave the contents unchanged;
    // sector erases still work.
    f->setSpiProgramIgnored(ignored);
    return true;
}

uint32_t secondaryRevision(unsigned board, unsigned controller)
{
    detail::BoardFlash* f = flashOf(board);
    // The answer 0 also stands for a controller number other than 1 or 2, so it does not prove
    // that the board exists.
    if (!f)
        return 0;
    std::lock_guard<std::mutex> lock(f->mutex());
    return f->secondaryRevision(controller);
}

std::vector<std::string> boardFamilies()
{
    auto& machine = detail::Machine::instance();
    std::vector<std::pair<uint32_t, std::string>> boards; // (board-order answer, family)
    for (unsigned index : machine.boardIndexes()) {
        auto b = machine.board(index);
        // An index may no longer yield a board by the time it is looked up; such a board is left
        // out of the list.
        if (!b)
            continue;
        std::string family, variant;
        detail::familyOf(b->config, family, variant);
        boards.emplace_back(b->config.order, family + ":" + variant);
    }
    // Stable, so boards with equal order values keep the sequence in which the machine listed
    // them.
    std::stable_sort(boards.begin(), boards.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> families;
    for (auto& b : boards)
        families.push_back(std::move(b.second));
    return families;
}

} // namespace vhkd::vboard
