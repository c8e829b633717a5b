// The device-tree row of one GenTL producer.
#pragma once

#include "GenTLItem.h"
#include "TLInfo.h"

#include <QIcon>

class CGenTLItemSystem : public CGenTLItem {
    Q_OBJECT
public:
    explicit CGenTLItemSystem(const TLInfo& info);
    ~CGenTLItemSystem() override;

    QVariant data(int role = Qt::UserRole + 1) const override;

private:
    QIcon m_icon;
};
