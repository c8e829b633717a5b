// CLProtocol driver of the virtual board's Camera Link camera: identity, register access and
// baud rate over the camera's serial commands (IDN?, RD, WR, BAUD?, BAUDS?, BAUD).
#include "CLProtocol/ClpDriver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern const char kVarnholtVclDescription[];

#define CLPD_EXPORT extern "C" __attribute__((visibility("default")))

struct CLPD_Connection {
    CLPD_Serial serial;
    // An exchange failed (no answer in time, or one that was no answer to its command): the
    // camera's answer may still be on its way, so the next exchange resynchronises the line first.
    bool unsure = false;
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

using Clock = std::chrono::steady_clock;

uint32_t MsLeft(Clock::time_point deadline)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<uint32_t>(ms > 0 ? ms : 0);
}

// Sends one command line, the bytes already received dropped first.
int32_t Send(const CLPD_Serial& serial, const std::string& command, Clock::time_point deadline)
{
    serial.flush(serial.context);
    const std::string line = command + "\r";
    return serial.write(serial.context, line.data(), static_cast<uint32_t>(line.size()), MsLeft(deadline));
}

// The next answer line from the camera by `deadline`; `pending` holds bytes received past the
// last line taken.
int32_t NextLine(const CLPD_Serial& serial, std::string& pending, std::string& line,
                 Clock::time_point deadline)
{
    for (;;) {
        const size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return CLPD_OK;
        }
        if (pending.size() > kMaxAnswer)
            return CLPD_ERR_IO;
        const uint32_t remaining = MsLeft(deadline);
        if (remaining == 0)
            return CLPD_ERR_TIMEOUT;
        char chunk[256];
        uint32_t count = sizeof chunk;
        if (int32_t status = serial.read(serial.context, chunk, &count, remaining))
            return status;
        pending.append(chunk, count);
    }
}

// One command and its answer line, by `deadline`.
int32_t Exchange(const CLPD_Serial& serial, const std::string& command, std::string& answer,
                 Clock::time_point deadline)
{
    if (int32_t status = Send(serial, command, deadline))
        return status;
    std::string pending;
    return NextLine(serial, pending, answer, deadline);
}

// A token no earlier exchange on any line can have carried: this process's, and new each time.
std::string SyncToken()
{
    static std::atomic<uint64_t> counter{0};
    const auto now = static_cast<unsigned long long>(Clock::now().time_since_epoch().count());
    char token[64];
    std::snprintf(token, sizeof token, "SYNC-%x-%llx-%llx", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(++counter), now);
    return token;
}

// One command and its answer line by `deadline`, the line first brought back to a known state. A
// command whose answer did not come in time (a slow or held camera, a probe's short time-out) may
// still be answered later; a flush cannot drop an answer that is not there yet, and it would be read
// as the answer to the next command, and every answer after it would be one behind. So the command
// goes out behind the echo of a new token, in the same write: the camera answers in order, so the
// line after the token's echo is the command's answer, whatever came before it.
int32_t SyncedExchange(const CLPD_Serial& serial, const std::string& command, std::string& answer,
                       Clock::time_point deadline)
{
    const std::string token = SyncToken();
    if (int32_t status = Send(serial, "ECHO " + token + "\r" + command, deadline))
        return status;
    std::string pending;
    for (std::string line;;) {
        if (int32_t status = NextLine(serial, pending, line, deadline))
            return status;
        if (line == token)
            return NextLine(serial, pending, answer, deadline);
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
    // The line is lent for this call only: whatever an earlier user left on it (a late answer
    // after a time-out) is dropped before the camera is asked who it is.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    if (int32_t status = SyncedExchange(serial, "IDN?", answer, deadline))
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

// One exchange on a connection; `valid` says whether a line can be the answer to `command`. A
// failed exchange, or a line that answers some other command, leaves the line unsure, and the next
// exchange resynchronises it first.
template <typename Valid>
int32_t Ask(CLPD_Connection* c, const std::string& command, std::string& answer, Valid valid)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    int32_t status = c->unsure ? SyncedExchange(c->serial, command, answer, deadline)
                               : Exchange(c->serial, command, answer, deadline);
    if (status == CLPD_OK && !valid(answer))
        status = CLPD_ERR_IO;
    c->unsure = status != CLPD_OK;
    return status;
}

int32_t Simple(CLPD_Connection* c, const std::string& command)
{
    std::string answer;
    if (int32_t status =
            Ask(c, command, answer, [](const std::string& a) { return a == "OK" || a == "ERR"; }))
        return status;
    return answer == "OK" ? CLPD_OK : CLPD_ERR_REFUSED;
}

bool HexDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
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
        // Each byte is exactly two hexadecimal digits: no blanks, signs or prefixes.
        if (int32_t status = Ask(c, command, answer, [n](const std::string& a) {
                return a == "ERR" || (a.size() == static_cast<size_t>(2 * n) && HexDigits(a));
            }))
            return status;
        if (answer == "ERR")
            return CLPD_ERR_REFUSED;
        for (int64_t i = 0; i < n; ++i) {
            const char digits[3] = {answer[2 * i], answer[2 * i + 1], '\0'};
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
    const auto rateOf = [](const std::string& answer) -> const Rate* {
        for (const Rate& r : kRates)
            if (answer == std::to_string(r.rate))
                return &r;
        return nullptr;
    };
    std::string answer;
    if (int32_t status = Ask(c, "BAUD?", answer, [&](const std::string& a) { return rateOf(a) != nullptr; }))
        return status;
    *code = rateOf(answer)->code;
    return CLPD_OK;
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
    // A list of rates in decimal, separated by blanks.
    if (int32_t status = Ask(c, "BAUDS?", answer, [](const std::string& a) {
            return !a.empty() && std::all_of(a.begin(), a.end(), [](char ch) {
                return ch == ' ' || std::isdigit(static_cast<unsigned char>(ch));
            });
        }))
        return status;
    uint32_t mask = 0;
    for (const std::string& text : Split(answer, ' '))
        for (const Rate& r : kRates)
            if (text == std::to_string(r.rate))
                mask |= r.code;
    *codes = mask;
    return CLPD_OK;
}
