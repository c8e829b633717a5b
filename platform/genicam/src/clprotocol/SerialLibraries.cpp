// Serial libraries bound by name through the Camera Link serial functions, and the ports they
// serve, each opened at most once in the process.
#include "SerialLibraries.h"

#include "CLProtocol/CLErrException.h"
#include "Text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>

namespace clp {

namespace {

using ClInt = int32_t;
using ClUint = uint32_t;

// Loads the serial libraries of the search folders, lists their ports and offers one open port to
// a driver as a set of callbacks. ListSerialPorts loads each candidate file and asks it for its
// maker and ports; the SerialPort constructor looks its id up in that list, claims it, opens it
// and fills m_serial. The registry shares loaded libraries and claimed ids, both guarded by one
// mutex. The static callbacks get their SerialPort back from the context pointer, so m_serial may
// be used only while that object lives.
constexpr ClInt kClOk = 0;

} // namespace

// The function table of one loaded library. The pointers may be called only when complete() is
// true, since a missing symbol leaves its pointer null; Load hands out no other kind.
class SerialLibrary {
public:
    explicit SerialLibrary(void* handle) : handle_(handle)
    {
        bind(getNumSerialPorts, "clGetNumSerialPorts");
        bind(getSerialPortIdentifier, "clGetSerialPortIdentifier");
        bind(getManufacturerInfo, "clGetManufacturerInfo");
        bind(serialInit, "clSerialInit");
        bind(serialRead, "clSerialRead");
        bind(serialWrite, "clSerialWrite");
        bind(serialClose, "clSerialClose");
        bind(flushPort, "clFlushPort");
        bind(getNumBytesAvail, "clGetNumBytesAvail");
        bind(setBaudRate, "clSetBaudRate");
    }

    bool complete() const { return complete_; }

    std::string manufacturer() const
    {
        char text[256] = {};
        ClUint size = sizeof text;
        ClUint version = 0;
        if (getManufacturerInfo(text, &size, &version) != kClOk)
            return {};
        // Ends the text even when the library has filled the whole buffer without a terminator.
        text[sizeof text - 1] = '\0';
        return text;
    }

    std::vector<std::string> portIdentifiers() const
    {
        std::vector<std::string> ids;
        ClUint count = 0;
        if (getNumSerialPorts(&count) != kClOk)
            return ids;
        // The limit of 256 bounds the loop whatever count the library reports.
        for (ClUint i = 0; i < count && i < 256; ++i) {
            char text[256] = {};
            ClUint size = sizeof text;
            const ClInt status = getSerialPortIdentifier(i, text, &size);
            text[sizeof text - 1] = '\0';
            // A port that fails keeps its place with an empty id, because the position in this
            // list is the index later given to serialInit. ListSerialPorts skips the empty ones.
            ids.push_back(status == kClOk ? text : "");
        }
        return ids;
    }

    ClInt (*getNumSerialPorts)(ClUint*) = nullptr;
    ClInt (*getSerialPortIdentifier)(ClUint, char*, ClUint*) = nullptr;
    ClInt (*getManufacturerInfo)(char*, ClUint*, ClUint*) = nullptr;
    ClInt (*serialInit)(ClUint, void**) = nullptr;
    ClInt (*serialRead)(void*, char*, ClUint*, ClUint) = nullptr;
    ClInt (*serialWrite)(void*, char*, ClUint*, ClUint) = nullptr;
    void (*serialClose)(void*) = nullptr;
    ClInt (*flushPort)(void*) = nullptr;
    ClInt (*getNumBytesAvail)(void*, ClUint*) = nullptr;
    ClInt (*setBaudRate)(void*, ClUint) = nullptr;

private:
    template <typename Fn> void bind(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(::dlsym(handle_, name));
        if (fn == nullptr)
            complete_ = false;
    }

    void* handle_;
    bool complete_ = true;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Libraries stay loaded for the process's life: they may run threads of their own.
    std::map<std::string, std::shared_ptr<SerialLibrary>> libraries;
    // An id is entered before serialInit and removed after serialClose or after a failed open.
    std::set<std::string> portsInUse;
};

Registry& registry()
{
    static Registry* r = new Registry; // used by ports released at process exit
    return *r;
}

std::vector<std::string> LibraryFiles(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The shortest name that passes is libclser.so itself, with eleven characters, so the
        // prefix and the suffix never overlap.
        if (name.size() > 10 && name.compare(0, 8, "libclser") == 0 &&
            name.compare(name.size() - 3, 3, ".so") == 0)
            files.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

std::shared_ptr<SerialLibrary> Load(const std::string& file)
{
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The key is the resolved path, so a link and its target share one entry. The slot stays null
    // when loading fails, and the next listing tries the file again.
    auto& library = r.libraries[resolved];
    if (!library) {
        void* handle = ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        auto loaded = std::make_shared<SerialLibrary>(handle);
        if (!loaded->complete())
            return nullptr; // not a serial library after all; it stays loaded, unused
        library = loaded;
    }
    return library;
}

[[noreturn]] void Fail(const std::string& text)
{
    throw CLProtocol::CLErrException(text.c_str(), __FILE__, __LINE__);
}

} // namespace

std::vector<SerialPortInfo> ListSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    std::set<std::string> seen;
    for (const std::string& folder : SearchPath("CLSERIALPATH", OwnFolder()))
        for (const std::string& file : LibraryFiles(folder)) {
            const std::shared_ptr<SerialLibrary> library = Load(file);
            if (!library)
                continue;
            const std::string manufacturer = library->manufacturer();
            const std::vector<std::string> ids = library->portIdentifiers();
            for (uint32_t i = 0; i < ids.size(); ++i) {
                const std::string id = manufacturer + "#" + ids[i];
                if (ids[i].empty() || !seen.insert(id).second)
                    continue; // a library found twice (two folders, or a link) lists its ports once
                ports.push_back({library, i, id});
            }
        }
    return ports;
}

