// Collects the error records that the parts under test hand to the process-wide error reporter.
#pragma once

#include "ReportError.h"

#include <vector>

namespace capturetest {

// Collects what the parts report through the process-wide error reporter while it lives.
class ReportedErrors {
public:
    ReportedErrors() : previous_(g_reportError)
    {
        Records().clear();
        g_reportError = [](const CQualifiedError& error) { Records().push_back(error); };
    }
    ~ReportedErrors() { g_reportError = previous_; }
    const std::vector<CQualifiedError>& records() const { return Records(); }
    void clear() { Records().clear(); }

private:
    static std::vector<CQualifiedError>& Records()
    {
        static std::vector<CQualifiedError> records;
        return records;
    }
    ReportErrorFunction previous_;
};

} // namespace capturetest
