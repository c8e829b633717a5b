// The outside and sibling tools the capture application starts, and the folders searched for them.
#include "launcher/UtilityTools.h"

#include <vh_settings_read.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

// Names the tools and builds the list of folders to search for them, the program's own folder
// first so that it wins over the configured ones.
const char* const kBandwidthTestTool = "ratecheck_x64";
const char* const kFlashProgrammingTool = "sxnprog64";
const char* const kCameraLinkSetupTool = "clsetup";
const char* const kZnxSettingsTool = "ZnxSettingsGui";
const char* const kSystemInfoTool = "vh_sysinfo";
const char* const kTraceDeskTool = "tracedesk";

const char* const kToolSearchPathKey = "tools/search_path";

QStringList UtilitySearchList()
{
    QStringList folders{QCoreApplication::applicationDirPath()};
    const QString configured = vhfile::ReadUserSettings()->value(kToolSearchPathKey).toString();
    // With "/opt/a::tools:/opt/b" the empty piece is skipped, "tools" is dropped as relative, and
    // /opt/a and /opt/b are added in that order.
    for (const QString& folder : configured.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    return folders;
}