SerialPort::SerialPort(const std::string& portId) : m_id(portId)
{
    SerialPortInfo found;
    // The ports are listed afresh for each open, which also loads libraries not seen before.
    // ListSerialPorts drops repeated ids, so at most one entry matches.
    for (const SerialPortInfo& port : ListSerialPorts())
        if (port.id == portId)
            found = port;
    if (!found.library)
        Fail("Unknown port " + portId);
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The claim is made before serialInit, so two threads cannot both open the port, and the
        // open itself then runs without the mutex.
        if (!r.portsInUse.insert(portId).second)
            Fail("Port " + portId + " is in use");
    }
    const ClInt status = found.library->serialInit(found.index, &m_ref);
    if (status != kClOk || m_ref == nullptr) {
        // A constructor that throws gets no destructor call, so the claim has to be given back
        // here or the id would stay in use for good.
        std::lock_guard<std::mutex> lock(r.mutex);
        r.portsInUse.erase(portId);
        Fail("Port " + portId + " could not be opened (status " + std::to_string(status) + ")");
    }
    m_library = found.library;
    m_serial.context = this;
    m_serial.write = &SerialPort::WriteBytes;
    m_serial.read = &SerialPort::ReadBytes;
    m_serial.flush = &SerialPort::Flush;
    m_serial.setBaudRate = &SerialPort::SetRate;
}

SerialPort::~SerialPort()
{
    // The port is closed before its id is released; in the other order another thread could open
    // it while this object still holds it.
    m_library->serialClose(m_ref);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.portsInUse.erase(m_id);
}

int32_t SerialPort::WriteBytes(void* context, const char* data, uint32_t size, uint32_t timeoutMs)
{
    auto* port = static_cast<SerialPort*>(context);
    std::string copy(data, size); // the serial function takes a non-constant buffer
    ClUint count = size;
    if (port->m_library->serialWrite(port->m_ref, copy.data(), &count, timeoutMs) != kClOk)
        return CLPD_ERR_TIMEOUT;
    // A short write is reported as a time-out: with 10 bytes asked for and 6 written the driver
    // gets CLPD_ERR_TIMEOUT.
    return count == size ? CLPD_OK : CLPD_ERR_TIMEOUT;
}

int32_t SerialPort::ReadBytes(void* context, char* data, uint32_t* size, uint32_t timeoutMs)
{
    auto* port = static_cast<SerialPort*>(context);
    const uint32_t wanted = *size;
    *size = 0;
    if (wanted == 0)
        return CLPD_OK;
    // One byte within the time-out, then whatever else is already there.
    ClUint count = 1;
    // Silence and a failed read look alike to the caller: CLPD_OK with *size at 0.
    if (port->m_library->serialRead(port->m_ref, data, &count, timeoutMs) != kClOk || count != 1)
        return CLPD_OK;
    *size = 1;
    ClUint waiting = 0;
    if (port->m_library->getNumBytesAvail(port->m_ref, &waiting) == kClOk && waiting > 0) {
        // One byte is already at data[0], hence wanted - 1: with wanted 8 and 20 waiting, 7 more
        // are read and *size ends at 8. If this second read fails, the first byte is still
        // delivered.
        count = std::min<ClUint>(waiting, wanted - 1);
        if (port->m_library->serialRead(port->m_ref, data + 1, &count, 0) == kClOk)
            *size += count;
    }
    return CLPD_OK;
}

int32_t SerialPort::Flush(void* context)
{
    auto* port = static_cast<SerialPort*>(context);
    return port->m_library->flushPort(port->m_ref) == kClOk ? CLPD_OK : CLPD_ERR_IO;
}

int32_t SerialPort::SetRate(void* context, uint32_t code)
{
    auto* port = static_cast<SerialPort*>(context);
    // The code goes to the library unchanged, and any failure status becomes CLPD_ERR_REFUSED.
    return port->m_library->setBaudRate(port->m_ref, code) == kClOk ? CLPD_OK : CLPD_ERR_REFUSED;
}

} // namespace clp
