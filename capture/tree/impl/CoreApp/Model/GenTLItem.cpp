// The base of the GenTL module rows.
#include "GenTLItem.h"

#include "ModelItemType.h"

namespace {

// Rows keep the consumer library's narrow texts, which are UTF-8.
QString RowText(const std::string& text)
{
    // The length is passed explicitly, so a text with an embedded null character is not cut short
    // there.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

QString JoinWithBar(const QStringList& parts)
{
    return parts.join(QStringLiteral(" | "));
}

std::string ShortDeviceName(const std::string& displayName)
{
    // These names contain " Channel #" themselves: cutting "Unknown Device Channel #3" would leave
    // "Unknown Device" and lose the number that tells such rows apart.
    if (displayName.find("Unknown Device Channel #") != std::string::npos)
        return displayName;
    const size_t channel = displayName.find(" Channel #");
    // Cuts at the first match: "Cam A Channel #2" becomes "Cam A". A name without the marker is
    // returned unchanged.
    return channel == std::string::npos ? displayName : displayName.substr(0, channel);
}

CGenTLItem::CGenTLItem(const std::string& displayName, const QString& identifier, int itemType,
                       const QString& toolTip)
    : CModelItem(RowText(displayName), itemType, nullptr), m_identifier(identifier),
      m_shortDisplayName(itemType == ModelItemTypeDevice ? ShortDeviceName(displayName) : displayName),
      m_displayName(displayName), m_toolTip(toolTip)
{
}

CGenTLItem::~CGenTLItem() = default;

void CGenTLItem::Close() {}

void CGenTLItem::SetShortText(bool shortText)
{
    // Only the row's text changes. Both names stay stored, so the call can be reversed at any
    // time.
    setText(RowText(shortText ? m_shortDisplayName : m_displayName));
}

CGenTLItem* CGenTLItem::FindChild(QStandardItem* parent, const QString& identifier)
{
    if (!parent)
        return nullptr;
    for (int row = 0; row < parent->rowCount(); ++row) {
        // The cast gives null both for an empty cell and for a row of another type, so either is
        // skipped.
        auto* item = dynamic_cast<CGenTLItem*>(parent->child(row, 0));
        if (item && item->m_identifier == identifier)
            return item;
    }
    return nullptr;
}
