// A line edit that checks its integer value against the current image's size and marks itself
// invalid through the style sheet; the text itself is never changed or rejected.
#pragma once

#include <QLineEdit>
#include <QRect>

class LineEditStyle : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEditStyle(QWidget* parent = nullptr);

    bool IsValueValid(const QString& value) const;
    // The whole number typed, read as the field's validator takes it: in the user's locale, where
    // "1.000" is a thousand under a German one. 0 when the text is not one.
    int Value() const;
    void SetImageRect(const QRect& rect);
    // Only for the field "profileLength": true bounds it by the image width, false by the height.
    void SetRowMode(bool rowMode) { m_rowMode = rowMode; }

private slots:
    void ValidateValueLine(const QString& value);

private:
    long long TypedNumber(const QString& text, bool* ok) const;

    int m_imageHeight = 0;
    int m_imageWidth = 0;
    QRect m_imageRect;
    bool m_rowMode = false;
};
