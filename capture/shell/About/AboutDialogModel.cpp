// The about dialog's model.
#include "About/AboutDialogModel.h"

#include "vh_fileversion.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <link.h>

#include <cstdlib>
#include <memory>

namespace {

// Produces the about notice and the module table. UpdateModules asks the dynamic loader for the
// loaded modules, has CollectModules sort their paths into rows, and turns each row into cells,
// looking up a version only where a path was found. The limit applies both when gathering paths
// and when sorting them, so it also holds for a list that did not come from the loader.
constexpr size_t kMaxModules = 1024;

int CollectModulePath(dl_phdr_info* info, size_t, void* data)
{
    auto& paths = *static_cast<std::vector<QString>*>(data);
    // A nonzero return ends dl_iterate_phdr, so the walk stops at the first module after the list
    // is full.
    if (paths.size() >= kMaxModules)
        return 1;
    if (!info->dlpi_name || !*info->dlpi_name)
        return 0; // the program itself
    // The loader names a module as it found it (often a link such as libQt5Widgets.so.5).
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info->dlpi_name, nullptr),
                                                               &std::free);
    // realpath gives null for a name with no file behind it, such as the kernel's vDSO, and the
    // loader's own name is kept then. Its buffer comes from malloc, hence the free deleter.
    paths.push_back(QFile::decodeName(resolved ? resolved.get() : info->dlpi_name));
    return 0;
}

// The items are handed to the model by appendRow, which takes ownership of them.
QList<QStandardItem*> ModuleCells(const CAboutDialogModel::ModuleRow& row)
{
    const bool loaded = !row.path.isEmpty();
    return {new QStandardItem(row.name), new QStandardItem(loaded ? GetFileVersion(row.path) : QString()),
            new QStandardItem(loaded ? QFileInfo(row.path).absolutePath() : QString())};
}

} // namespace

CAboutDialogModel::CAboutDialogModel(QObject* parent) : QStandardItemModel(parent) {}

QString CAboutDialogModel::AboutText()
{
    QString text;
    QTextStream out(&text);
    out << "<!DOCTYPE html>\n"
        << "<html>\n<head>\n<style>\n"
        << "p{color: rgb(255,255,255)}\n"
        << "</style>\n</head>\n<body>\n"
        << "<p>KivoCapture v" KIVOCAPTURE_VERSION "\n"
        << "<br>Copyright (C) Varnholt Imaging. All rights reserved.\n"
        << "<br>Use and distribution are subject to the licence terms supplied with this product.\n"
        << "</p><a style=\"font-size:8pt; font-weight:600; color:#ccc;\" "
           "href=\"https://www.varnholt.example\">www.varnholt.example</a>\n"
        << "</body>\n</html>\n";
    // The stream buffers its output, so without the flush the string could be returned incomplete.
    out.flush();
    return text;
}

std::vector<CAboutDialogModel::ModuleRow> CAboutDialogModel::CollectModules(const std::vector<QString>& paths)
{
    std::vector<ModuleRow> rows{{QStringLiteral("GenICam"), QString(), QStringLiteral("libGenApi.so")},
                                {QStringLiteral("Qt"), QString(), QStringLiteral("libQt5Widgets.so")}};
    // Taken before rows are added, so that paths are matched against the fixed rows only. A path
    // ending in libQt5Widgets.so.5 fills the Qt row, while libQt5Core.so.5 matches nothing and is
    // left out.
    const size_t fixed = rows.size();
    const size_t count = std::min(paths.size(), kMaxModules);
    for (size_t i = 0; i < count; ++i) {
        const QString& path = paths[i];
        bool matched = false;
        for (size_t f = 0; f < fixed && !matched; ++f) {
            if (path.contains(rows[f].match, Qt::CaseInsensitive)) {
                rows[f].path = path; // a later module of the same row replaces it
                matched = true;
            }
        }
        if (!matched && (path.contains(QLatin1String("znx"), Qt::CaseInsensitive) ||
                         path.contains(QLatin1String(".cti"), Qt::CaseInsensitive)))
            rows.push_back({QFileInfo(path).fileName(), path, QString()});
    }
    return rows;
}

void CAboutDialogModel::UpdateModules()
{
    const std::vector<ModuleRow> rows = CollectModules(LoadedModulePaths());
    // clear() removes the header labels along with the rows, so they are set again each time.
    clear();
    setHorizontalHeaderLabels({QStringLiteral("Module"), QStringLiteral("Version"), QStringLiteral("Path")});
    for (const ModuleRow& row : rows)
        appendRow(ModuleCells(row));
}

std::vector<QString> LoadedModulePaths()
{
    std::vector<QString> paths;
    dl_iterate_phdr(&CollectModulePath, &paths);
    return paths;
}

QString GetFileVersion(const QString& path)
{
    if (const std::optional<vhver::FileVersion> version =
            vhver::ReadFileVersion(QFile::encodeName(path).toStdString()))
        return QString::fromStdString(version->Text());
    // Anchored at the end of the file name: libQt5Widgets.so.5 gives "5", and a plain libGenApi.so
    // gives an empty text.
    static const QRegularExpression soVersion(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+)*)$"));
    const QRegularExpressionMatch match = soVersion.match(QFileInfo(path).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}
