// The value cell of an integer feature: value text, range for the information pane, writes snapped to the
// range.
#pragma once

#include "model/FeatureBrowserModelItem.h"
#include "model/IntegerData.h"

class CFeatureBrowserModelItemInteger : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemInteger(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemInteger() override;

    bool Update() override;
    IntegerData& GetFeatureData() override { return m_data; }
    const IntegerData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Integer; }

    // The shown text: decimal, or "0x" and upper-case hexadecimal for the hexadecimal
    // representation; a blank and the unit follow when there is one.
    static QString ValueText(int64_t value, int32_t representation, const GenICam::gcstring& unit);

private:
    GenApi::CPointer<GenApi::IInteger> m_ptrInteger;
    IntegerData m_data;
};
