// Test fixture of the serial library over the virtual board (see clser_board_fixture.h).
//
// The line-speed view works by interposing tcsetattr and tcgetattr: the test program exports
// both, so the board library's calls on the camera's pseudo-terminal come here first and go on
// to the C library. A pseudo-terminal keeps exactly the rate it is given; the read-back hook
// lets a test stand in for a UART whose divider lands elsewhere.
#include "clser_board_fixture.h"

#include "vh_kdriver.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "znx.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <termios.h>

namespace clsertest {
namespace {

// Puts virtual boards under the serial library for one test process and watches the speed of their
// lines. The boards are written to a private registry and loaded before a test opens a port. The
// two interposed terminal calls at the end turn termios codes into bits per second through one
// table, log the settings that succeed and can alter what is read back. The log and the read-back
// hook live in one mutex-guarded object, which the tests reach through small accessors.
struct Speed {
    speed_t code;
    uint32_t rate;
};

// Both lookups below use this table. A rate missing here is logged as 0 and cannot be reported
// through the read-back hook.
constexpr Speed kSpeeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},
    {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

uint32_t rateOf(speed_t code)
{
    for (const Speed& s : kSpeeds)
        if (s.code == code)
            return s.rate;
    return 0;
}

bool codeOf(uint32_t rate, speed_t& code)
{
    for (const Speed& s : kSpeeds)
        if (s.rate == rate) {
            code = s.code;
            return true;
        }
    return false;
}

struct LineView {
    // Guards the two members below, which the interposed calls and the tests' accessors share.
    std::mutex mutex;
    std::vector<uint32_t> set;
    std::function<uint32_t(uint32_t)> readBack;
};

LineView& line()
{
    // Built on first use, so an interposed call finds it ready even if it runs before this file's
    // other static objects are set up.
    static LineView view;
    return view;
}

template <typename Fn> Fn next(const char* name)
{
    // RTLD_NEXT searches the objects after this one. A plain call by name would find the
    // interposing function again and recurse without end.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void useBoards(const std::vector<Board>& boards)
{
    // Both statics outlive the test suite, so the registry folder stays in place until the process
    // ends.
    static std::unique_ptr<vhtest::ScopedRegistry> registry;
    static std::vector<Board> used;
    auto same = [&] {
        if (used.size() != boards.size())
            return false;
        for (size_t i = 0; i < boards.size(); ++i)
            if (used[i].index != boards[i].index || used[i].variant != boards[i].variant ||
                used[i].cameras != boards[i].cameras)
                return false;
        return true;
    };
    // A repeated call with the same boards returns without writing, so several suites of one
    // program may share a set.
    if (registry) {
        ASSERT_TRUE(same()) << "one set of virtual boards per test program";
        return;
    }
    registry = std::make_unique<vhtest::ScopedRegistry>();
    used = boards;
    vhreg::Key::remove(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
    for (const Board& b : boards) {
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                     "\\Board" + std::to_string(b.index));
        ASSERT_TRUE(key);
        // Variant 0 writes no value, which leaves the virtual board at its default.
        if (b.variant != 0)
            key->setDword("Variant", b.variant);
        key->setMultiString("Cameras", b.cameras);
    }
    // Comes after the loop because the boards have to be in the registry before they are loaded.
    vhkd::vboard::reload();
}

std::vector<uint32_t> ratesSet()
{
    std::lock_guard<std::mutex> lock(line().mutex);
    return line().set;
}

void clearRatesSet()
{
    std::lock_guard<std::mutex> lock(line().mutex);
    line().set.clear();
}

void setReadBack(std::function<uint32_t(uint32_t)> readBack)
{
    std::lock_guard<std::mutex> lock(line().mutex);
    line().readBack = std::move(readBack);
}

hSerRef openPort(uint32_t index)
{
    hSerRef port = nullptr;
    EXPECT_EQ(clSerialInit(index, &port), CL_ERR_NO_ERR) << "serial index " << index;
    EXPECT_NE(port, nullptr);
    return port;
}

std::string ask(hSerRef port, const std::string& command)
{
    std::string text = command + "\r";
    uint32_t count = static_cast<uint32_t>(text.size());
    EXPECT_EQ(clSerialWrite(port, text.data(), &count, 2000), CL_ERR_NO_ERR);
    EXPECT_EQ(count, text.size());
    std::string answer;
    // Reads byte by byte because the length of the answer is unknown. The size check before
    // compare keeps `size() - 2` from wrapping below zero, and the 10000 passed to the read
    // applies to one byte, not to the whole answer.
    while (answer.size() < 4096 && (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r\n") != 0)) {
        char c = 0;
        count = 1;
        if (clSerialRead(port, &c, &count, 10000) != CL_ERR_NO_ERR || count != 1)
            break;
        answer.push_back(c);
    }
    return answer;
}

std::string portIdentifier(uint32_t index)
{
    char id[64] = {};
    uint32_t size = sizeof id;
    const CLINT32 result = clGetSerialPortIdentifier(index, id, &size);
    return result == CL_ERR_NO_ERR ? std::string(id) : "error " + std::to_string(result);
}

uint32_t coreSpeed(hSerRef port)
{
    uint32_t rate = 0;
    // The reference is the core handle widened to a pointer, so narrowing it gives the handle
    // back.
    EXPECT_EQ(
        ZNX_ParameterGet(static_cast<ZnxHandle>(reinterpret_cast<uintptr_t>(port)), ZNX_COMMS_SPEED, &rate),
        0);
    return rate;
}

std::string sttySpeed(hSerRef port)
{
    const char* path = nullptr;
    // The core delivers the port name as an address in a 64-bit value, which is turned back into a
    // pointer below.
    uint64_t value = 0;
    if (ZNX_ParameterGet(static_cast<ZnxHandle>(reinterpret_cast<uintptr_t>(port)), ZNX_COMMS_PORT_NAME,
                         &value) != 0)
        return {};
    path = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
    return path == nullptr ? std::string() : vhtest::sttySpeed(path);
}

} // namespace clsertest

extern "C" {

__attribute__((visibility("default"))) int tcsetattr(int fd, int action, const struct termios* t) noexcept
{
    using Fn = int (*)(int, int, const struct termios*);
    static const Fn real = clsertest::next<Fn>("tcsetattr");
    const int result = real(fd, action, t);
    // A refused setting is not logged, so the list holds rates that the terminal accepted.
    if (result == 0 && t != nullptr) {
        std::lock_guard<std::mutex> lock(clsertest::line().mutex);
        clsertest::line().set.push_back(clsertest::rateOf(cfgetospeed(t)));
    }
    return result;
}

__attribute__((visibility("default"))) int tcgetattr(int fd, struct termios* t) noexcept
{
    using Fn = int (*)(int, struct termios*);
    static const Fn real = clsertest::next<Fn>("tcgetattr");
    const int result = real(fd, t);
    if (result != 0 || t == nullptr)
        return result;
    std::lock_guard<std::mutex> lock(clsertest::line().mutex);
    // The hook runs with the mutex held, so it must not call ratesSet, clearRatesSet or
    // setReadBack. It changes the caller's copy of the settings, not the terminal, and a rate
    // without a code leaves that copy as it was read.
    if (clsertest::line().readBack) {
        speed_t code = 0;
        if (clsertest::codeOf(clsertest::line().readBack(clsertest::rateOf(cfgetospeed(t))), code)) {
            cfsetispeed(t, code);
            cfsetospeed(t, code);
        }
    }
    return result;
}

} // extern "C"
