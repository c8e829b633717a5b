// vhcameramap: writes the camera map file that an installation with a known camera leaves behind,
// where none exists yet: every Camera Link port of the maker's boards (the virtual boards here)
// mapped to the virtual camera, as clsetup would write it. The file is the one that the producer's
// CLProtocolMap value names (vhinstall sets it). A file that exists there, one the user made with
// clsetup or by hand, empty or not, is never changed; without any Camera Link port nothing is written.
#include "MapFile.h"
#include "Profile.h"
#include "vh_file_save.h"

#include "CLProtocol/CLPort.h"
#include "CLProtocol/DeviceID.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The virtual camera's camera family, as its driver's device-identifier template names it.
constexpr const char* kVirtualCameraFamily = "VirtualCL";

// The short device identifier (the template without its driver fields) of the virtual camera, as
// clsetup maps a port to a camera; empty when its driver is not found.
std::string VirtualCamera()
{
    GenICam::gcstring_vector templates;
    CLProtocol::CCLPort::GetDeviceIDTemplates(templates);
    for (const GenICam::gcstring& text : templates) {
        CLProtocol::CDeviceID id;
        if (id.FromString(text) && id.GetCameraFamily() == kVirtualCameraFamily)
            return id.GetShortDeviceID().str();
    }
    return {};
}

// The maker's Camera Link ports, in the serial libraries' order.
std::vector<std::string> MakersPorts()
{
    GenICam::gcstring_vector ports;
    CLProtocol::CCLPort::GetPortIDs(ports);
    std::vector<std::string> ours;
    for (const GenICam::gcstring& port : ports)
        if (clsetup::ParsePortIdBoardChannel(port.str()).board >= 0)
            ours.push_back(port.str());
    return ours;
}

const char* const kUsage =
    "usage: vhcameramap\n"
    "Writes the camera map file that CLProtocolMap names (vhinstall sets it), where it is missing:\n"
    "every Camera Link port of the boards mapped to the virtual camera. A file that exists is kept.\n";

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write fails and the failure is said; the signal would
    // end the program first, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument != "--help" && argument != "-h") {
            std::fprintf(stderr, "vhcameramap: unknown argument '%s'\n%s", argument.c_str(), kUsage);
            return 2;
        }
    }
    if (argc > 1) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::optional<std::string> path = clsetup::ReadMapPath();
    if (!path || path->empty()) {
        std::fprintf(stderr, "vhcameramap: no camera map file is set (CLProtocolMap under "
                             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\GenTL; vhinstall sets it)\n");
        return 1;
    }
    // The map is the file at the end of the path's links, as every save of it takes it: a link to
    // nothing yet is where the map is made; a loop of links names no file.
    const std::string target = vhfile::LinkTarget(*path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "vhcameramap: cannot write %s: %s\n", path->c_str(), std::strerror(ELOOP));
            return 1;
        }
        std::printf("vhcameramap: %s exists and is kept\n", path->c_str());
        return 0;
    }
    try {
        const std::vector<std::string> ports = MakersPorts();
        if (ports.empty()) {
            std::printf("vhcameramap: no Camera Link port to map\n");
            return 0;
        }
        const std::string camera = VirtualCamera();
        if (camera.empty()) {
            std::fprintf(stderr,
                         "vhcameramap: the virtual camera's driver (libclpdvarnholt.so) was not found\n");
            return 1;
        }
        std::vector<std::string> lines;
        for (const std::string& port : ports)
            lines.push_back(port + ":" + camera);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
        // The look above only spares the probe: a map saved while the ports were probed (clsetup,
        // an editor) has the last word, so the file is made only where none is, in one step.
        int error = 0;
        switch (clsetup::CreateMapFile(target, lines, error)) {
        case clsetup::MapCreated::Created:
            break;
        case clsetup::MapCreated::Exists:
            std::printf("vhcameramap: %s exists and is kept\n", path->c_str());
            return 0;
        case clsetup::MapCreated::Failed:
            std::fprintf(stderr, "vhcameramap: cannot write %s: %s\n", path->c_str(), std::strerror(error));
            return 1;
        }
        for (const std::string& line : lines)
            std::printf("vhcameramap: %s: %s\n", path->c_str(), line.c_str());
        return 0;
    } catch (const GenICam::GenericException& e) {
        std::fprintf(stderr, "vhcameramap: %s\n", e.what());
        return 1;
    }
}
