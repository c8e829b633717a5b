// Test and fuzz helper: a serial line lent to a CLProtocol camera driver whose far end is a script
// of answers ending in "\r\n": each command the driver writes releases the next answer, which its
// reads get in pieces of a fixed size; with nothing released a read times out, and a flush drops
// what was released and not read, as on a real line. An "ECHO <text>" command is answered with its
// text by the line itself, as the camera does, and takes no answer of the script.
#pragma once

#include "CLProtocol/ClpDriver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {
int32_t clpdProbeDevice(const CLPD_Serial* serial, const char* shortTemplate, char* deviceId, uint32_t* size,
                        uint32_t timeoutMs);
int32_t clpdConnect(const CLPD_Serial* serial, const char* shortDeviceId, CLPD_Connection** connection);
void clpdDisconnect(CLPD_Connection* connection);
int32_t clpdReadRegister(CLPD_Connection* connection, int64_t address, void* buffer, int64_t length);
int32_t clpdWriteRegister(CLPD_Connection* connection, int64_t address, const void* buffer, int64_t length);
int32_t clpdGetDeviceBaudrate(CLPD_Connection* connection, uint32_t* code);
int32_t clpdSetDeviceBaudrate(CLPD_Connection* connection, uint32_t code);
int32_t clpdGetSupportedBaudrates(CLPD_Connection* connection, uint32_t* codes);
}

namespace clptest {

class ScriptedLine {
public:
    ScriptedLine(const void* data, size_t size, size_t piece)
        : data_(static_cast<const uint8_t*>(data)), size_(size), piece_(std::max<size_t>(piece, 1))
    {
    }
    ScriptedLine(const ScriptedLine&) = delete; // the lent port points at this one
    ScriptedLine& operator=(const ScriptedLine&) = delete;
    // The commands the driver wrote, one after the other; the echoes the line answers itself are
    // left out.
    const std::string& Written() const { return written_; }
    const CLPD_Serial& Serial() const { return serial_; }

private:
    static int32_t Write(void* context, const char* data, uint32_t size, uint32_t)
    {
        ScriptedLine& line = *static_cast<ScriptedLine*>(context);
        std::string_view rest(data, size);
        while (!rest.empty()) {
            const size_t end = rest.find('\r');
            const std::string_view command =
                rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
            rest.remove_prefix(command.size());
            if (command.substr(0, 5) == "ECHO " && command.back() == '\r') {
                line.echo_ += std::string(command.substr(5, command.size() - 6)) + "\r\n";
                continue;
            }
            line.written_.append(command);
            const std::string_view script(reinterpret_cast<const char*>(line.data_) + line.at_,
                                          line.size_ - line.at_);
            const size_t answer = script.find("\r\n");
            line.released_ = answer == std::string_view::npos ? line.size_ : line.at_ + answer + 2;
        }
        return CLPD_OK;
    }
    static int32_t Read(void* context, char* out, uint32_t* size, uint32_t)
    {
        ScriptedLine& line = *static_cast<ScriptedLine*>(context);
        if (!line.echo_.empty()) {
            const size_t n = std::min({size_t(*size), line.piece_, line.echo_.size()});
            std::memcpy(out, line.echo_.data(), n);
            line.echo_.erase(0, n);
            *size = static_cast<uint32_t>(n);
            return CLPD_OK;
        }
        if (line.at_ >= line.released_) {
            *size = 0;
            return CLPD_ERR_TIMEOUT;
        }
        const size_t n = std::min({size_t(*size), line.piece_, line.released_ - line.at_});
        std::memcpy(out, line.data_ + line.at_, n);
        line.at_ += n;
        *size = static_cast<uint32_t>(n);
        return CLPD_OK;
    }
    static int32_t Flush(void* context)
    {
        ScriptedLine& line = *static_cast<ScriptedLine*>(context);
        line.echo_.clear();
        line.at_ = line.released_;
        return CLPD_OK;
    }
    static int32_t SetBaudRate(void*, uint32_t code)
    {
        return code != 0 && code <= 128 && (code & (code - 1)) == 0 ? CLPD_OK : CLPD_ERR_INVALID_PARAMETER;
    }

    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t at_ = 0;       // next byte the far end sends
    size_t released_ = 0; // end of the answer to the last command
    std::string written_; // the commands, echoes left out
    std::string echo_;    // the line's own answer to an echo, sent before the script's
    CLPD_Serial serial_{this, &Write, &Read, &Flush, &SetBaudRate};
};

} // namespace clptest
