// The register console's model: command history, the last parsed command and the data buffer.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CCommandLineModel {
public:
    explicit CCommandLineModel(uint64_t historySize);

    // Parses one command line; a failure raises CQualifiedError (severity Error) with the message.
    void SetCommandString(const QString& command);
    // "W", "R", "S", "G", "C" or "H".
    std::string GetCommand() const { return m_command; }
    // "U", "A", "S", or empty.
    std::string GetType() const { return m_type; }
    uint64_t GetAddress() const { return m_address; }
    uint64_t GetBytes() const { return m_bytes; }
    // Null while the buffer is empty.
    unsigned char* GetBuffer();
    int GetByteLimit() const { return m_byteLimit; }
    // Grows the byte limit and the buffer (new bytes zero); never shrinks them.
    void SetBufferSize(int size);

    void AddToHistory(const std::string& command);
    std::string GetPreviousCommand();
    std::string GetNextCommand();

private:
    std::vector<std::string> m_history; // oldest first
    uint64_t m_historySize;
    uint64_t m_historyPosition = 0;
    std::string m_empty;
    int32_t m_byteLimit = 4;
    std::string m_command;
    std::string m_type;
    uint64_t m_address = 0;
    uint64_t m_bytes = 0;
    std::vector<unsigned char> m_buffer;
};
