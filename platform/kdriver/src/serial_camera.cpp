// The virtual camera's serial line: a pseudo-terminal per camera and a thread that answers
// the commands arriving on its far end.
#include "serial_camera.h"

#include "vh_virtual_serial.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vhkd::detail {

namespace {

// Identity of the virtual camera, as its register space and IDN? give it.
constexpr const char* kManufacturer = "Varnholt";
constexpr const char* kFamily = "VirtualCL";
constexpr const char* kModel = "VCL-1";
constexpr const char* kVersion = "1.0.0";

// Size of the register space in bytes. readBytes refuses a range that runs past it: RD 1FE 2 is
// answered, RD 1FE 3 gives "ERR".
constexpr size_t kSpaceSize = 0x200;
// Each text field keeps its last byte zero, so a text holds at most 31 characters; putText cuts
// longer ones.
constexpr size_t kTextSize = 0x20;
constexpr size_t kWritableStart = 0x100;
constexpr size_t kWritableEnd = 0x118; // up to TLParamsLocked; scan type and taps are fixed
constexpr size_t kMaxRead = 256;

struct NamedRegister {
    const char* name;
    size_t address;
    uint32_t initial;
};
constexpr NamedRegister kNamedRegisters[] = {
    {"WIDTH", 0x100, 640}, {"HEIGHT", 0x104, 480},    {"PIXELFORMAT", 0x108, 0x01080001},
    {"GAIN", 0x10C, 0},    {"EXPOSURE", 0x110, 1000},
};

// Pairs the decimal rate used in the commands with the termios constant that sets it on the line.
struct Rate {
    uint32_t rate;
    speed_t code;
};
// The camera's UART stops at 230400 baud.
constexpr Rate kRates[] = {{9600, B9600},   {19200, B19200},   {38400, B38400},
                           {57600, B57600}, {115200, B115200}, {230400, B230400}};

class SerialCamera {
public:
    // When no pseudo-terminal can be made, path_ stays empty and no thread starts. The object is
    // still usable then: hold() does not wait and the destructor has no thread to join.
    SerialCamera(unsigned board, unsigned channel) : board_(board), channel_(channel)
    {
        // Raw mode keeps the terminal layer from echoing bytes and translating line ends, so
        // commands and their "\r\n" answers pass unchanged.
        termios raw{};
        cfmakeraw(&raw);
        cfsetispeed(&raw, B9600);
        cfsetospeed(&raw, B9600);
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            return;
        path_ = name;
        space_.fill(0);
        putText(0x000, kManufacturer);
        putText(0x020, kFamily);
        putText(0x040, kModel);
        putText(0x060, kVersion);
        for (const NamedRegister& r : kNamedRegisters)
            putWord(r.address, r.initial);
        // The thread's wait for the library's bytes also ends when the destructor writes here, so
        // that a process ending does not wait out a poll for each camera.
        if (::pipe(wake_) != 0)
            wake_[0] = wake_[1] = -1;
        // Started last: from here on the thread uses space_ without a lock, so the initial
        // contents must be complete.
        thread_ = std::thread([this] { run(); });
    }

    // The order matters: stop_ is set before the wake byte is written, so the woken thread sees
    // it, and the descriptors are closed only after the join, so the thread never polls or reads a
    // closed one.
    ~SerialCamera()
    {
        stop_ = true;
        if (wake_[1] >= 0) {
            const char byte = 0;
            (void)!::write(wake_[1], &byte, 1);
        }
        if (thread_.joinable())
            thread_.join();
        for (int fd : wake_)
            if (fd >= 0)
                ::close(fd);
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    const std::string& path() const { return path_; }
    // Returns once the camera has stopped reading, so that nothing sent after it is answered. The
    // bound only guards against a camera thread that is gone: a loaded machine may keep the thread
    // from running for a long while, and returning early would let the camera answer a command the
    // caller meant it to hold.
    void hold(bool on)
    {
        // The thread confirms through holding_ at the top of its loop, so a command it is already
        // answering is finished first. The wait is bounded at 12000 steps of 5 ms, about 60
        // seconds; releasing the hold does not wait at all.
        hold_ = on;
        for (int i = 0; on && !holding_ && thread_.joinable() && i < 12000; ++i)
            ::usleep(5000);
    }
    void setBoardSerial(const std::string& serial)
    {
        std::lock_guard<std::mutex> lock(serialMutex_);
        boardSerial_ = serial;
    }

private:
    // Collects bytes into `line` across reads, so a command arriving in pieces is answered once
    // its line end comes, and several commands in one read are answered in order.
    void run()
    {
        std::string line;
        char buffer[256];
        while (!stop_) {
            // Held bytes are not read but stay queued in the terminal, and are answered after the
            // hold ends.
            if (hold_) {
                holding_ = true;
                ::usleep(10000);
                continue;
            }
            holding_ = false;
            pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // hold_ is looked at again after the wait, since a hold may have begun during it and
            // the bytes that ended the wait must then stay unread. The 100 ms limit lets the loop
            // notice a hold on a quiet line; p[0].revents is zero when only the wake pipe has
            // something.
            if (::poll(p, wake_[0] >= 0 ? 2 : 1, 100) <= 0 || hold_ || stop_ || p[0].revents == 0)
                continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                // The library's end was closed for a moment (EIO): wait for it to come back.
                ::usleep(10000);
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                // Either character ends a command and empty lines are skipped, so a command sent
                // with "\r\n" gets one answer, not two.
                if (c == '\r' || c == '\n') {
                    if (!line.empty())
                        answer(line);
                    line.clear();
                } else if (line.size() < 1024) {
                    // Bytes beyond the 1024th are dropped up to the next line end, and the
                    // shortened command is then answered as it stands.
                    line.push_back(c);
                }
            }
        }
    }

