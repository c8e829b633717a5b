// The value cell of a register feature: the first 16 bytes in hexadecimal; the editor gets all bytes.
#pragma once

#include "model/FeatureBrowserModelItem.h"
#include "model/RegisterData.h"

#include <array>

class CFeatureBrowserModelItemRegister : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    explicit CFeatureBrowserModelItemRegister(GenApi::CPointer<GenApi::INode> node);
    ~CFeatureBrowserModelItemRegister() override;

    bool Update() override;
    RegisterData& GetFeatureData() override { return m_data; }
    const RegisterData& GetFeatureData() const override { return m_data; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Register; }

private:
    GenApi::CPointer<GenApi::IRegister> m_ptrReg;
    RegisterData m_data;
};
