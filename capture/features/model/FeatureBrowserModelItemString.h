// The value cell of a string feature: its text; a text longer than the feature holds is refused and said.
#pragma once

#include "model/FeatureBrowserModelItem.h"
#include "model/StringData.h"

class CFeatureBrowserModelItemString : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemString(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemString() override;

    bool Update() override;
    StringData& GetFeatureData() override { return m_data; }
    const StringData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_String; }

private:
    GenApi::CPointer<GenApi::IString> m_ptrString;
    StringData m_data;
};
