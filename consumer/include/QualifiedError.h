// Error record for the operator: message, details, severity, source and the time it arose.
#pragma once

#include <cstdint>
#include <string>

enum class ErrorSeverity : uint32_t { Information = 0, Warning = 1, Error = 2 };

class CQualifiedError {
public:
    CQualifiedError();
    CQualifiedError(std::string message, std::string details, ErrorSeverity severity, std::string source);
    CQualifiedError(std::string message, std::string details, ErrorSeverity severity);
    CQualifiedError(std::string message, ErrorSeverity severity);
    CQualifiedError(std::string message, std::string details, std::string source);

    const std::string& GetMessage() const { return m_message; }
    const std::string& GetDetails() const { return m_details; }
    ErrorSeverity GetSeverity() const { return m_severity; }
    const std::string& GetSource() const { return m_source; }
    const std::string& GetTimestamp() const { return m_timestamp; }
    void SetSource(const std::string& source) { m_source = source; }

    // "Information", "Warning", "Error", else "Invalid severity".
    static const char* GetSeverityText(ErrorSeverity severity);
    // Severity, source, time stamp, message and details joined by " - ".
    std::string ToString() const;

    // The time stamp takes no part.
    bool operator!=(const CQualifiedError& other) const;
    bool operator==(const CQualifiedError& other) const { return !(*this != other); }

    // UTC now as "YYYY/MM/DD hh:mm:ss:<milliseconds without leading zeros>".
    static std::string Timestamp();

private:
    std::string m_message;
    std::string m_details;
    ErrorSeverity m_severity;
    std::string m_source;
    std::string m_timestamp;
};
