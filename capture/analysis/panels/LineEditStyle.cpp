// Line edit bounded by the image size: the rule per field name and the style-sheet marking.
#include "LineEditStyle.h"

#include "common/InvalidValueMarking.h"

#include <QLocale>
#include <QValidator>

#include <limits>

// Checks the text against the image size on each change and passes the verdict to the marking,
// leaving the text alone. SetImageRect supplies the limits, and the object name selects which one
// applies.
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

long long LineEditStyle::TypedNumber(const QString& text, bool* ok) const
{
    const QLocale locale = validator() ? validator()->locale() : QLocale();
    return locale.toLongLong(text, ok);
}

int LineEditStyle::Value() const
{
    bool ok = false;
    const long long value = TypedNumber(text(), &ok);
    // A number outside the int range also gives 0, so 3000000000 is not truncated by the cast.
    return ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? int(value)
               : 0;
}

bool LineEditStyle::IsValueValid(const QString& text) const
{
    bool ok = false;
    long long value = TypedNumber(text, &ok);
    // Text that is no number counts as 0, so an empty field passes; a lone "-" is refused
    // separately below.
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
    // Fields with other names have no upper limit, only the check against negative numbers.
    return true;
}

void LineEditStyle::ValidateValueLine(const QString& value)
{
    SetValueValid(this, IsValueValid(value));
}
