// The message console's icons.
#include "Console/ConsoleIcons.h"

#include "CoreApp/Model/ModelResources.h"
#include "CoreApp/Model/RowIcons.h"
#include "TLFactory.h"

#include <QApplication>
#include <QStyle>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitConsoleQrc()
{
    Q_INIT_RESOURCE(console);
}

void InitConsoleResources()
{
    // A function-local static is initialised once, so the comma expression runs InitConsoleQrc on
    // the first call only and later calls do nothing.
    static const bool done = (InitConsoleQrc(), true);
    (void)done;
}

const QIcon& GetErrorTypeIcon(int severity)
{
    // Must come before the switch: the icons below are built from resource paths, and each stays
    // in its static as first built.
    InitConsoleResources();
    switch (severity) {
    case 0: {
        static const QIcon icon(QStringLiteral(":/kivocapture/kc_Information"));
        return icon;
    }
    case 1: {
        static const QIcon icon(QStringLiteral(":/kivocapture/kc_Warning"));
        return icon;
    }
    case 2: {
        static const QIcon icon(QStringLiteral(":/kivocapture/kc_Error"));
        return icon;
    }
    default: {
        // Copied from the style current at the first such call, so a later change of style does
        // not alter it. A QApplication must already exist by then.
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
        return icon;
    }
    }
}

QIcon GetModuleIcon(const std::string& source)
{
    // Loaded once into a local, so that the null test and the lookup use the same pointer even if
    // the global changes in between.
    const ModuleNameTable* table = g_moduleNameTable.load();
    if (!table)
        return QIcon();
    switch (table->FindModuleKind(source)) {
    case ModuleNameTable::Producer:
        return RowIcon("kc_File-cti");
    case ModuleNameTable::Interface:
    case ModuleNameTable::Device:
        return RowIcon("kc_FG-Green");
    case ModuleNameTable::Camera:
        return RowIcon("kc_Camera");
    case ModuleNameTable::Stream:
        // This icon is built directly from its resource path, so the model's resources have to be
        // registered first.
        InitModelResources();
        return QIcon(QStringLiteral(":/kivocapture/kc_Stream"));
    default:
        return QIcon();
    }
}
