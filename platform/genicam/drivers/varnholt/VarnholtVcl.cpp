// CLProtocol driver of the virtual board's Camera Link camera: identity, register access and
// baud rate over the camera's serial commands (IDN?, RD, WR, BAUD?, BAUDS?, BAUD).
#include "CLProtocol/ClpDriver.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern const char kVarnholtVclDescription[];

#define CLPD_EXPORT extern "C" __attribute__((visibility("default")))

struct CLPD_Connection {
    CLPD_Serial serial;
};

namespace {

constexpr const char* kDriverName = "VarnholtVCL";
constexpr const char* kManufacturer = "Varnholt";
constexpr const char* kFamily = "VirtualCL";
constexpr const char* kTemplates = "Varnholt#VirtualCL#VCL-1##\n";
constexpr const char* kXmlId = "Varnholt#VirtualCL#VCL-1#1.1.1#1.1.0";
constexpr uint32_t kTimeoutMs = 1000;
constexpr size_t kMaxAnswer = 1024;
constexpr int64_t kChunk = 128; // bytes per RD or WR command

int32_t Answer(const std::string& text, char* buffer, uint32_t* size)
{
    if (size == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    const uint32_t given = *size;
    *size = needed;
    if (buffer == nullptr || given < needed)
        return CLPD_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), needed);
    return CLPD_OK;
}

// One command and its answer line, all within `timeoutMs`.
int32_t Exchange(const CLPD_Serial& serial, const std::string& command, std::string& answer,
                 uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<uint32_t>(ms > 0 ? ms : 0);
    };
    serial.flush(serial.context);
    const std::string line = command + "\r";
    if (int32_t status =
            serial.write(serial.context, line.data(), static_cast<uint32_t>(line.size()), left()))
        return status;
    answer.clear();
    for (;;) {
        const uint32_t remaining = left();
        if (remaining == 0)
            return CLPD_ERR_TIMEOUT;
        char chunk[256];
        uint32_t count = sizeof chunk;
        if (int32_t status = serial.read(serial.context, chunk, &count, remaining))
            return status;
        answer.append(chunk, count);
        const size_t end = answer.find("\r\n");
        if (end != std::string::npos) {
            answer.resize(end);
            return CLPD_OK;
        }
        if (answer.size() > kMaxAnswer)
            return CLPD_ERR_IO;
    }
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The camera's identity as a short device identifier; its texts must not carry the separators.
int32_t Identify(const CLPD_Serial& serial, const char* shortTemplate, std::string& shortId,
                 uint32_t timeoutMs)
{
    std::string answer;
    if (int32_t status = Exchange(serial, "IDN?", answer, timeoutMs))
        return status;
    const std::vector<std::string> fields = Split(answer, ';');
    if (fields.size() != 5 || fields[0] != kManufacturer || fields[1] != kFamily)
        return CLPD_ERR_NO_DEVICE;
    for (const std::string& field : fields) {
        if (field.empty())
            return CLPD_ERR_NO_DEVICE;
        for (unsigned char c : field)
            if (c < 0x20 || c == 0x7F || c == '#')
                return CLPD_ERR_NO_DEVICE;
    }
    const std::vector<std::string> wanted = Split(shortTemplate != nullptr ? shortTemplate : "", '#');
    if (wanted.size() != 5)
        return CLPD_ERR_INVALID_PARAMETER;
    for (size_t i = 0; i < 5; ++i)
        if (!wanted[i].empty() && wanted[i] != fields[i])
            return CLPD_ERR_NO_DEVICE;
    shortId = fields[0] + "#" + fields[1] + "#" + fields[2] + "#" + fields[3] + "#" + fields[4];
    return CLPD_OK;
}

int32_t Simple(CLPD_Connection* c, const std::string& command)
{
    std::string answer;
    if (int32_t status = Exchange(c->serial, command, answer, kTimeoutMs))
        return status;
    return answer == "OK" ? CLPD_OK : CLPD_ERR_REFUSED;
}

struct Rate {
    uint32_t code;
    uint32_t rate;
};
constexpr Rate kRates[] = {{1, 9600},    {2, 19200},   {4, 38400},   {8, 57600},
                           {16, 115200}, {32, 230400}, {64, 460800}, {128, 921600}};

} // namespace

CLPD_EXPORT int32_t clpdGetInterfaceVersion(void)
{
    return CLPD_INTERFACE_VERSION;
}

CLPD_EXPORT int32_t clpdGetDriverName(char* name, uint32_t* size)
{
    return Answer(kDriverName, name, size);
}

CLPD_EXPORT int32_t clpdGetDeviceIDTemplates(char* templates, uint32_t* size)
{
    return Answer(kTemplates, templates, size);
}

