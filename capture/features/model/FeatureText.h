// Text conversions between the GenICam run time's 8-bit strings and Qt: UTF-8 both ways (the
// descriptions are XML, so UTF-8), and the HTML escaping of node texts.
#pragma once

#include <Base/GCBase.h>

#include <QString>

inline QString ToQString(const GenICam::gcstring& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

inline GenICam::gcstring ToGcString(const QString& text)
{
    return GenICam::gcstring(text.toUtf8().toStdString());
}

// A node text made safe inside the information HTML ("<", ">", "&" and quotes escaped).
inline QString HtmlText(const GenICam::gcstring& text)
{
    return ToQString(text).toHtmlEscaped();
}
