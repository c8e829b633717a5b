// The about dialog's model: the notice (name, version, rights, the maker's site) as HTML and the
// table of the modules the process has loaded (GenICam run time, Qt, our modules and producers).
#pragma once

#include <QStandardItemModel>
#include <QString>

#include <vector>

class CAboutDialogModel : public QStandardItemModel {
    Q_OBJECT
public:
    // One row of the table: its name, the module's full path (empty until a module matches) and,
    // for the fixed rows, the text a module's path must contain.
    struct ModuleRow {
        QString name;
        QString path;
        QString match;
    };

    explicit CAboutDialogModel(QObject* parent = nullptr);

    static QString AboutText();

    // Clears the table and fills it again from the modules loaded now.
    void UpdateModules();
    // The rows for the given module paths, in their order: the fixed rows first, then every path
    // that holds "znx" or ".cti" (any case). At most 1024 paths are looked at.
    static std::vector<ModuleRow> CollectModules(const std::vector<QString>& paths);
};

// The full paths of the modules loaded in the process, in load order (at most 1024); links
// resolved, modules without a file name left out.
std::vector<QString> LoadedModulePaths();

// The file's version: the four numbers of its version note, else the numbers after ".so." in its
// name, else empty.
QString GetFileVersion(const QString& path);
