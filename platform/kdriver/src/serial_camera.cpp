// The virtual camera's serial line: a pseudo-terminal per camera and a thread that answers
// the commands arriving on its far end.
#include "serial_camera.h"

#include "vh_virtual_serial.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

class SerialCamera {
public:
    SerialCamera(unsigned board, unsigned channel) : board_(board), channel_(channel)
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            return;
        path_ = name;
        registers_ = {{"WIDTH", 640}, {"HEIGHT", 480}, {"GAIN", 0}, {"EXPOSURE", 1000}};
        thread_ = std::thread([this] { run(); });
    }

    ~SerialCamera()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    const std::string& path() const { return path_; }
    void hold(bool on) { hold_ = on; }

private:
    void run()
    {
        std::string line;
        char buffer[256];
        while (!stop_) {
            if (hold_) {
                ::usleep(10000);
                continue;
            }
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                // The library's end was closed for a moment (EIO): wait for it to come back.
                ::usleep(10000);
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c == '\r' || c == '\n') {
                    if (!line.empty())
                        answer(line);
                    line.clear();
                } else if (line.size() < 1024) {
                    line.push_back(c);
                }
            }
        }
    }

    void answer(const std::string& command)
    {
        std::string reply = "ERR";
        char name[64] = {};
        long value = 0;
        if (command == "ID?") {
            reply = "VARNHOLT VCL-" + std::to_string(board_) + "-" + std::to_string(channel_);
        } else if (command.compare(0, 5, "ECHO ") == 0) {
            reply = command.substr(5);
        } else if (std::sscanf(command.c_str(), "REG? %63s", name) == 1) {
            auto it = registers_.find(name);
            if (it != registers_.end())
                reply = std::to_string(it->second);
        } else if (std::sscanf(command.c_str(), "REG %63s %ld", name, &value) == 2) {
            auto it = registers_.find(name);
            if (it != registers_.end()) {
                it->second = value;
                reply = "OK";
            }
        }
        reply += "\r\n";
        size_t done = 0;
        while (done < reply.size()) {
            const ssize_t n = ::write(master_, reply.data() + done, reply.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    unsigned board_;
    unsigned channel_;
    int master_ = -1;
    int slave_ = -1; // kept open so that the line stays up while the library reopens its end
    std::string path_;
    std::map<std::string, long> registers_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::thread thread_;
};

struct Cameras {
    std::mutex mutex;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<SerialCamera>> cameras;
};

Cameras& cameras()
{
    static Cameras instance;
    return instance;
}

} // namespace

namespace {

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

std::string serialCameraPath(unsigned board, unsigned channel)
{
    return camera(board, channel).path();
}

} // namespace vhkd::detail

namespace vhkd::vboard {

void serialHold(unsigned board, unsigned channel, bool hold)
{
    detail::camera(board, channel).hold(hold);
}

} // namespace vhkd::vboard
