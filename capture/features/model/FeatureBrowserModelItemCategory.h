// The value cell of a category: the base item with a plain record.
#pragma once

#include "model/FeatureBrowserModelItem.h"

class CFeatureBrowserModelItemCategory : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemCategory(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemCategory() override;

    CFeatureDataBase& GetFeatureData() override { return m_data; }
    const CFeatureDataBase& GetFeatureData() const override { return m_data; }
    int type() const override { return FeatureItemType_Category; }

private:
    CFeatureDataBase m_data;
};
