// The base of the GenTL module rows (producer, interface, device, data stream): identifier, display
// names, tool tip, and the signals around closing what the row opened.
#pragma once

#include "ModelItem.h"

#include <QStringList>

#include <string>

class CGenTLItem : public CModelItem {
    Q_OBJECT
public:
    // The row's text is the display name; a device row also gets its short name (Channel # cut off).
    CGenTLItem(const std::string& displayName, const QString& identifier, int itemType,
               const QString& toolTip);
    ~CGenTLItem() override;

    // Closes what the row opened; nothing for producer and interface rows.
    virtual void Close();

    // The short display name as the row's text when true, else the full one.
    void SetShortText(bool shortText);
    QString GetToolTip() const { return m_toolTip; }
    void SetToolTip(const QString& toolTip) { m_toolTip = toolTip; }
    const QString& GetIdentifier() const { return m_identifier; }
    const std::string& GetShortDisplayName() const { return m_shortDisplayName; }
    const std::string& GetDisplayName() const { return m_displayName; }

    // The first direct child in column 0 that is a GenTL row with the identifier; null when none.
    static CGenTLItem* FindChild(QStandardItem* parent, const QString& identifier);

signals:
    void ItemAboutToBeClosed(CGenTLItem* item);
    void ItemClosed(CGenTLItem* item);

protected:
    QString m_identifier;
    std::string m_shortDisplayName;
    std::string m_displayName;
    QString m_toolTip;
};

// The parts with " | " between each two: the tool tips of the GenTL rows.
QString JoinWithBar(const QStringList& parts);
// The name a device row shows in the simple tree: the display name up to " Channel #", whole when
// there is none or the name is that of an unknown device.
std::string ShortDeviceName(const std::string& displayName);
