// The device-tree row of one interface of a producer (in practice one frame grabber), with the
// warning the firmware check may add.
#pragma once

#include "GenTLItem.h"
#include "IntInfo.h"
#include "TLInfo.h"

#include <QIcon>

class CGenTLItemInterface : public CGenTLItem {
    Q_OBJECT
public:
    CGenTLItemInterface(const TLInfo& tlInfo, const IntInfo& info);
    ~CGenTLItemInterface() override;

    QVariant data(int role = Qt::UserRole + 1) const override;
    // The icon becomes the given one and the text is added to the tool tip as a line of its own.
    void AddWarning(const QIcon& icon, const QString& text);
    void SetFirmwareMismatch(bool mismatch) { m_firmwareMismatch = mismatch; }
    bool HasFirmwareMismatch() const { return m_firmwareMismatch; }
    const TLInfo& GetTLInfo() const { return m_tlInfo; }

private:
    QIcon m_icon;
    TLInfo m_tlInfo;
    bool m_firmwareMismatch = false;
};
