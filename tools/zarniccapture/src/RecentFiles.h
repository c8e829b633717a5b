// The program's profile: the recent-file list (4 entries) under
// HKEY_CURRENT_USER\Software\Varnholt\ZarnicCapture\Recent File List (File1 ... File4).
#pragma once

#include <QStringList>

namespace zarnic {

constexpr int kRecentFiles = 4;

QStringList LoadRecentFiles();
// Puts the path first (once) and keeps the newest four.
QStringList AddRecentFile(const QString& path);
// Takes the path off the list (a file that is gone); the others keep their order.
QStringList RemoveRecentFile(const QString& path);

} // namespace zarnic
