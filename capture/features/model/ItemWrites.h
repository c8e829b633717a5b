// What the value cells share when they write: the gate on the node's access mode and the report
// of a write the device refused.
#pragma once

#include "ReportError.h"
#include "model/FeatureText.h"

#include <GenApi/GenApi.h>

#include <exception>
#include <string>

namespace featureitems {

// True when the typed pointer is set and the node is neither not implemented nor not available
// (asked now). Otherwise reports "Unimplemented or unavailable <member> in <operation>" (Error),
// from the module named.
bool PassesAccessGate(bool typedPointerSet, GenApi::INode& node, const std::string& module,
                      const char* member, const char* operation);

// True when the record says the feature is writable. Otherwise the edit is refused, and said:
// "Error setting '<display name>'" (Error) with "The feature is not writable now.", from the
// module named. (The feature may have become read-only while its editor was open, say when an
// acquisition started.)
bool PassesWritableGate(bool writable, GenApi::INode& node, const std::string& module);

// Runs the write; a GenICam or standard exception is reported as "Error setting '<display name>'"
// (Error) with its description, from the module named, and false is returned. Other exceptions pass.
template <class Write> bool WriteReportingFailure(GenApi::INode& node, const std::string& module, Write write)
{
    try {
        write();
        return true;
    } catch (const GenICam::GenericException& e) {
        ReportQualifiedError(CQualifiedError("Error setting '" + node.GetDisplayName().str() + "'",
                                             e.GetDescription(), ErrorSeverity::Error, module));
    } catch (const std::exception& e) {
        ReportQualifiedError(CQualifiedError("Error setting '" + node.GetDisplayName().str() + "'", e.what(),
                                             ErrorSeverity::Error, module));
    }
    return false;
}

// The information HTML of a kind: the base text up to its last "</html>" (or the base text and an
// opening when it has none), the kind's lines, the type line and the closing lines.
QString ExtendInformation(const QString& information, const QString& kindLines, int type);

} // namespace featureitems
