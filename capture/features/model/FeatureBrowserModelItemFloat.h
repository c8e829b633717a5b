// The value cell of a float feature: the run time's text of the value with its unit, writes snapped to the
// range.
#pragma once

#include "model/FeatureBrowserModelItem.h"
#include "model/FloatData.h"

class CFeatureBrowserModelItemFloat : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemFloat(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemFloat() override;

    bool Update() override;
    FloatData& GetFeatureData() override { return m_data; }
    const FloatData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Float; }

private:
    GenApi::CFloatPtr m_ptrFloat;
    FloatData m_data;
};
