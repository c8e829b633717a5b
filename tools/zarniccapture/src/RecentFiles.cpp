// The recent-file list in the registry stand-in.
#include "RecentFiles.h"

#include "vh_registry.h"

namespace zarnic {

namespace {
constexpr const char* kKey = "Software\\Varnholt\\ZarnicCapture\\Recent File List";
}

QStringList LoadRecentFiles()
{
    QStringList files;
    auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, kKey);
    for (int i = 1; key && i <= kRecentFiles; ++i) {
        std::string path;
        if (key->getString("File" + std::to_string(i), path) == vhreg::Status::Ok && !path.empty())
            files << QString::fromStdString(path);
    }
    return files;
}

namespace {

QStringList StoreRecentFiles(QStringList files)
{
    while (files.size() > kRecentFiles)
        files.removeLast();
    if (auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, kKey)) {
        // An entry past the list's end is emptied: the list is read up to the first empty one.
        for (int i = 0; i < kRecentFiles; ++i)
            key->setString("File" + std::to_string(i + 1), i < files.size() ? files[i].toStdString() : "");
    }
    return files;
}

} // namespace

QStringList AddRecentFile(const QString& path)
{
    QStringList files = LoadRecentFiles();
    files.removeAll(path);
    files.prepend(path);
    return StoreRecentFiles(files);
}

QStringList RemoveRecentFile(const QString& path)
{
    QStringList files = LoadRecentFiles();
    files.removeAll(path);
    return StoreRecentFiles(files);
}

} // namespace zarnic
