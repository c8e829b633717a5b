// Camera drivers found by file name and bound by function name.
#include "Drivers.h"

#include "Text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace clp {

// Finds camera driver libraries in the search folders, loads each resolved path once and hands out
// the drivers that bound fully. ListDrivers walks the folders, keeps the loaded drivers in a
// process-wide registry under its mutex and leaves out those whose Complete() is false. The
// constructor binds the entry points by name, then checks the interface version and fetches the
// driver's name, which Templates later puts in front of each short template. DriverStatusText
// turns the drivers' status codes into words.
CameraDriver::CameraDriver(void* handle, std::string fileName)
    : m_handle(handle), m_fileName(std::move(fileName))
{
    CLPD_GetInterfaceVersion version = nullptr;
    CLPD_GetDriverName name = nullptr;
    Bind(version, "clpdGetInterfaceVersion");
    Bind(name, "clpdGetDriverName");
    Bind(m_getDeviceIDTemplates, "clpdGetDeviceIDTemplates");
    Bind(probeDevice, "clpdProbeDevice");
    Bind(connect, "clpdConnect");
    Bind(disconnect, "clpdDisconnect");
    Bind(readRegister, "clpdReadRegister");
    Bind(writeRegister, "clpdWriteRegister");
    Bind(getXMLIDs, "clpdGetXMLIDs");
    Bind(getXMLDescription, "clpdGetXMLDescription");
    Bind(getDeviceBaudrate, "clpdGetDeviceBaudrate");
    Bind(setDeviceBaudrate, "clpdSetDeviceBaudrate");
    Bind(getSupportedBaudrates, "clpdGetSupportedBaudrates");
    // The order of these tests matters: version and name are called only after m_complete has
    // shown that every symbol was found, so neither pointer is null here. A '#' in the name would
    // add a field to the identifiers that Templates composes.
    if (!m_complete || version() != CLPD_INTERFACE_VERSION ||
        DriverText([&](char* text, uint32_t* size) { return name(text, size); }, m_name) != CLPD_OK ||
        m_name.empty() || m_name.find('#') != std::string::npos)
        m_complete = false;
}

template <typename Fn> void CameraDriver::Bind(Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(::dlsym(m_handle, name));
    if (fn == nullptr)
        m_complete = false;
}

std::vector<std::string> CameraDriver::Templates() const
{
    std::string list;
    std::vector<std::string> templates;
    if (DriverText([&](char* text, uint32_t* size) { return m_getDeviceIDTemplates(text, size); }, list) !=
        CLPD_OK)
        return templates;
    // Only entries of five fields pass: a#b#c splits into three and is dropped, while a#b#c#d#e
    // goes out behind the file and driver names.
    for (const std::string& entry : Split(list, '\n'))
        if (!entry.empty() && Split(entry, '#').size() == 5)
            templates.push_back(m_fileName + "#" + m_name + "#" + entry);
    return templates;
}

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<CameraDriver>> drivers; // by resolved path; never unloaded
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

bool IsDriverFile(const std::string& name)
{
    // The prefix and suffix alone make ten characters, so libclpd.so is refused and libclpdX.so,
    // with eleven, passes.
    return name.size() > 10 && name.compare(0, 7, "libclpd") == 0 &&
           name.compare(name.size() - 3, 3, ".so") == 0;
}

} // namespace

std::vector<std::shared_ptr<CameraDriver>> ListDrivers()
{
    std::vector<std::shared_ptr<CameraDriver>> found;
    for (const std::string& folder : SearchPath("CLPROTOCOLDRIVERPATH", OwnFolder())) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (IsDriverFile(entry->d_name))
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        // readdir promises no order; sorting makes the list the same on every run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            char resolved[PATH_MAX];
            if (::realpath((folder + "/" + name).c_str(), resolved) == nullptr)
                continue;
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            // The subscript creates a null slot for a new path. If dlopen then fails the slot
            // stays null, and the next call tries that path again.
            auto& driver = r.drivers[resolved];
            if (!driver) {
                void* handle = ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
                if (handle == nullptr)
                    continue;
                driver = std::make_shared<CameraDriver>(handle, name);
            }
            // Earlier folders win: a file whose name is already among the found drivers is loaded
            // but not listed a second time.
            if (driver->Complete() && std::none_of(found.begin(), found.end(),
                                                   [&](const auto& d) { return d->FileName() == name; }))
                found.push_back(driver);
        }
    }
    return found;
}

std::string DriverStatusText(int32_t status)
{
    switch (status) {
    case CLPD_OK:
        return "no error";
    case CLPD_ERR_TIMEOUT:
        return "the camera did not answer in time";
    case CLPD_ERR_NO_DEVICE:
        return "the camera's answer does not match";
    case CLPD_ERR_IO:
        return "the serial port failed";
    case CLPD_ERR_BUFFER_TOO_SMALL:
        return "the answer is too long";
    case CLPD_ERR_INVALID_PARAMETER:
        return "invalid parameter";
    case CLPD_ERR_REFUSED:
        return "the camera refused the request";
    default:
        return "driver status " + std::to_string(status);
    }
}

} // namespace clp
