// Line edit bounded by the image size: the rule per field name and the style-sheet marking.
#include "LineEditStyle.h"

#include "common/InvalidValueMarking.h"

LineEditStyle::LineEditStyle(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &LineEditStyle::ValidateValueLine);
}

void LineEditStyle::SetImageRect(const QRect& rect)
{
    m_imageRect = rect;
    m_imageHeight = rect.height();
    m_imageWidth = rect.width();
}

bool LineEditStyle::IsValueValid(const QString& text) const
{
    bool ok = false;
    long long value = text.toLongLong(&ok, 10);
    if (!ok)
        value = 0;
    if (value < 0 || text == QLatin1String("-"))
        return false;
    const QString name = objectName();
    if (name == QLatin1String("LineStart") || name == QLatin1String("Height"))
        return value <= m_imageHeight;
    if (name == QLatin1String("ColumnStart") || name == QLatin1String("Width"))
        return value <= m_imageWidth;
    if (name == QLatin1String("profileLength"))
        return value <= (m_rowMode ? m_imageWidth : m_imageHeight);
    return true;
}

void LineEditStyle::ValidateValueLine(const QString& value)
{
    SetValueValid(this, IsValueValid(value));
}