CLPD_EXPORT int32_t clpdProbeDevice(const CLPD_Serial* serial, const char* shortTemplate, char* deviceId,
                                    uint32_t* size, uint32_t timeoutMs)
{
    if (serial == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    std::string id;
    if (int32_t status = Identify(*serial, shortTemplate, id, timeoutMs))
        return status;
    return Answer(id, deviceId, size);
}

CLPD_EXPORT int32_t clpdConnect(const CLPD_Serial* serial, const char* shortDeviceId,
                                CLPD_Connection** connection)
{
    if (serial == nullptr || connection == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    // The camera on the port must still be the one discovered.
    std::string id;
    if (int32_t status = Identify(*serial, shortDeviceId, id, kTimeoutMs))
        return status;
    // The caller owns it across the C interface until clpdDisconnect.
    *connection = std::make_unique<CLPD_Connection>(CLPD_Connection{*serial}).release();
    return CLPD_OK;
}

CLPD_EXPORT void clpdDisconnect(CLPD_Connection* connection)
{
    std::unique_ptr<CLPD_Connection> owned(connection);
}

CLPD_EXPORT int32_t clpdReadRegister(CLPD_Connection* c, int64_t address, void* buffer, int64_t length)
{
    if (c == nullptr || (buffer == nullptr && length > 0) || address < 0 || length < 0)
        return CLPD_ERR_INVALID_PARAMETER;
    auto* out = static_cast<unsigned char*>(buffer);
    for (int64_t done = 0; done < length;) {
        const int64_t n = std::min<int64_t>(kChunk, length - done);
        char command[64];
        std::snprintf(command, sizeof command, "RD %llX %lld",
                      static_cast<unsigned long long>(address + done), static_cast<long long>(n));
        std::string answer;
        if (int32_t status = Exchange(c->serial, command, answer, kTimeoutMs))
            return status;
        if (answer == "ERR")
            return CLPD_ERR_REFUSED;
        if (answer.size() != static_cast<size_t>(2 * n))
            return CLPD_ERR_IO;
        // Each byte is exactly two hexadecimal digits: no blanks, signs or prefixes.
        for (int64_t i = 0; i < n; ++i) {
            const char digits[3] = {answer[2 * i], answer[2 * i + 1], '\0'};
            if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
                !std::isxdigit(static_cast<unsigned char>(digits[1])))
                return CLPD_ERR_IO;
            out[done + i] = static_cast<unsigned char>(std::strtoul(digits, nullptr, 16));
        }
        done += n;
    }
    return CLPD_OK;
}

CLPD_EXPORT int32_t clpdWriteRegister(CLPD_Connection* c, int64_t address, const void* buffer, int64_t length)
{
    if (c == nullptr || (buffer == nullptr && length > 0) || address < 0 || length < 0)
        return CLPD_ERR_INVALID_PARAMETER;
    const auto* in = static_cast<const unsigned char*>(buffer);
    for (int64_t done = 0; done < length;) {
        const int64_t n = std::min<int64_t>(kChunk, length - done);
        char head[32];
        std::snprintf(head, sizeof head, "WR %llX ", static_cast<unsigned long long>(address + done));
        std::string command = head;
        for (int64_t i = 0; i < n; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", in[done + i]);
            command += hex;
        }
        if (int32_t status = Simple(c, command))
            return status;
        done += n;
    }
    return CLPD_OK;
}

CLPD_EXPORT int32_t clpdGetXMLIDs(CLPD_Connection* c, char* ids, uint32_t* size)
{
    if (c == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    return Answer(std::string(kXmlId) + "\n", ids, size);
}

CLPD_EXPORT int32_t clpdGetXMLDescription(CLPD_Connection* c, const char* xmlId, char* xml, uint32_t* size)
{
    if (c == nullptr || xmlId == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    if (std::strcmp(xmlId, kXmlId) != 0)
        return CLPD_ERR_INVALID_PARAMETER;
    return Answer(kVarnholtVclDescription, xml, size);
}

CLPD_EXPORT int32_t clpdGetDeviceBaudrate(CLPD_Connection* c, uint32_t* code)
{
    if (c == nullptr || code == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    std::string answer;
    if (int32_t status = Exchange(c->serial, "BAUD?", answer, kTimeoutMs))
        return status;
    for (const Rate& r : kRates)
        if (answer == std::to_string(r.rate)) {
            *code = r.code;
            return CLPD_OK;
        }
    return CLPD_ERR_IO;
}

CLPD_EXPORT int32_t clpdSetDeviceBaudrate(CLPD_Connection* c, uint32_t code)
{
    if (c == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    for (const Rate& r : kRates)
        if (r.code == code) {
            // The camera answers at the old rate, then both ends move to the new one.
            if (int32_t status = Simple(c, "BAUD " + std::to_string(r.rate)))
                return status;
            return c->serial.setBaudRate(c->serial.context, code);
        }
    return CLPD_ERR_INVALID_PARAMETER;
}

CLPD_EXPORT int32_t clpdGetSupportedBaudrates(CLPD_Connection* c, uint32_t* codes)
{
    if (c == nullptr || codes == nullptr)
        return CLPD_ERR_INVALID_PARAMETER;
    std::string answer;
    if (int32_t status = Exchange(c->serial, "BAUDS?", answer, kTimeoutMs))
        return status;
    uint32_t mask = 0;
    for (const std::string& text : Split(answer, ' '))
        for (const Rate& r : kRates)
            if (text == std::to_string(r.rate))
                mask |= r.code;
    *codes = mask;
    return CLPD_OK;
}