    // Without a serial number from the board one is made from its index, and the channel is
    // counted from 1: board 2, channel 0 gives "VB0002-1". The lock is needed because
    // setBoardSerial runs on a caller's thread.
    std::string serialNumber()
    {
        std::lock_guard<std::mutex> lock(serialMutex_);
        const std::string board = boardSerial_.empty() ? "VB000" + std::to_string(board_) : boardSerial_;
        return board + "-" + std::to_string(channel_ + 1);
    }

    void putText(size_t address, const std::string& text)
    {
        // Clears the whole field first, so a shorter text leaves no tail of a longer one behind.
        std::fill(space_.begin() + address, space_.begin() + address + kTextSize, 0);
        std::copy_n(text.begin(), std::min(text.size(), kTextSize - 1), space_.begin() + address);
    }

    // Stores the word with its most significant byte first: 640 (0x280) becomes 00 00 02 80.
    void putWord(size_t address, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            space_[address + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }

    uint32_t word(size_t address) const
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | space_[address + i];
        return value;
    }

    // Matches the exact, case-sensitive name; null for an unknown one, which answer() turns into
    // "ERR".
    static const NamedRegister* named(const char* name)
    {
        for (const NamedRegister& r : kNamedRegisters)
            if (std::strcmp(r.name, name) == 0)
                return &r;
        return nullptr;
    }

    std::string readBytes(const std::string& args)
    {
        unsigned long address = 0, count = 0;
        char rest = 0;
        // The trailing %c catches extra text: "100 4 x" converts three items and is refused. The
        // address is checked before the subtraction, which would otherwise wrap for an address
        // beyond the space.
        if (std::sscanf(args.c_str(), "%lx %lu %c", &address, &count, &rest) != 2 || count == 0 ||
            count > kMaxRead || address >= kSpaceSize || count > kSpaceSize - address)
            return "ERR";
        // Refreshed on each read, because the board's serial number can be set after the camera
        // has started.
        putText(0x080, serialNumber());
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (size_t i = 0; i < count; ++i) {
            hex.push_back(digits[space_[address + i] >> 4]);
            hex.push_back(digits[space_[address + i] & 0xF]);
        }
        return hex;
    }

    std::string writeBytes(const std::string& args)
    {
        unsigned long address = 0;
        char hex[1024] = {};
        if (std::sscanf(args.c_str(), "%lx %1023s", &address, hex) != 2)
            return "ERR";
        const size_t length = std::strlen(hex);
        // Two digits make one byte, and the last byte must lie below kWritableEnd: at 0x114 eight
        // digits fit exactly (4 bytes), at 0x116 they are refused.
        if (length == 0 || length % 2 != 0 || address < kWritableStart || address >= kWritableEnd ||
            length / 2 > kWritableEnd - address)
            return "ERR";
        // Digits are decoded here first and copied only when all are good, so a refused command
        // changes no register.
        std::array<uint8_t, kSpaceSize> bytes{};
        for (size_t i = 0; i < length / 2; ++i) {
            unsigned v = 0;
            // sscanf alone would accept "1G" as 1, so both characters are checked before it.
            if (!std::isxdigit(static_cast<unsigned char>(hex[2 * i])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[2 * i + 1])) ||
                std::sscanf(hex + 2 * i, "%2x", &v) != 1)
                return "ERR";
            bytes[i] = static_cast<uint8_t>(v);
        }
        std::copy_n(bytes.begin(), length / 2, space_.begin() + address);
        return "OK";
    }

