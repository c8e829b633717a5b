// Error record: constructors, texts, comparison and the UTC time stamp.
#include "QualifiedError.h"

#include <cstdio>
#include <ctime>
#include <utility>

// Builds the error record and turns it into text. The other constructors delegate, directly or
// through another, to the four-argument one, which takes the time stamp, so a record carries the
// moment it was made. ToString joins the fields into one line, while comparison looks at the
// content alone.
CQualifiedError::CQualifiedError() : CQualifiedError(std::string(), std::string(), ErrorSeverity::Information)
{
}

// Members are moved from the by-value parameters; Timestamp() is static in effect, reading only
// the clock.
CQualifiedError::CQualifiedError(std::string message, std::string details, ErrorSeverity severity,
                                 std::string source)
    : m_message(std::move(message)), m_details(std::move(details)), m_severity(severity),
      m_source(std::move(source)), m_timestamp(Timestamp())
{
}

CQualifiedError::CQualifiedError(std::string message, std::string details, ErrorSeverity severity)
    : CQualifiedError(std::move(message), std::move(details), severity, std::string())
{
}

CQualifiedError::CQualifiedError(std::string message, ErrorSeverity severity)
    : CQualifiedError(std::move(message), std::string(), severity, std::string())
{
}

// Three strings select this overload, and the severity is then Information.
CQualifiedError::CQualifiedError(std::string message, std::string details, std::string source)
    : CQualifiedError(std::move(message), std::move(details), ErrorSeverity::Information, std::move(source))
{
}

const char* CQualifiedError::GetSeverityText(ErrorSeverity severity)
{
    switch (severity) {
    case ErrorSeverity::Information:
        return "Information";
    case ErrorSeverity::Warning:
        return "Warning";
    case ErrorSeverity::Error:
        return "Error";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Invalid severity";
}

std::string CQualifiedError::ToString() const
{
    return std::string(GetSeverityText(m_severity)) + " - " + m_source + " - " + m_timestamp + " - " +
           m_message + " - " + m_details;
}

// The time stamp is left out, so the same error raised twice compares as equal.
bool CQualifiedError::operator!=(const CQualifiedError& other) const
{
    return m_details != other.m_details || m_message != other.m_message || m_severity != other.m_severity ||
           m_source != other.m_source;
}

std::string CQualifiedError::Timestamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; 123456789 ns gives 123 as
    // the last field.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d:%ld", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, long(now.tv_nsec / 1000000));
    return text;
}
