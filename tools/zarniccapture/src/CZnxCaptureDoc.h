// CZnxCaptureDoc: a "Camera" document; it holds no data, so saving writes an empty file.
#pragma once

#include <QString>

namespace zarnic {

class CZnxCaptureDoc {
public:
    explicit CZnxCaptureDoc(QString title) : title_(std::move(title)) {}
    const QString& Title() const { return title_; }
    const QString& Path() const { return path_; }
    // Writes the document (nothing) to the file; false when it cannot be written.
    bool Save(const QString& path);

private:
    QString title_;
    QString path_;
};

} // namespace zarnic
