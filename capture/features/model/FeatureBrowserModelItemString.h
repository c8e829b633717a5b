// The value cell of a string feature: its text; writes are cut to the feature's maximum length.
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

    // The text cut to at most maxLength bytes of UTF-8, at a character boundary.
    static GenICam::gcstring CutToLength(const QString& text, int64_t maxLength);

private:
    GenApi::CPointer<GenApi::IString> m_ptrString;
    StringData m_data;
};
