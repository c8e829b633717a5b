// The value cell of a command feature: no value; the delegate's "Execute" button runs it once.
#pragma once

#include "model/FeatureBrowserModelItem.h"

#include <string>

class CFeatureBrowserModelItemCommand : public CFeatureBrowserModelItem {
    Q_OBJECT
public:
    // moduleName: the model's name, the source of the item's reports.
    CFeatureBrowserModelItemCommand(GenApi::CPointer<GenApi::INode> node, std::string moduleName);
    ~CFeatureBrowserModelItemCommand() override;

    CFeatureDataBase& GetFeatureData() override { return m_data; }
    const CFeatureDataBase& GetFeatureData() const override { return m_data; }
    // Qt::EditRole executes the command, whatever the value; other roles go to QStandardItem.
    void setData(const QVariant& value, int role = Qt::UserRole + 1) override;
    int type() const override { return FeatureItemType_Command; }

public slots:
    // Executes the command (the delegate's button); reports what fails.
    void OnActionCommand();

private:
    GenApi::CPointer<GenApi::ICommand> m_ptrCommand;
    CFeatureDataBase m_data;
    std::string m_moduleName;
};
