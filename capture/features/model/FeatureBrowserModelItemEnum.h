// The value cell of an enumeration feature: the current entry's display name, the entry table, writes of
// symbolic names.
#pragma once

#include "model/EnumData.h"
#include "model/FeatureBrowserModelItem.h"

class CFeatureBrowserModelItemEnum : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemEnum(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemEnum() override;

    bool Update() override;
    EnumData& GetFeatureData() override { return m_data; }
    const EnumData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Enum; }

private:
    GenApi::CPointer<GenApi::IEnumeration> m_ptrEnum;
    EnumData m_data;
};