    // A write may take only part of the reply, so the loop continues from where it stopped; when a
    // write fails the rest of the reply is dropped.
    void send(std::string reply)
    {
        reply += "\r\n";
        size_t done = 0;
        while (done < reply.size()) {
            const ssize_t n = ::write(master_, reply.data() + done, reply.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // The reply starts as "ERR", and each branch replaces it only on success, so unknown commands,
    // names and rates need no handling of their own.
    void answer(const std::string& command)
    {
        std::string reply = "ERR";
        char name[64] = {};
        long long value = 0; // a register word in either width
        unsigned long rate = 0;
        const speed_t* newRate = nullptr;
        if (command == "ID?") {
            reply = "VARNHOLT VCL-" + std::to_string(board_) + "-" + std::to_string(channel_);
        } else if (command == "IDN?") {
            reply = std::string(kManufacturer) + ";" + kFamily + ";" + kModel + ";" + kVersion + ";" +
                    serialNumber();
        } else if (command.compare(0, 5, "ECHO ") == 0) {
            reply = command.substr(5);
        } else if (command.compare(0, 3, "RD ") == 0) {
            reply = readBytes(command.substr(3));
        } else if (command.compare(0, 3, "WR ") == 0) {
            reply = writeBytes(command.substr(3));
        } else if (command == "BAUD?") {
            reply = std::to_string(rate_);
        } else if (command == "BAUDS?") {
            reply.clear();
            for (const Rate& r : kRates)
                reply += (reply.empty() ? "" : " ") + std::to_string(r.rate);
        } else if (std::sscanf(command.c_str(), "BAUD %lu", &rate) == 1) {
            for (const Rate& r : kRates)
                if (r.rate == rate) {
                    // Points into the static table, so it is still valid after the loop, when the
                    // reply has been sent.
                    newRate = &r.code;
                    rate_ = r.rate;
                    reply = "OK";
                }
        } else if (std::sscanf(command.c_str(), "REG? %63s", name) == 1) {
            if (const NamedRegister* r = named(name))
                reply = std::to_string(word(r->address));
        } else if (std::sscanf(command.c_str(), "REG %63s %lld", name, &value) == 2) {
            const NamedRegister* r = named(name);
            // The value is parsed wider than a register so that -1 or 4294967296 is refused
            // instead of being wrapped into 32 bits.
            if (r != nullptr && value >= 0 && value <= 0xFFFFFFFFLL) {
                putWord(r->address, static_cast<uint32_t>(value));
                reply = "OK";
            }
        }
        send(reply);
        if (newRate != nullptr) {
            // The answer went out at the old rate; from here on the camera's end runs at the new one.
            termios t{};
            if (::tcgetattr(slave_, &t) == 0) {
                cfsetispeed(&t, *newRate);
                cfsetospeed(&t, *newRate);
                ::tcsetattr(slave_, TCSANOW, &t);
            }
        }
    }

    unsigned board_;
    unsigned channel_;
    int master_ = -1;
    int slave_ = -1; // kept open so that the line stays up while the library reopens its end
    std::string path_;
    // Used only by the camera's thread once it runs, as is rate_, so neither has a lock.
    std::array<uint8_t, kSpaceSize> space_{};
    uint32_t rate_ = 9600;
    std::mutex serialMutex_;
    std::string boardSerial_;
    std::atomic<bool> stop_{false};
    // Read end, then write end; both -1 when no pipe could be made, in which case stopping waits
    // for the poll's timeout.
    int wake_[2] = {-1, -1};
    std::atomic<bool> hold_{false};
    // The thread's answer to hold_: true once it has seen the hold and stopped reading.
    std::atomic<bool> holding_{false};
    std::thread thread_;
};

struct Cameras {
    std::mutex mutex;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<SerialCamera>> cameras;
};

// Built on first use and destroyed at normal process exit, which runs each camera's destructor and
// so ends its thread.
Cameras& cameras()
{
    static Cameras instance;
    return instance;
}

} // namespace

namespace {

// The lock covers the construction, so two threads asking for the same camera get one object.
// Entries are never removed, which keeps the returned reference valid after the lock is released.
// A camera whose terminal could not be made is kept too, and no second attempt follows.
SerialCamera& camera(unsigned board, unsigned channel)
{
    Cameras& all = cameras();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto& camera = all.cameras[{board, channel}];
    if (!camera)
        camera = std::make_unique<SerialCamera>(board, channel);
    return *camera;
}

} // namespace

std::string serialCameraPath(unsigned board, unsigned channel, const std::string& boardSerial)
{
    SerialCamera& c = camera(board, channel);
    // An empty serial number leaves an earlier one in place, so a caller that only wants the path
    // does not erase it.
    if (!boardSerial.empty())
        c.setBoardSerial(boardSerial);
    return c.path();
}

} // namespace vhkd::detail

namespace vhkd::vboard {

// Creates the camera if it does not exist yet. The lock on the camera table is already released
// while hold() waits, so other cameras stay reachable.
void serialHold(unsigned board, unsigned channel, bool hold)
{
    detail::camera(board, channel).hold(hold);
}

} // namespace vhkd::vboard
