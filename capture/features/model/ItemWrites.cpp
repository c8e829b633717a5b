// The value cells' shared write gate and information HTML extension.
#include "model/ItemWrites.h"

#include "model/FeatureItemTypes.h"

namespace featureitems {

// The mode is asked of the node itself, not taken from a record, and only once the typed pointer
// is known to be set. A missing pointer and an unusable mode end in the same report.
bool PassesAccessGate(bool typedPointerSet, GenApi::INode& node, const std::string& module,
                      const char* member, const char* operation)
{
    if (typedPointerSet) {
        const GenApi::EAccessMode mode = node.GetAccessMode();
        if (mode != GenApi::NI && mode != GenApi::NA)
            return true;
    }
    ReportQualifiedError(
        CQualifiedError(std::string("Unimplemented or unavailable ") + member + " in " + operation, "",
                        ErrorSeverity::Error, module));
    return false;
}

bool PassesWritableGate(bool writable, GenApi::INode& node, const std::string& module)
{
    // The decision rests on the caller's flag alone; the node only supplies the display name for
    // the message.
    if (writable)
        return true;
    ReportQualifiedError(CQualifiedError("Error setting '" + node.GetDisplayName().str() + "'",
                                         "The feature is not writable now.", ErrorSeverity::Error, module));
    return false;
}

QString ExtendInformation(const QString& information, const QString& kindLines, int type)
{
    QString html = information;
    // Cutting at the last closing tag also drops whatever follows it, so the closing lines added
    // below are not doubled.
    const int end = html.lastIndexOf("</html>");
    if (end >= 0)
        html.truncate(end);
    else
        html += "<!DOCTYPE html>\n<html>\n<body>\n";
    html += kindLines;
    html += QString("<p><b>Type: </b>") + FeatureTypeName(type) + "</p>\n";
    html += "</html>\n</body>\n";
    return html;
}

} // namespace featureitems
