// The serial-port driver's registry entries for the virtual boards' Camera Link serial ports.
//
// Every process that loads the virtual boards has serial lines of its own, while the registry is
// shared by all of a user's processes. The entries therefore belong to one process at a time, the
// owner, named beside them by its process id, start time and boot (ProcessIdentity):
//   - a process that loads the boards while a running owner holds the entries leaves them alone;
//   - entries whose owner no longer runs (it ended without removing them, or was killed) are
//     replaced by the process that loads the boards next;
//   - the owner rewrites its entries when it reloads its boards and removes them when it ends.
// Each look at the owner and the change that follows happen under one lock file beside the hives,
// so that two processes starting together cannot both take the entries.
#include "serial_registration.h"

#include "process_identity.h"
#include "serial_camera.h"
#include "vh_registry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace vhkd::detail {

namespace {

constexpr const char* kPortsKey = "SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum";
constexpr const char* kInstancesKey = "SYSTEM\\CurrentControlSet\\Enum\\DVA\\VHLSX01SER_CL";
constexpr const char* kOwnerPid = "OwnerProcessId";
constexpr const char* kOwnerStart = "OwnerStartTime";
constexpr const char* kOwnerBoot = "OwnerBootId";

// The lock that makes "look at the owner, then change the entries" one step for all processes of
// one registry store. Without a store folder the lock is not held and the step runs alone.
class RegistrationLock {
public:
    RegistrationLock()
    {
        const std::string folder = vhreg::storeDirectory();
        if (folder.empty())
            return;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        fd_ = ::open((folder + "/VhlSer.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~RegistrationLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;

private:
    int fd_ = -1;
};

// The owner named beside the entries; none when there are no entries or no complete name.
std::optional<ProcessIdentity> RegisteredOwner()
{
    auto ports = vhreg::Key::open(vhreg::Hive::LocalMachine, kPortsKey);
    if (!ports)
        return std::nullopt;
    ProcessIdentity owner;
    if (ports->getDword(kOwnerPid, owner.pid) != vhreg::Status::Ok ||
        ports->getQword(kOwnerStart, owner.startTime) != vhreg::Status::Ok ||
        ports->getString(kOwnerBoot, owner.bootId) != vhreg::Status::Ok)
        return std::nullopt;
    return owner;
}

void RemoveEntries()
{
    vhreg::Key::remove(vhreg::Hive::LocalMachine, kPortsKey);
    vhreg::Key::remove(vhreg::Hive::LocalMachine, kInstancesKey);
}

// Writes this process's ports with its name as their owner.
void WriteEntries(const std::vector<std::shared_ptr<Board>>& boards, const ProcessIdentity& self)
{
    using vhreg::Hive;
    std::optional<vhreg::Key> ports;
    uint32_t count = 0;
    for (const auto& board : boards) {
        if (!board)
            continue;
        for (unsigned c = 0; c < board->channels.size(); ++c) {
            if (board->channels[c].kind != CameraKind::CameraLink)
                continue;
            const std::string path = serialCameraPath(board->config.index, c, board->config.serialNumber);
            if (path.empty())
                continue;
            char number[16];
            std::snprintf(number, sizeof number, "DVA%02X00%02X00", board->config.index & 0xFFu, c & 0xFFu);
            const std::string instance = std::string("DVA\\VHLSX01SER_CL\\") + number;
            auto parameters = vhreg::Key::create(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\" +
                                                                         instance + "\\Device Parameters");
            if (!parameters || parameters->setString("PortName", path) != vhreg::Status::Ok)
                continue;
            if (!ports) {
                ports = vhreg::Key::create(Hive::LocalMachine, kPortsKey);
                if (!ports)
                    return;
                ports->setDword(kOwnerPid, self.pid);
                ports->setQword(kOwnerStart, self.startTime);
                ports->setString(kOwnerBoot, self.bootId);
            }
            ports->setString(std::to_string(count), instance);
            ++count;
        }
    }
    if (ports)
        ports->setDword("Count", count);
}

// Removes this process's entries when it ends, if they are still its own then (a forked child
// or a later owner is left alone). Registered once, at the first registration.
struct RemovalAtExit {
    ~RemovalAtExit()
    {
        const auto self = currentProcess();
        if (!self)
            return;
        RegistrationLock lock;
        const auto owner = RegisteredOwner();
        if (owner && *owner == *self)
            RemoveEntries();
    }
};

} // namespace

void registerSerialPorts(const std::vector<std::shared_ptr<Board>>& boards)
{
    static RemovalAtExit removal;
    const auto self = currentProcess();
    RegistrationLock lock;
    const auto owner = RegisteredOwner();
    // A running owner other than this process keeps its entries.
    if (owner && (!self || *owner != *self) && isRunning(*owner))
        return;
    RemoveEntries();
    if (self)
        WriteEntries(boards, *self);
}

} // namespace vhkd::detail
