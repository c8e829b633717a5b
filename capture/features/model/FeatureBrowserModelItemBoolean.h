// The value cell of a boolean feature: a check box whose state is the value.
#pragma once

#include "model/BoolData.h"
#include "model/FeatureBrowserModelItem.h"

class CFeatureBrowserModelItemBoolean : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemBoolean(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemBoolean() override;

    bool Update() override;
    BoolData& GetFeatureData() override { return m_data; }
    const BoolData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Boolean; }

private:
    GenApi::CPointer<GenApi::IBoolean> m_ptrBoolean;
    BoolData m_data;
};
