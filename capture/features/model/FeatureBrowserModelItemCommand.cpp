// The command feature's value cell.
#include "model/FeatureBrowserModelItemCommand.h"

#include "model/ItemWrites.h"

using namespace featureitems;

// Runs a command feature when its button is pressed. OnActionCommand() enters setData() with
// Qt::EditRole, which passes the gates, executes the command and announces the change if that
// succeeded. What still escapes is caught in the slot and reported under m_moduleName.
CFeatureBrowserModelItemCommand::CFeatureBrowserModelItemCommand(GenApi::CPointer<GenApi::INode> node,
                                                                 std::string moduleName)
    : CFeatureBrowserModelItem(node), m_ptrCommand(static_cast<GenApi::INode*>(node)),
      m_moduleName(std::move(moduleName))
{
}

CFeatureBrowserModelItemCommand::~CFeatureBrowserModelItemCommand() = default;

void CFeatureBrowserModelItemCommand::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    // The pointer gate comes first because m_ptrCommand is empty when the node does not implement
    // ICommand.
    if (!PassesAccessGate(m_ptrCommand.IsValid(), *GetNode(), ModuleName(), "m_ptrCommand", "setData") ||
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    // Executed once; completion shows through later refreshes of the features it affects.
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] { m_ptrCommand->Execute(true); }))
        emitDataChanged();
}

void CFeatureBrowserModelItemCommand::OnActionCommand()
{
    // Qt does not support exceptions leaving a slot, so the last handler takes whatever the typed
    // ones did not.
    try {
        // An empty value is enough, since the Qt::EditRole path does not look at it.
        setData(QVariant(), Qt::EditRole);
    } catch (const CQualifiedError& error) {
        ReportQualifiedError(error);
    } catch (const std::exception& e) {
        ReportQualifiedError(CQualifiedError("Failed sending command to feature", e.what(),
                                             ErrorSeverity::Error, m_moduleName));
    } catch (const GenICam::GenericException& e) {
        ReportQualifiedError(CQualifiedError("Failed sending command to feature", e.GetDescription(),
                                             ErrorSeverity::Error, m_moduleName));
    } catch (...) {
        ReportQualifiedError(
            CQualifiedError("Failed sending command", "Unknown error", ErrorSeverity::Error, m_moduleName));
    }
}
