// A Camera Link serial library for tests: one port of the maker's ("Varnholt#ZNX001.1.1") that opens
// for nobody. Asked for its ports, it first saves the camera map file named by
// VH_TEST_MAP_SAVED_DURING_PROBE, as a user's clsetup would while the set-up probes the ports: a
// program that looked for the file before the probe and writes after it meets a file that was not
// there when it looked, every time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kNotOpened = -10001;
const char kSavedMap[] = "Varnholt#ZNX001.1.1:Users#Own#Camera##\r\n! saved while the ports were probed\r\n";

int32_t CopyText(const char* text, char* buffer, uint32_t* size)
{
    const uint32_t needed = static_cast<uint32_t>(std::strlen(text)) + 1;
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return -10004;
    }
    std::memcpy(buffer, text, needed);
    *size = needed;
    return kOk;
}

void SaveTheUsersMap()
{
    const char* path = std::getenv("VH_TEST_MAP_SAVED_DURING_PROBE");
    if (path == nullptr || *path == '\0')
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, kSavedMap, sizeof kSavedMap - 1);
    (void)written; // the test compares the file's bytes
    ::close(fd);
}

} // namespace

#define SERIAL_EXPORT __attribute__((visibility("default")))

extern "C" {

SERIAL_EXPORT int32_t clGetNumSerialPorts(uint32_t* count)
{
    SaveTheUsersMap();
    *count = 1;
    return kOk;
}

SERIAL_EXPORT int32_t clGetSerialPortIdentifier(uint32_t index, char* buffer, uint32_t* size)
{
    return index == 0 ? CopyText("ZNX001.1.1", buffer, size) : kNotOpened;
}

SERIAL_EXPORT int32_t clGetManufacturerInfo(char* buffer, uint32_t* size, uint32_t* version)
{
    *version = 0x30;
    return CopyText("Varnholt", buffer, size);
}

SERIAL_EXPORT int32_t clSerialInit(uint32_t, void**)
{
    return kNotOpened;
}

SERIAL_EXPORT int32_t clSerialRead(void*, char*, uint32_t*, uint32_t)
{
    return kNotOpened;
}

SERIAL_EXPORT int32_t clSerialWrite(void*, char*, uint32_t*, uint32_t)
{
    return kNotOpened;
}

SERIAL_EXPORT void clSerialClose(void*) {}

SERIAL_EXPORT int32_t clFlushPort(void*)
{
    return kNotOpened;
}

SERIAL_EXPORT int32_t clGetNumBytesAvail(void*, uint32_t*)
{
    return kNotOpened;
}

SERIAL_EXPORT int32_t clSetBaudRate(void*, uint32_t)
{
    return kNotOpened;
}

} // extern "C"
