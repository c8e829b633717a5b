// Wiring of the register console to its device row, and the run of one typed line.
#include "CommandLineController.h"

#include "CommandLineHelp.h"
#include "CommandLineModel.h"
#include "CommandLineOutputView.h"
#include "CommandLineView.h"
#include "CoreApp/Model/GenTLItemDevice.h"
#include "DeviceW.h"
#include "QualifiedError.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <climits>

// The widgets are Qt's to destroy once the application embeds them, so they are watched rather
// than owned through shared pointers: the input line is a child of the output view, and the output
// view is deleted here only while it still exists.
class CCommandLineController::CPrivate {
public:
    QPointer<CCommandLineOutputView> outputView;
    QPointer<CCommandLineView> inputLine;
    std::unique_ptr<CCommandLineModel> model;
    QPointer<CGenTLItemDevice> device; // not owned
};

CCommandLineController::CCommandLineController() : m_d(std::make_unique<CPrivate>())
{
    m_d->outputView = new CCommandLineOutputView();
    m_d->inputLine = new CCommandLineView(this, m_d->outputView);
    m_d->inputLine->setReadOnly(false);
    m_d->inputLine->setEnabled(true);
    ApplyConsoleLook(m_d->inputLine);
    m_d->model = std::make_unique<CCommandLineModel>(10);
    m_d->outputView->AddWidget(m_d->inputLine);
    // Nothing can be typed until a device is attached.
    m_d->outputView->SetOutputEnabled(false);
    m_d->inputLine->setEnabled(false);
}

CCommandLineController::~CCommandLineController()
{
    delete m_d->outputView.data();
}

void CCommandLineController::AttachDevice(bool enable, CGenTLItemDevice* device)
{
    if (!device || !device->IsCoaXPressDevice())
        return;
    std::shared_ptr<CDeviceW> opened = device->GetDevice();
    GenApi::CIntegerPtr length = opened->GetDeviceNodemap()._GetNode("ZNX_Register_Data_Length");
    if (!length.IsValid())
        return;
    if (m_d->outputView)
        m_d->outputView->SetOutputEnabled(enable);
    if (m_d->inputLine)
        m_d->inputLine->setEnabled(enable);
    if (!enable || device != m_d->device) {
        if (m_d->inputLine)
            disconnect(m_d->inputLine, &QLineEdit::returnPressed, this, &CCommandLineController::SetCommand);
        if (m_d->device)
            disconnect(m_d->device, &CGenTLItemDevice::report, this,
                       &CCommandLineController::PrintToOutputView);
    }
    if (enable) {
        // The declared maximum, not the current value: the largest access the producer takes.
        const int64_t maximum = std::min<int64_t>(length->GetMax(), INT_MAX);
        m_d->model->SetBufferSize(static_cast<int>(maximum));
        if (m_d->inputLine) {
            connect(m_d->inputLine, &QLineEdit::returnPressed, this, &CCommandLineController::SetCommand,
                    Qt::UniqueConnection);
            m_d->inputLine->setPlaceholderText(">");
        }
        connect(device, &CGenTLItemDevice::report, this, &CCommandLineController::PrintToOutputView,
                Qt::UniqueConnection);
    }
    m_d->device = device;
}

QWidget* CCommandLineController::GetView() const
{
    return m_d->outputView;
}

QString CCommandLineController::GetHelpText()
{
    return QString::fromStdString(CommandLineHelpText());
}

void CCommandLineController::AddToHistory(const std::string& command)
{
    m_d->model->AddToHistory(command);
}

std::string CCommandLineController::GetPreviousCommand()
{
    return m_d->model->GetPreviousCommand();
}

std::string CCommandLineController::GetNextCommand()
{
    return m_d->model->GetNextCommand();
}

void CCommandLineController::PrintToOutputView(QString string)
{
    if (m_d->outputView)
        m_d->outputView->AppendLine(string);
}

void CCommandLineController::SetCommand()
{
    if (!m_d->inputLine)
        return;
    const QString text = m_d->inputLine->text();
    PrintToOutputView("> " + text);
    if (m_d->device && !text.isEmpty()) {
        try {
            m_d->model->SetCommandString(text);
            std::string command = m_d->model->GetCommand();
            std::string type = m_d->model->GetType();
            uint64_t address = m_d->model->GetAddress();
            uint64_t bytes = m_d->model->GetBytes();
            unsigned char* buffer = m_d->model->GetBuffer();
            if (command == "H") {
                PrintToOutputView(GetHelpText());
            } else if (command == "C") {
                if (m_d->outputView)
                    m_d->outputView->Clear();
            } else {
                // The row's results arrive through its report signal, before the closing ">".
                m_d->device->ExecuteRegisterCommand(command, &address, buffer, &bytes, type);
            }
        } catch (const CQualifiedError& error) {
            PrintToOutputView(QString::fromStdString(error.GetMessage()));
        }
        PrintToOutputView(">");
    }
    m_d->inputLine->clear();
}
